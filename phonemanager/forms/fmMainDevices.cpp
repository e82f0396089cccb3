// The main window's home page: the device list, connecting the picked phone through the companion app,
// installing a missing companion app, and the driver wizard for phones without driver.
#include "fmMain.h"

#include "DeviceList.h"
#include "HandsetUnit.h"
#include "PackSmith.h"
#include "fmMessageBox.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhoneSocket.h"
#include "uAdbRelay.h"
#include "uAppRules.h"
#include "uDriverWizard.h"
#include "uHandsetUnitObserver.h"
#include "uMainThread.h"
#include "uSiblingFiles.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QTimer>

#include <system_error>
#include <thread>

namespace phonemanager {

Q_LOGGING_CATEGORY(lcDevices, "qz.phonemanager.devices", QtInfoMsg)

namespace {

QString ModelText(const char* Format) { return QString::fromUtf8(Format).arg(PhoneData().Prop.Model); }

// Starts Work on a detached worker; false when no thread could be made.
template <typename Fn>
bool StartWorker(Fn&& Work) {
  if (qz::StartWorker(std::forward<Fn>(Work))) return true;
  qCWarning(lcDevices) << "cannot start a worker";
  return false;
}

}  // namespace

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
  m_AutoConnectsLeft = kAutoConnectsAfterDeviceChange;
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
  for (int i = Observer.Count() - 1; i >= 0; --i) {
    TDeviceInfo Info;
    Observer.GetDevice(i, Info);
    DeviceListBox->addItem(Info.Model);
  }
  if (DeviceListBox->count() != 1) return;
  // A single phone is connected without a click, but never over a pending connect or an open link, and
  // not again and again when its link keeps failing.
  if (m_Link != TLinkState::Idle || m_AutoConnectsLeft <= 0) return;
  --m_AutoConnectsLeft;
  DeviceListBox->setCurrentRow(0);
  DeviceListBoxClick(false);
}

void TMainForm::DeviceListBoxClick(bool ByUser) {
  const int Row = DeviceListBox->currentRow();
  if (Row < 0) return;
  if (m_Link == TLinkState::Starting || m_Link == TLinkState::Connecting) return;
  if (ByUser) m_AutoConnectsLeft = kAutoConnectsAfterUserConnect;
  // Row r of n shows device n - 1 - r; the list and the observer's list are emptied and filled together.
  TDeviceInfo Device;
  HandsetUnitObserver().GetDevice(DeviceListBox->count() - 1 - Row, Device);
  if (Device.Serial.isEmpty()) return;

  TPhoneProp& Prop = PhoneData().Prop;
  Prop.Serial = Device.Serial;
  Prop.Model = Device.Model;
  AdbRelayInstance().SetDeviceID(Device.Serial.toStdU16String());
  TxtStatus->setText(ModelText("%1 正在连接..."));
  ChangeDisplayLayout(0, 2);
  StartCompanionApp();
}

void TMainForm::StartCompanionApp() {
  m_Link = TLinkState::Starting;
  const int Attempt = ++m_ConnectAttempt;
  const QString Arguments =
      QStringLiteral("-W -n %1/%2").arg(QLatin1String(kCompanionPackage), QLatin1String(kCompanionActivity));
  QPointer<TMainForm> Self(this);
  const int32_t Started = AdbRelayInstance().AmStart(Arguments.toStdU16String(), [Self, Attempt](int32_t Code) {
    qz::HandOver(QCoreApplication::instance(), [Self, Attempt, Code] {
      if (Self && Self->m_ConnectAttempt == Attempt) Self->ADBStartComplete(Code);
    });
  });
  if (Started == kAdbWorkerNotStarted) ADBStartComplete(kAdbWorkerNotStarted);
}

