#pragma once
// TSkinsForm: the skins window (frameless, 446 x 286). For now it shows only its face. Main thread only.

#include "fmMessageBox.h"

namespace phonemanager {

class TStyleBook;

class TSkinsForm : public qz::TFaceDialog {
  Q_OBJECT

 public:
  explicit TSkinsForm(TStyleBook& Resources);
  ~TSkinsForm() override;
};

// The window, set while it exists.
extern TSkinsForm* SkinsForm;

}  // namespace phonemanager
