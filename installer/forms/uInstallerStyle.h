#pragma once
// The package installer's style resources: the style book's built-in style (buttons, radio buttons,
// scroll bars, "CloseButtonStyle", the face brushes) with the installer's own styles over it:
// "AppListBoxItemStyle" (the package rows and their parts), "CheckBoxStyle1", "ListBoxStyle3" (the package
// list) and "LoadingStyle" (the loading overlay).

namespace qz {
class TStyleBook;
}  // namespace qz

namespace installer {

void FillInstallerStyle(qz::TStyleBook& Resources);

}  // namespace installer
