#pragma once
// TOptionsForm: the options window (frameless, 580 x 436). For now it shows only its face. Main thread only.

#include "fmMessageBox.h"

namespace phonemanager {

class TStyleBook;

class TOptionsForm : public qz::TFaceDialog {
  Q_OBJECT

 public:
  explicit TOptionsForm(TStyleBook& Resources);
  ~TOptionsForm() override;
};

// The window, set while it exists.
extern TOptionsForm* OptionsForm;

}  // namespace phonemanager
