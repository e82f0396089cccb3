// The main window's phone session: the greeting, the device panel, the app rows of the phone's answers,
// the skin colours, and the end of the session.
#include "fmMain.h"

#include "AppListBoxItem.h"
#include "CommonRoutines.h"
#include "ShellFolders.h"
#include "fmDown.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhonePayloads.h"
#include "phonelink/uPhoneSocket.h"
#include "uAdbRelay.h"
#include "uAppRules.h"
#include "uMainThread.h"
#include "uStyleBook.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace phonemanager {

Q_LOGGING_CATEGORY(lcSession, "qz.phonemanager.session", QtInfoMsg)

namespace {

constexpr int kRomBarSteps = 1000;  // the bar's range; byte counts do not fit its integers

QString Size(int64_t Bytes) { return qz::FormatSize(static_cast<quint64>(std::max<int64_t>(Bytes, 0))); }

QString ModelText(const char* Format) { return QString::fromUtf8(Format).arg(PhoneData().Prop.Model); }

}  // namespace

void TMainForm::WirePhoneSocket() {
  TPhoneSocket& Socket = PhoneSocket();
  connect(&Socket, &QAbstractSocket::connected, this, [this] { SocketSessionConnected(0); });
  // A refused connect never reaches "connected"; both it and the end of a link leave the socket
  // unconnected, and both end the session.
  connect(&Socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState State) {
    if (State == QAbstractSocket::UnconnectedState) SocketSessionClosed(PhoneSocket().error());
  });
  connect(&Socket, &QIODevice::readyRead, this, &TMainForm::SocketDataAvailable);
  Socket.OnPackageData = [this](const TPackageHeader& Header, const TPackageDataHeader& DataHeader, int32_t Index,
                                const char* XmlData, const char* FileData) {
    SocketPackageData(Header, DataHeader, Index, XmlData, FileData);
  };
  Socket.OnGetAppListBegin = [this](QObject*) { SocketGetAppListBegin(); };
  Socket.OnGetAppListEnd = [this](QObject*) { SocketGetAppListEnd(); };
}

void TMainForm::UnwirePhoneSocket() {
  TPhoneSocket& Socket = PhoneSocket();
  disconnect(&Socket, nullptr, this, nullptr);
  Socket.OnPackageData = nullptr;
  Socket.OnGetAppListBegin = nullptr;
  Socket.OnGetAppListEnd = nullptr;
}

void TMainForm::SendToPhone(uint8_t Action, const QList<QByteArray>& XmlStreams) {
  try {
    PhoneSocket().SendPackage(Action, XmlStreams);
  } catch (const std::exception& Error) {
    qCWarning(lcSession) << "frame" << Action << "not sent:" << Error.what();
  }
}

void TMainForm::SocketSessionConnected(int ErrCode) {
  // A connect error ends in the session-closed handling.
  if (ErrCode == 0) SendToPhone(paHello);
}

void TMainForm::SocketSessionClosed(int) {
  TPhoneSocket& Socket = PhoneSocket();
  Socket.Connected = false;
  m_GreetingTimer->stop();
  m_Link = TLinkState::Idle;
  TxtStatus->setText(ModelText("%1 已经断开连接"));
  // Requests that wait for the phone's answer can no longer get one.
  if (DownloadForm) DownloadForm->PhoneLinkClosed();
  // The balloon's title and text stay on the tray icon, as the tray icon's balloon properties do.
  const QString Title = PhoneData().Prop.Model + QStringLiteral(" 已断开");
  const QString Hint = QStringLiteral("请尝试重新连接");
  TrayIcon->setProperty("BalloonTitle", Title);
  TrayIcon->setProperty("BalloonHint", Hint);
  TrayIcon->showMessage(Title, Hint);
  ChangeDisplayLayout(0, 1);
  RefreshDevices();
}

void TMainForm::GreetingTimedOut() {
  if (m_Link != TLinkState::Connecting) return;
  qCWarning(lcSession) << "the companion app did not answer the greeting";
  PhoneSocket().abort();
}

void TMainForm::SocketDataAvailable() {
  // The socket's handlers run to their end; the event loop goes on with other events afterwards.
  PhoneSocket().ReceivePackages();
}

