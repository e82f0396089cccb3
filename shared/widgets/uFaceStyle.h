#pragma once
// Ties a frameless face dialog to the style book: it takes the book's sheet and its face brushes now and
// again whenever the style is applied (a skin change).

namespace qz {

class TFaceDialog;
class TStyleBook;

void AttachToStyle(TStyleBook& Resources, TFaceDialog& Dialog);

}  // namespace qz
