// The main window's app page: the user and system lists, their check boxes and select-all box, the
// counts in the menu buttons, and the refresh, uninstall and export commands.
#include "fmMain.h"

#include "AppListBoxItem.h"
#include "fmMessageBox.h"
#include "uAppRules.h"
#include "uConfig.h"
#include "uControls.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace phonemanager {

namespace {

QString CountedText(const char* Caption, int Count) {
  return QStringLiteral("%1（%2）").arg(QString::fromUtf8(Caption)).arg(Count);
}

// Every live row of Rows, guarded: a modal dialog or a worker's result may free rows meanwhile.
QList<QPointer<TAppListBoxItem>> Guarded(const QList<TAppListBoxItem*>& Rows) {
  QList<QPointer<TAppListBoxItem>> Guards;
  for (TAppListBoxItem* Row : Rows) Guards.append(Row);
  return Guards;
}

}  // namespace

// ---- rows and check boxes

void TMainForm::AppListBoxItemApplyResource(TAppListBoxItem* Row) {
  Row->CheckBox = Row->findChild<QCheckBox*>(QStringLiteral("CheckBox"));
  Row->IconImg = Row->findChild<QLabel*>(QStringLiteral("Icon"));
  Row->BtnUninstall = Row->findChild<QPushButton*>(QStringLiteral("UninstallBtn"));
  if (QCheckBox* Box = Row->CheckBox)
    connect(Box, &QCheckBox::toggled, this, [this, Box] { AppItemCheckChange(Box); });
  if (QPushButton* Button = Row->BtnUninstall)
    connect(Button, &QPushButton::clicked, Row, &TAppListBoxItem::UninstallButtonClick);
  for (const char* Name : {"Caption", "StatusText", "LocationText"}) {
    if (QLabel* Text = Row->Part(QString::fromLatin1(Name))) {
      QFont Font = Text->font();
      Font.setFamilies({font().family()});
      Text->setFont(Font);
    }
  }
  Row->ApplyValues();
}

void TMainForm::AppItemCheckChange(QCheckBox* Sender) {
  QWidget* Holder = Sender->parentWidget();
  while (Holder && !qobject_cast<TAppListBoxItem*>(Holder)) Holder = Holder->parentWidget();
  auto* Row = qobject_cast<TAppListBoxItem*>(Holder);
  if (!Row) return;
  Row->SetChecked(Sender->isChecked());
  if (ChcbxApp->property("Tag").toInt() != 1) UpdateSelectAllCheck();
}

TAppListBox* TMainForm::ShownAppList() const {
  if (!AppListBox_System->isHidden()) return AppListBox_System;
  if (!AppListBox_User->isHidden()) return AppListBox_User;
  return nullptr;
}

void TMainForm::UpdateSelectAllCheck() {
  const TAppListBox* List = ShownAppList();
  if (!List) return;
  bool All = true;  // an empty list counts as all checked
  for (const TAppListBoxItem* Row : List->Rows()) All = All && Row->Checked();
  ChcbxApp->setChecked(All);
}

void TMainForm::ChcbxAppMouseDown() {
  const TAppListBox* List = ShownAppList();
  if (!List) return;
  ChcbxApp->setProperty("Tag", 1);
  const bool State = ChcbxApp->isChecked();
  for (TAppListBoxItem* Row : List->Rows()) {
    if (Row->Checked() != State) continue;
    if (Row->CheckBox)
      Row->CheckBox->setChecked(!State);  // its change event sets the row
    else
      Row->SetChecked(!State);
  }
  ChcbxApp->setProperty("Tag", 0);
  ChcbxApp->setChecked(!State);
}

void TMainForm::LstbxMouseDown(TAppListBox* List, const QPoint& Pos) { List->SetSelected(List->RowAt(Pos)); }

QList<TAppListBoxItem*> TMainForm::GetCheckedApps() const {
  QList<TAppListBoxItem*> Checked;
  if (const TAppListBox* List = ShownAppList())
    for (TAppListBoxItem* Row : List->Rows())
      if (Row->Checked()) Checked.append(Row);
  return Checked;
}

// ---- counts and refresh

void TMainForm::UpdateAppCounts() {
  NaviBtn_App_User->setText(CountedText("普通应用", AppListBox_User->Count()));
  NaviBtn_App_System->setText(CountedText("系统应用", AppListBox_System->Count()));
}

void TMainForm::ClearAppLists() {
  m_AppListSerial.clear();
  AppListBox_User->Clear();
  AppListBox_System->Clear();
  NaviBtn_App_User->setText(QStringLiteral("普通应用"));
  NaviBtn_App_System->setText(QStringLiteral("系统应用"));
}

bool TMainForm::AppCommandsReady() {
  if (!m_Connection->Connected()) {
    TxtStatus->setText(QStringLiteral("设备未连接"));
    return false;
  }
  // Picking another phone empties the lists, which stay empty until its own list comes.
  return !m_AppListSerial.empty() && m_AppListSerial == m_Connection->Serial();
}

void TMainForm::BtnRefreshAppClick() {
  // The answer replaces the lists, whosever they were.
  if (m_Connection->Connected())
    m_Connection->Send(paAppList);
  else
    TxtStatus->setText(QStringLiteral("设备未连接"));
}

void TMainForm::SocketGetAppListBegin() {
  BtnRefreshApp->setEnabled(false);
  ClearAppLists();
  m_AppListSerial = m_Connection->Serial();
}

void TMainForm::SocketGetAppListEnd() { BtnRefreshApp->setEnabled(true); }

// ---- uninstall

void TMainForm::BtnUninstallAppSelClick() {
  if (!AppCommandsReady()) return;
  const QList<TAppListBoxItem*> Checked = GetCheckedApps();
  if (Checked.isEmpty()) return;
  const QList<QPointer<TAppListBoxItem>> Rows = Guarded(Checked);
  if (qz::ShowMessageBox(QStringLiteral("卸载应用"), QStringLiteral("确定卸载选中的 %1 个应用？").arg(Checked.size())) == 2)
    return;
  // Each row asks again: the link may have ended while the question was up.
  for (const QPointer<TAppListBoxItem>& Row : Rows)
    if (Row) Row->UninstallButtonClick();
}

void TMainForm::AppUninstallClick(TAppListBoxItem* Row) {
  if (AppCommandsReady()) m_Uninstall.Start(Row, m_AppListSerial);
}

void TMainForm::AppUninstallDone(TAppListBoxItem* Row, uint32_t ErrCode) {
  if (!m_Uninstall.UninstallDone(*Row, ErrCode)) return;
  delete Row;  // it leaves its list
  UpdateAppCounts();
}

// ---- export

void TMainForm::BtnExportAppSelClick() {
  if (!AppCommandsReady()) return;
  const QList<TAppListBoxItem*> Checked = GetCheckedApps();
  if (Checked.isEmpty()) return;
  const QList<QPointer<TAppListBoxItem>> Rows = Guarded(Checked);
  // Opens at the download folder, not at the process's working folder.
  const QString Folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择导出位置"),
                                                           Config().DownloadPath(), QFileDialog::ShowDirsOnly);
  if (Folder.isEmpty() || !AppCommandsReady()) return;  // the link may have ended while the picker was up
  BtnExportAppSel->setEnabled(false);
  m_Exports.Start(Folder, m_AppListSerial, Rows);
}

void TMainForm::AppExportDone(TAppListBoxItem* Row, int32_t ErrCode) { m_Exports.ExportDone(Row, ErrCode); }

}  // namespace phonemanager