void TMainForm::ADBStartComplete(int Code) {
  if (Code == 0) {
    // The forward can wait on a slow phone: it runs on a worker and the connect follows it. A forward
    // that fails shows as a failed connect.
    const int Attempt = m_ConnectAttempt;
    QPointer<TMainForm> Self(this);
    const auto Connect = [Self, Attempt] {
      if (Self && Self->m_ConnectAttempt == Attempt) Self->ConnectPhoneSocket(QStringLiteral("127.0.0.1"));
    };
    const bool Started = StartWorker([Connect] {
      AdbRelayInstance().Forward_(QString::number(kPhoneLinkLocalPort).toStdU16String(),
                                  QString::number(kPhoneLinkDevicePort).toStdU16String());
      qz::HandOver(QCoreApplication::instance(), Connect);
    });
    if (!Started) Connect();
    return;
  }
  // Taken as: the companion app is not installed.
  m_Link = TLinkState::Idle;
  TxtStatus->setText(ModelText("%1 未安装6183手机助手"));
  ChangeDisplayLayout(0, 3);
}

void TMainForm::ConnectPhoneSocket(const QString& Addr) {
  TPhoneSocket& Socket = PhoneSocket();
  // Never a connect over an open or pending link: it ends first, through its session-closed handling.
  if (Socket.state() != QAbstractSocket::UnconnectedState) Socket.abort();
  m_Link = TLinkState::Connecting;
  m_GreetingTimer->start();
  Socket.connectToHost(Addr, kPhoneLinkLocalPort);
}

// ---- companion app install

void TMainForm::Button3Click() {
  if (m_Link != TLinkState::Idle) return;
  m_AutoConnectsLeft = kAutoConnectsAfterUserConnect;
  const QString Package = FindSiblingFile(QStringLiteral("6183Helper.apk"), m_Options.ProgramDir);
  if (Package.isEmpty()) {
    TxtStatus->setText(QStringLiteral("6183手机助手安装包不存在"));
    return;
  }
  TxtConTitle->setText(QStringLiteral("正在安装6183手机助手..."));
  ChangeDisplayLayout(0, 2);
  m_Link = TLinkState::Starting;
  const int Attempt = ++m_ConnectAttempt;
  QPointer<TMainForm> Self(this);
  const bool Started = StartWorker([Self, Attempt, Path = Package.toStdU16String()] {
    const TInstallApkResult Result = InstallApk(Path.c_str(), QzFalse);  // into phone memory
    qz::HandOver(QCoreApplication::instance(), [Self, Attempt, Result] {
      if (Self && Self->m_ConnectAttempt == Attempt) Self->HelperInstallComplete(Result);
    });
  });
  if (!Started) HelperInstallComplete(iarError);
}

void TMainForm::HelperInstallComplete(int32_t Result) {
  if (Result == iarInstalled) {
    TxtConTitle->setText(QStringLiteral("正在连接设备..."));
    StartCompanionApp();
    return;
  }
  m_Link = TLinkState::Idle;
  ChangeDisplayLayout(0, 3);
  qz::ShowMessageBox(QStringLiteral("安装失败"),
                     Result == adbNoStorageCard ? QStringLiteral("SD卡不可用") : QStringLiteral("未知错误"));
}

void TMainForm::Button1Click() {
  TxtStatus->setText(QStringLiteral("设备未连接"));
  ChangeDisplayLayout(0, 1);
}

// ---- driver check

void TMainForm::CheckAndInstallDriver() {
  TDeviceListBlock<TADBDeviceInfo> Devices;
  const int Readable = TDeviceListBlock<TADBDeviceInfo>::Readable(GetADBDevices(Devices.First()));
  for (int i = 0; i < Readable; ++i)
    if (Devices.Items[i].DriverMissing != 0) StartDriverWizard();
}

void TMainForm::StartDriverWizard() {
  const QString Program = FindSiblingFile(QStringLiteral("DriverHelm"), m_Options.ProgramDir);
  const bool Started = RunDriverWizard(Program, this, [this](quint32 ExitCode) {
    PostWindowMessage(this, WM_DRIVER_DONE, static_cast<qintptr>(ExitCode));
  });
  if (!Started) qCWarning(lcDevices) << "cannot start a worker";
}

}  // namespace phonemanager
