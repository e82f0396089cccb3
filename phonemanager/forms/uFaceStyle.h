#pragma once
// Ties a frameless face dialog to the style book: it takes the book's sheet and its face brushes now and
// again whenever the style is applied (a skin change).

namespace qz {
class TFaceDialog;
}

namespace phonemanager {

class TStyleBook;

void AttachToStyle(TStyleBook& Resources, qz::TFaceDialog& Dialog);

}  // namespace phonemanager
