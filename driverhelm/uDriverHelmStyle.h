#pragma once
// The driver wizard's style resources: the style book's built-in style with the wizard's own looks over
// it: "ButtonStyle" (its 140 x 36 buttons), "CloseButtonStyle" (the "×" of the title bar) and every
// progress bar of the window.

namespace qz {
class TStyleBook;
}  // namespace qz

namespace driverhelm {

void FillDriverHelmStyle(qz::TStyleBook& Resources);

}  // namespace driverhelm