void TMainForm::SocketPackageData(const TPackageHeader& Header, const TPackageDataHeader& DataHeader, int32_t,
                                  const char* XmlData, const char* FileData) {
  if (m_Link != TLinkState::Open && (Header.Magic != PackageMagic || Header.Action != paHello)) {
    // Whatever listens on the port must first answer the greeting in the frame format.
    qCWarning(lcSession, "no greeting from the peer (magic 0x%08x, action %u): link dropped", Header.Magic,
              unsigned{Header.Action});
    PhoneSocket().abort();
    return;
  }
  const QDomDocument Xml = ParseItemXml(XmlData, DataHeader.XmlLength);
  const QByteArray File = FileData && DataHeader.FileLength > 0
                              ? QByteArray(FileData, static_cast<qsizetype>(DataHeader.FileLength))
                              : QByteArray();
  switch (Header.Action) {
    case paBye:
      try {
        PhoneSocket().Action.Bye();
      } catch (const std::exception& Error) {
        qCWarning(lcSession) << "bye not answered:" << Error.what();
        PhoneSocket().abort();
      }
      TxtStatus->setText(ModelText("%1 断开连接"));
      break;
    case paHello:
      m_Link = TLinkState::Open;
      m_GreetingTimer->stop();
      // A link that worked: when it ends, the phone may be connected by itself again.
      m_AutoConnectsLeft = kAutoConnectsAfterDeviceChange;
      PhoneSocket().Connected = true;
      TxtStatus->setText(ModelText("%1 已连接"));
      TxtConTitle->setText(QStringLiteral("正在获取设备信息..."));
      SendToPhone(paDeviceInfo);
      break;
    case paDeviceInfo: {
      if (DataHeader.XmlLength == 0) break;
      PhoneData().LoadFromXml(Xml);
      // The companion app's folders first (their results are not used), then the panel and the app list.
      // A slow phone can take seconds per command: they run on a worker, and what follows waits for them,
      // for this session only.
      const int Attempt = m_ConnectAttempt;
      QPointer<TMainForm> Self(this);
      const auto ShowSession = [Self, Attempt] {
        if (!Self || Self->m_ConnectAttempt != Attempt || Self->m_Link != TLinkState::Open) return;
        Self->FillDevicePanel();
        Self->ChangeDisplayLayout(0, 4);
        Self->SendToPhone(paAppList);
      };
      const QStringList Folders{qz::TShellFolders::PhoneHelperPath(), qz::TShellFolders::PhoneRingtonePath(),
                                qz::TShellFolders::PhonePicturePath()};
      const bool Started = qz::StartWorker([Folders, ShowSession] {
        for (const QString& Folder : Folders) AdbRelayInstance().MkDir(Folder.toStdU16String());
        qz::HandOver(QCoreApplication::instance(), ShowSession);
      });
      if (!Started) {
        qCWarning(lcSession) << "cannot start a worker: the companion app's folders are not made";
        ShowSession();
      }
      break;
    }
    case paAppList:
      AddAppItem(Xml, File);
      break;
    case paSetRing:
    case paSetWallpaper: {
      TPhoneSetResult Result;
      if (DataHeader.XmlLength == 0 || !ReadSetResult(Xml, Result) || !DownloadForm) break;
      if (Header.Action == paSetRing)
        DownloadForm->SetRingDone(Result.Item, Result.FileExist);
      else
        DownloadForm->SetWallpaperDone(Result.Item, Result.FileExist);
      break;
    }
    default:
      break;  // 4, 5, 101 and every unknown code
  }
}

void TMainForm::FillDevicePanel() {
  const TPhoneProp& Prop = PhoneData().Prop;
  TxtModel->setText(Prop.Model);
  TxtModel2->setText(QStringLiteral("手机型号：") + Prop.Model);
  TxtRAMCapacity->setText(QStringLiteral("RAM容量：") + Size(Prop.RAM));
  TxtROMCapacity->setText(QStringLiteral("ROM容量：") + Size(Prop.ROMTotal));
  TxtResolution->setText(QStringLiteral("主屏分辨率：") + Prop.Resolution);
  TxtDeviceId->setText(QStringLiteral("设备序列：") + Prop.Serial);
  TxtSysVer->setText(QStringLiteral("系统版本：") + Prop.System);
  TxtIMEI->setText(QStringLiteral("手机串号：") + Prop.DeviceID);
  const double Used = Prop.ROMTotal > 0 ? std::clamp(double(Prop.ROMUsed) / double(Prop.ROMTotal), 0.0, 1.0) : 0.0;
  ProgressBarROM->setRange(0, kRomBarSteps);
  ProgressBarROM->setValue(static_cast<int>(Used * kRomBarSteps + 0.5));
  TxtROMUsed->setText(QStringLiteral("已用：") + Size(Prop.ROMUsed));
  TxtROMRemaining->setText(QStringLiteral("剩余：") + Size(Prop.ROMTotal - Prop.ROMUsed));
}

void TMainForm::AddAppItem(const QDomDocument& Xml, const QByteArray& Icon) {
  auto Row = std::make_unique<TAppListBoxItem>();
  Row->OnApplyResource = [this](TAppListBoxItem* Sender) { AppListBoxItemApplyResource(Sender); };
  Row->OnUninstallClick = [this](TAppListBoxItem* Sender) { AppUninstallClick(Sender); };
  Row->OnUninstallDone = [this](TAppListBoxItem* Sender, uint32_t ErrCode) { AppUninstallDone(Sender, ErrCode); };
  Row->OnExportDone = [this](TAppListBoxItem* Sender, int32_t ErrCode) { AppExportDone(Sender, ErrCode); };
  SetStyleLookup(Row.get(), QStringLiteral("AppItemStyle"));
  Row->ApplyStyle();

  TPhoneAppInfo Info;
  if (!ReadAppInfo(Xml, Info)) return;  // no document or no root: no row
  // Only 0, 1 and 2 are listed; a value outside a byte must not wrap into one of them.
  if (Info.AppFlag < 0 || Info.AppFlag > 2) return;
  Row->SetAppFlag(static_cast<uint8_t>(Info.AppFlag));
  Row->SetAppName(Info.AppName);
  Row->SetAppDir(Info.AppDir);
  Row->SetSize(Info.AppSize);
  Row->SetPackageName(Info.PackageName);
  Row->SetVersionName(Info.VersionName);
  Row->VersionCode = Info.VersionCode;
  Row->SetIcon(Icon);
  Row->SetStatusText(Row->VersionName());  // the version text as received, "-1" included
  // The companion app is never offered for uninstall.
  if (IsCompanionPackage(Row->PackageName())) Row->SetAppFlag(2);
  (Row->AppFlag() == 0 ? AppListBox_User : AppListBox_System)->AddRow(Row.release());
  UpdateAppCounts();
}

void TMainForm::SendSkinColors() {
  if (!PhoneSocket().Connected) return;
  const auto Colour = [this](const char* Brush) { return ColorText(m_Resources->Brush(QString::fromLatin1(Brush))); };
  SendToPhone(paSkin, {SkinXml(Colour("Brush_BG2Fill"), Colour("Brush_BG2Stroke"), Colour("Brush_BGStroke"))});
}

}  // namespace phonemanager
