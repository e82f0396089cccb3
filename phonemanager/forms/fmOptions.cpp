/*
 * Builds the options dialog on the shared face. It has a title strip with the general tab and an
 * exit button, a display area whose direct child pages are shown one at a time, and save and
 * cancel buttons. Each time the dialog is shown, the fields are reloaded from the settings: the
 * TConfig passed in, or else the global Config(). Saving checks the download path through
 * AbsoluteDownloadFolder, writes both settings, saves them and closes. Cancel and exit close
 * without writing. The constructor registers the form in OptionsForm, and the destructor clears
 * that only if it still names this form.
 */
#include "fmOptions.h"

#include "fmMessageBox.h"
#include "uConfig.h"
#include "uControls.h"
#include "uFaceStyle.h"
#include "uStyleBook.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace phonemanager {

// Null until an options form has been constructed.
TOptionsForm* OptionsForm = nullptr;

namespace {

// The font sets only the bold attribute, so the label still takes its family and size from the
// window's font.
QLabel* BoldText(const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  QFont bold;
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// Starts with auto-default off. The constructor turns it back on for the buttons that Enter should
// press.
QPushButton* MetroButton(const char* Name, const QString& Text, QWidget* Parent) {
  auto* button = new QPushButton(Text, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  qz::SetStyleLookup(button, QStringLiteral("MetroButtonStyle"));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TOptionsForm::TOptionsForm(qz::TStyleBook& Resources, TConfig* Settings)
    : TFaceDialog(nullptr, 580, 436), m_Settings(Settings) {
  setObjectName(QStringLiteral("OptionsForm"));
  setFont(QFont(QStringLiteral("微软雅黑"), 12));

  m_LayoutTitle = new QWidget(m_Background2);
  m_LayoutTitle->setObjectName(QStringLiteral("LayoutTitle"));
  auto* generalTab = new qz::TStateButton(QStringLiteral("常规设置"), 0, m_LayoutTitle);
  generalTab->setObjectName(QStringLiteral("MeuBtnGeneral"));
  qz::SetStyleLookup(generalTab, QStringLiteral("MetroButtonStyle"));
  generalTab->setAutoDefault(false);
  // The tab's rule runs when it is clicked: a press released off it leaves the tab as it was.
  connect(generalTab, &qz::TStateButton::Clicking, this, &TOptionsForm::MenuBtnMouseDown);
  m_MeuBtnGeneral = generalTab;
  m_MeuBtnClose = MetroButton("MeuBtnClose", QStringLiteral("退出"), m_LayoutTitle);
  auto* titleRow = new QHBoxLayout(m_LayoutTitle);
  titleRow->setContentsMargins(8, 4, 8, 4);
  titleRow->addWidget(m_MeuBtnGeneral);
  titleRow->addStretch();
  titleRow->addWidget(m_MeuBtnClose);

  m_LayoutDisplay = new QWidget(m_Background2);
  m_LayoutDisplay->setObjectName(QStringLiteral("Layout_Display"));
  // The general page is a direct child of the display area. ResetTabs hides only direct children,
  // so the controls on the page keep their own visibility.
  m_LayoutGeneral = new QWidget(m_LayoutDisplay);
  m_LayoutGeneral->setObjectName(QStringLiteral("LayoutGeneral"));
  auto* displayLayout = new QVBoxLayout(m_LayoutDisplay);
  displayLayout->setContentsMargins(0, 0, 0, 0);
  displayLayout->addWidget(m_LayoutGeneral);

  m_TxtBxDownloadPath = new QLineEdit(m_LayoutGeneral);
  m_TxtBxDownloadPath->setObjectName(QStringLiteral("TxtBxDownloadPath"));
  m_BtnBrowse = new QPushButton(QStringLiteral("浏览"), m_LayoutGeneral);
  m_BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
  QLabel* text1 = BoldText(QStringLiteral("应用安装位置"), m_LayoutGeneral);
  text1->setObjectName(QStringLiteral("Text1"));
  m_RdBtnPhone = new QRadioButton(QStringLiteral("手机"), m_LayoutGeneral);
  m_RdBtnPhone->setObjectName(QStringLiteral("RdBtnPhone"));
  m_RdBtnSd = new QRadioButton(QStringLiteral("SD卡"), m_LayoutGeneral);
  m_RdBtnSd->setObjectName(QStringLiteral("RdBtnSD"));
  // A QButtonGroup is exclusive by default, so exactly one place stays checked once FormShow sets
  // one.
  auto* group = new QButtonGroup(this);
  group->addButton(m_RdBtnPhone);
  group->addButton(m_RdBtnSd);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(m_TxtBxDownloadPath, 1);
  pathRow->addWidget(m_BtnBrowse);
  auto* placeRow = new QHBoxLayout;
  placeRow->addWidget(m_RdBtnPhone);
  placeRow->addWidget(m_RdBtnSd);
  placeRow->addStretch();
  auto* general = new QVBoxLayout(m_LayoutGeneral);
  general->setContentsMargins(24, 16, 24, 8);
  general->addWidget(BoldText(QStringLiteral("下载路径"), m_LayoutGeneral));
  general->addLayout(pathRow);
  general->addSpacing(16);
  general->addWidget(text1);
  general->addLayout(placeRow);
  general->addStretch();

  m_BtnOk = MetroButton("BtnOK", QStringLiteral("保存"), m_Background2);
  m_BtnCancel = MetroButton("BtnCancel", QStringLiteral("取消"), m_Background2);
  // Enter presses the focused button, and "保存" while no button has the focus (typing in the box).
  for (QPushButton* button : {m_BtnBrowse, m_BtnOk, m_BtnCancel, m_MeuBtnClose}) button->setAutoDefault(true);
  m_BtnOk->setDefault(true);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(8, 4, 12, 12);
  buttonRow->addStretch();
  buttonRow->addWidget(m_BtnOk);
  buttonRow->addWidget(m_BtnCancel);

  auto* face = new QVBoxLayout(m_Background2);
  face->setContentsMargins(1, 1, 1, 1);
  face->setSpacing(0);
  face->addWidget(m_LayoutTitle);
  face->addWidget(m_LayoutDisplay, 1);
  face->addLayout(buttonRow);

  // Folder picking goes through this member, and BtnBrowseClick does nothing when it is empty.
  PickFolder = [](QWidget* Parent, const QString& StartFolder) {
    return QFileDialog::getExistingDirectory(Parent, QStringLiteral("选择下载路径"), StartFolder,
                                             QFileDialog::ShowDirsOnly);
  };

  connect(m_MeuBtnClose, &QPushButton::clicked, this, &TOptionsForm::MeuBtnCloseClick);
  connect(m_BtnBrowse, &QPushButton::clicked, this, &TOptionsForm::BtnBrowseClick);
  connect(m_BtnOk, &QPushButton::clicked, this, &TOptionsForm::BtnOKClick);
  connect(m_BtnCancel, &QPushButton::clicked, this, &TOptionsForm::BtnCancelClick);

  qz::AttachToStyle(Resources, *this);
  // FormCreate: the general page is open from the start.
  MenuBtnMouseDown(m_MeuBtnGeneral, Qt::LeftButton);
  // The call above found the tab unchecked, reset the tabs and showed the general page. Checking
  // it here then matches the open page.
  m_MeuBtnGeneral->setChecked(true);
  OptionsForm = this;
}

TOptionsForm::~TOptionsForm() {
  if (OptionsForm == this) OptionsForm = nullptr;
}

// Without settings passed in, the global configuration is read and written.
TConfig& TOptionsForm::Settings() const { return m_Settings ? *m_Settings : Config(); }

// Unchecks every push button in the title strip, the exit button included, and hides every page.
void TOptionsForm::ResetTabs() {
  for (QPushButton* button : m_LayoutTitle->findChildren<QPushButton*>()) button->setChecked(false);
  for (QWidget* page : m_LayoutDisplay->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) page->hide();
}

// Any press other than the left button is ignored. Pressing the checked tab unchecks it, and the
// click then rechecks it. Pressing an unchecked tab hides all pages and shows the page its Tag
// selects, and the click then checks it.
void TOptionsForm::MenuBtnMouseDown(QPushButton* Button, Qt::MouseButton MouseButton) {
  if (MouseButton != Qt::LeftButton) return;
  if (Button->isChecked()) {
    // The click that follows toggles it back on, so the page stays.
    Button->setChecked(false);
    return;
  }
  ResetTabs();
  // A button without a Tag property reads as 0 and opens the general page.
  if (Button->property("Tag").toInt() == 0) m_LayoutGeneral->show();
}

// The fields are filled before the base class shows the window. Edits left unsaved from the last
// opening are therefore replaced by the stored values.
void TOptionsForm::showEvent(QShowEvent* Event) {
  FormShow();
  TFaceDialog::showEvent(Event);
}

void TOptionsForm::FormShow() {
  TConfig& settings = Settings();
  m_TxtBxDownloadPath->setText(settings.DownloadPath());
  const bool toSd = settings.InstToSdcard();
  m_RdBtnSd->setChecked(toSd);
  m_RdBtnPhone->setChecked(!toSd);
}

void TOptionsForm::BtnBrowseClick() {
  if (!PickFolder) return;
  // At the folder in the box when it names one, else at the stored download folder; never at the
  // process's working folder.
  QString start = m_TxtBxDownloadPath->text();
  // A relative path, or one that is not an existing folder, falls back to the stored download
  // folder.
  if (!QDir::isAbsolutePath(start) || !QFileInfo(start).isDir()) start = Settings().DownloadPath();
  QString folder = PickFolder(this, start);
  // An empty result means the picker was cancelled, and the box keeps its text. Otherwise trailing
  // slashes are removed but a lone "/" is kept: "/data/dl//" becomes "/data/dl".
  if (folder.isEmpty()) return;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  m_TxtBxDownloadPath->setText(folder);
}

void TOptionsForm::BtnOKClick() {
  // What is stored is the folder AbsoluteDownloadFolder returns, not the raw text in the box.
  const std::optional<QString> folder = AbsoluteDownloadFolder(m_TxtBxDownloadPath->text());
  if (!folder) {
    // Nothing is saved and the window stays, so the user can put it right.
    qz::ShowMessageBox(QStringLiteral("错误"), QStringLiteral("下载路径须为完整路径（以“/”或“~/”开头）"));
    return;
  }
  TConfig& settings = Settings();
  settings.SetDownloadPath(*folder);
  settings.SetInstToSdcard(m_RdBtnSd->isChecked());
  // Both values are set before Save, so they are written together.
  settings.Save();
  close();
}

// Closing without saving leaves the edits in the fields only until the next showing reloads them.
void TOptionsForm::BtnCancelClick() { close(); }

void TOptionsForm::MeuBtnCloseClick() { close(); }

}  // namespace phonemanager
