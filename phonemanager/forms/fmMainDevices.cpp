// The main window's home page: the device list, connecting the picked phone through the companion app,
// installing a missing companion app, and the driver wizard for phones without driver.
#include "fmMain.h"

#include "DeviceList.h"
#include "HandsetUnit.h"
#include "fmMessageBox.h"
#include "uAdbRelay.h"
#include "uDeviceRows.h"
#include "uDriverWizardRun.h"
#include "uHandsetUnitObserver.h"
#include "uSiblingFiles.h"

#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>

namespace phonemanager {

using qz::FindSiblingFile;

Q_LOGGING_CATEGORY(lcDevices, "qz.phonemanager.devices", QtInfoMsg)

// ---- adb server and device list

void TMainForm::ADBStartServerComplete(int Code) {
  if (Code != 0) {
    Text_ADBIniting->setText(QStringLiteral("USB连接初始化失败"));
    Text_ADBIniting->show();
  } else {
    Text_ADBIniting->hide();
    RefreshDevices();
    if (DeviceListBox->count() == 0) CheckAndInstallDriver();
  }
  emit AdbServerStarted(Code);
}

void TMainForm::DeviceChangedMessage() {
  // A phone plugged in or out is the user's doing: the automatic connect may try again.
  m_Connection->DevicesChanged();
  RefreshDevices();
  // A refresh empties the list when it starts and fills it when it completes, so the driver check runs
  // on every device change.
  if (DeviceListBox->count() == 0) CheckAndInstallDriver();
}

void TMainForm::DriverDoneMessage(qintptr ExitCode) {
  if (ExitCode == 0) RefreshDevices();  // the driver wizard installed a driver
}

void TMainForm::RefreshDevices() {
  THandsetUnitObserver& Observer = HandsetUnitObserver();
  if (Observer.Refreshing()) return;
  DeviceListBox->clear();
  Observer.Refresh();
}

void TMainForm::DeviceRefreshComplete() {
  const THandsetUnitObserver& Observer = HandsetUnitObserver();
  QList<TDeviceInfo> Devices;
  for (int i = 0; i < Observer.Count(); ++i) {
    TDeviceInfo Info;
    Observer.GetDevice(i, Info);
    Devices.append(Info);
  }
  // The rows mirror the list just handed over: a refresh begun right as another ended hands over twice.
  const QList<TDeviceRow> Rows = DeviceRows(Devices);
  DeviceListBox->clear();
  for (const TDeviceRow& Row : Rows) {
    auto* Item = new QListWidgetItem(Row.Text, DeviceListBox);
    if (!Row.Connectable) Item->setFlags(Item->flags() & ~Qt::ItemIsSelectable);
  }
  // A single phone is connected without a click, as far as the connection allows.
  const int Single = AutoConnectRow(Rows);
  if (Single < 0 || !m_Connection->TakeAutoConnect()) return;
  DeviceListBox->setCurrentRow(Single);
  DeviceListBoxClick(false);
}

void TMainForm::DeviceListBoxClick(bool ByUser) {
  const int Index = DeviceOfRow(DeviceListBox->currentRow(), DeviceListBox->count());
  if (Index < 0) return;
  TDeviceInfo Device;
  HandsetUnitObserver().GetDevice(Index, Device);
  // A phone that waits for the user's consent takes no command yet; its row says so.
  if (!Device.Ready) return;
  m_Connection->ConnectDevice(Device.Serial, Device.Model, ByUser);
}

// ---- companion app install

void TMainForm::Button3Click() {
  m_Connection->InstallCompanion(FindSiblingFile(QStringLiteral("6183Helper.apk"), m_Options.ProgramDir));
}

void TMainForm::CompanionInstallFailed(int32_t Result) {
  qz::ShowMessageBox(QStringLiteral("安装失败"),
                     Result == adbNoStorageCard ? QStringLiteral("SD卡不可用") : QStringLiteral("未知错误"));
}

void TMainForm::Button1Click() {
  TxtStatus->setText(QStringLiteral("设备未连接"));
  ChangeDisplayLayout(mpHome, hpDevices);
}

// ---- driver check

void TMainForm::CheckAndInstallDriver() {
  TDeviceListBlock<TADBDeviceInfo> Devices;
  const int Runs = DriverWizardRuns(Devices.First(), GetADBDevices(Devices.First()));
  for (int i = 0; i < Runs; ++i) StartDriverWizard();
}

void TMainForm::StartDriverWizard() {
  const QString Program = FindSiblingFile(QStringLiteral("DriverHelm"), m_Options.ProgramDir);
  const bool Started = RunDriverWizard(Program, this, [this](quint32 ExitCode) {
    PostWindowMessage(this, WM_DRIVER_DONE, static_cast<qintptr>(ExitCode));
  });
  if (!Started) qCWarning(lcDevices) << "cannot start a worker";
}

}  // namespace phonemanager
