#pragma once
// TOptionsForm: the options window (frameless, 580 x 436): the download folder and where apps are installed.
// It keeps nothing between openings: every showing reloads the settings, only "保存" writes and saves them.
// "保存" stores a leading "~" as the home folder and refuses a relative folder with a message, saving nothing.
// Main thread only.

#include "uFaceDialog.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qz {
class TStyleBook;
}  // namespace qz

namespace phonemanager {

class TConfig;

class TOptionsForm : public qz::TFaceDialog {
  Q_OBJECT

 public:
  // Settings defaults to the process-wide Config().
  explicit TOptionsForm(qz::TStyleBook& Resources, TConfig* Settings = nullptr);
  ~TOptionsForm() override;

  // Asks the user for a folder, opening at StartFolder; empty when the user cancels. Defaults to the
  // system's folder picker.
  std::function<QString(QWidget* Parent, const QString& StartFolder)> PickFolder;

  // Unpresses every button of LayoutTitle and hides every layout inside Layout_Display.
  void ResetTabs();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TConfig& Settings() const;
  void FormShow();
  void MenuBtnMouseDown(QPushButton* Button, Qt::MouseButton MouseButton);
  void BtnBrowseClick();
  void BtnOKClick();
  void BtnCancelClick();
  void MeuBtnCloseClick();

  TConfig* m_Settings;
  QWidget* m_LayoutTitle;
  QWidget* m_LayoutDisplay;
  QWidget* m_LayoutGeneral;
  QPushButton* m_MeuBtnGeneral;
  QPushButton* m_MeuBtnClose;
  QLineEdit* m_TxtBxDownloadPath;
  QPushButton* m_BtnBrowse;
  QRadioButton* m_RdBtnPhone;
  QRadioButton* m_RdBtnSd;
  QPushButton* m_BtnOk;
  QPushButton* m_BtnCancel;
};

// The window, set while it exists.
extern TOptionsForm* OptionsForm;

}  // namespace phonemanager
