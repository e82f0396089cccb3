#pragma once
// TSkinsForm: the skins window (frameless, 446 x 286) with two colour swatches; a click on one loads that
// skin into the style book at once and records it in the settings (saved later, with the settings).
// Main thread only.

#include "uFaceDialog.h"

namespace qz {
class TStyleBook;
}  // namespace qz

namespace phonemanager {

class TConfig;

class TSkinsForm : public qz::TFaceDialog {
  Q_OBJECT

 public:
  // ProgramDir: the folder the skin files lie in (default: the program's folder). Settings defaults to the
  // process-wide Config().
  explicit TSkinsForm(qz::TStyleBook& Resources, const QString& ProgramDir = {}, TConfig* Settings = nullptr);
  ~TSkinsForm() override;

  // Switches to the skin file FileName, relative to the program's folder; a missing file is reported with
  // the message box and changes nothing.
  void ApplySkin(const QString& FileName);

 private:
  void BtnCloseClick();

  qz::TStyleBook& m_Resources;
  QString m_ProgramDir;
  TConfig* m_Settings;
};

// The window, set while it exists.
extern TSkinsForm* SkinsForm;

}  // namespace phonemanager
