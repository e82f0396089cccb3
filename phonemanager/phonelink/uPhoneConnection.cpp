#include "phonelink/uPhoneConnection.h"

#include "PackageTypes.h"
#include "ShellFolders.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhoneSocket.h"
#include "uAdbRelay.h"
#include "uAppRules.h"
#include "uMainThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <exception>

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcDevices, "qz.phonemanager.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "qz.phonemanager.session", QtInfoMsg)

// Starts Work on a detached worker called Name; false when no thread could be made.
template <size_t N, typename Fn>
bool StartWorker(const char (&Name)[N], Fn&& Work) {
  if (qz::StartWorker(Name, std::forward<Fn>(Work))) return true;
  qCWarning(lcDevices) << "cannot start a worker";
  return false;
}

}  // namespace

TPhoneConnection::TPhoneConnection(TPhoneSocket& Socket, TPhoneConnectionOptions Options, QObject* Parent)
    : QObject(Parent), m_Socket(Socket), m_Options(std::move(Options)), m_GreetingTimer(new QTimer(this)) {
  m_GreetingTimer->setSingleShot(true);
  m_GreetingTimer->setInterval(m_Options.GreetingTimeout);
  connect(m_GreetingTimer, &QTimer::timeout, this, &TPhoneConnection::GreetingTimedOut);

  connect(&m_Socket, &QAbstractSocket::connected, this, &TPhoneConnection::SocketSessionConnected);
  // A refused connect never reaches "connected"; both it and the end of a link leave the socket
  // unconnected, and both end the session.
  connect(&m_Socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState State) {
    if (State == QAbstractSocket::UnconnectedState) SocketSessionClosed();
  });
  // The socket's handlers run to their end; the event loop goes on with other events afterwards.
  connect(&m_Socket, &QIODevice::readyRead, this, [this] { m_Socket.ReceivePackages(); });
  m_Socket.OnPackageData = [this](const TPackageHeader& Header, const TPackageDataHeader& DataHeader, int32_t,
                                  TPackageItem& Item) { SocketPackageData(Header, DataHeader, Item); };
  m_Socket.OnGetAppListBegin = [this](QObject*) { emit AppListBegin(); };
  m_Socket.OnGetAppListEnd = [this](QObject*) { emit AppListEnd(); };
}

TPhoneConnection::~TPhoneConnection() {
  // The socket outlives this object: its later events must not reach it.
  disconnect(&m_Socket, nullptr, this, nullptr);
  m_Socket.OnPackageData = nullptr;
  m_Socket.OnGetAppListBegin = nullptr;
  m_Socket.OnGetAppListEnd = nullptr;
}

bool TPhoneConnection::Connected() const { return m_Socket.Connected; }

QString TPhoneConnection::ModelText(const char* Format) const {
  return QString::fromUtf8(Format).arg(PhoneData().Prop.Model);
}

// ---- connecting

void TPhoneConnection::DevicesChanged() { m_AutoConnectsLeft = kAutoConnectsAfterDeviceChange; }

bool TPhoneConnection::TakeAutoConnect() {
  // Never over a pending connect or an open link, and not again and again when its link keeps failing.
  if (m_Link != TLinkState::Idle || m_AutoConnectsLeft <= 0) return false;
  --m_AutoConnectsLeft;
  return true;
}

void TPhoneConnection::ConnectDevice(const QString& Serial, const QString& Model, bool ByUser) {
  if (m_Link == TLinkState::Starting || m_Link == TLinkState::Connecting) return;
  if (ByUser) m_AutoConnectsLeft = kAutoConnectsAfterUserConnect;
  if (Serial.isEmpty()) return;

  TPhoneProp& Prop = PhoneData().Prop;
  Prop.Serial = Serial;
  Prop.Model = Model;
  m_Serial = Serial.toStdU16String();
  qz::AdbRelayInstance().SetDeviceID(m_Serial);
  emit PhonePicked();
  emit StatusText(ModelText("%1 正在连接..."));
  emit HomePage(hpConnecting);
  StartCompanionApp();
}

void TPhoneConnection::StartCompanionApp() {
  m_Link = TLinkState::Starting;
  const int Attempt = ++m_ConnectAttempt;
  const QString Arguments =
      QStringLiteral("-W -n %1/%2").arg(QLatin1String(kCompanionPackage), QLatin1String(kCompanionActivity));
  QPointer<TPhoneConnection> Self(this);
  const int32_t Started = qz::AdbRelayInstance().OnDevice(
      m_Serial, [Arguments = Arguments.toStdU16String()] { return qz::AdbRelayInstance().AmStart(Arguments); },
      [Self, Attempt](int32_t Code) {
        qz::HandOver(QCoreApplication::instance(), [Self, Attempt, Code] {
          if (Self && Self->m_ConnectAttempt == Attempt) Self->ADBStartComplete(Code);
        });
      });
  if (Started == qz::kAdbWorkerNotStarted) ADBStartComplete(qz::kAdbWorkerNotStarted);
}

void TPhoneConnection::ADBStartComplete(int Code) {
  if (Code == 0) {
    // The forward can wait on a slow phone: it runs on a worker and the connect follows it. A forward
    // that fails shows as a failed connect.
    const int Attempt = m_ConnectAttempt;
    QPointer<TPhoneConnection> Self(this);
    const auto Connect = [Self, Attempt] {
      if (Self && Self->m_ConnectAttempt == Attempt) Self->ConnectPhoneSocket(QStringLiteral("127.0.0.1"));
    };
    const bool Started = StartWorker("qz-connect", [Connect, Phone = m_Serial,
                                                    Local = QString::number(m_Options.LocalPort).toStdU16String(),
                                                    Device = QString::number(m_Options.DevicePort).toStdU16String()] {
      qz::AdbRelayInstance().OnDevice(Phone, [&] { return qz::AdbRelayInstance().Forward_(Local, Device); });
      qz::HandOver(QCoreApplication::instance(), Connect);
    });
    if (!Started) Connect();
    return;
  }
  // Taken as: the companion app is not installed.
  m_Link = TLinkState::Idle;
  emit StatusText(ModelText("%1 未安装6183手机助手"));
  emit HomePage(hpHelper);
}

void TPhoneConnection::ConnectPhoneSocket(const QString& Addr) {
  // Never a connect over an open or pending link: it ends first, through its session-closed handling.
  if (m_Socket.state() != QAbstractSocket::UnconnectedState) m_Socket.abort();
  m_Link = TLinkState::Connecting;
  m_GreetingTimer->start();
  m_Socket.connectToHost(Addr, m_Options.LocalPort);
}

// ---- companion app install

void TPhoneConnection::InstallCompanion(const QString& Package) {
  if (m_Link != TLinkState::Idle) return;
  m_AutoConnectsLeft = kAutoConnectsAfterUserConnect;
  if (Package.isEmpty()) {
    emit StatusText(QStringLiteral("6183手机助手安装包不存在"));
    return;
  }
  emit ConnectTitle(QStringLiteral("正在安装6183手机助手..."));
  emit HomePage(hpConnecting);
  m_Link = TLinkState::Starting;
  const int Attempt = ++m_ConnectAttempt;
  QPointer<TPhoneConnection> Self(this);
  const bool Started = StartWorker("qz-helperinst", [Self, Attempt, Install = m_Options.InstallPackage, Package] {
    const int32_t Result = Install ? Install(Package) : iarError;
    qz::HandOver(QCoreApplication::instance(), [Self, Attempt, Result] {
      if (Self && Self->m_ConnectAttempt == Attempt) Self->HelperInstallComplete(Result);
    });
  });
  if (!Started) HelperInstallComplete(iarError);
}

void TPhoneConnection::HelperInstallComplete(int32_t Result) {
  if (Result == iarInstalled) {
    emit ConnectTitle(QStringLiteral("正在连接设备..."));
    StartCompanionApp();
    return;
  }
  m_Link = TLinkState::Idle;
  emit HomePage(hpHelper);
  emit CompanionInstallFailed(Result);
}

// ---- the session

void TPhoneConnection::Send(uint8_t Action, const QList<QByteArray>& XmlStreams) {
  try {
    m_Socket.SendPackage(Action, XmlStreams);
  } catch (const std::exception& Error) {
    qCWarning(lcSession) << "frame" << Action << "not sent:" << Error.what();
  }
}

void TPhoneConnection::SocketSessionConnected() { Send(paHello); }

void TPhoneConnection::SocketSessionClosed() {
  m_Socket.Connected = false;
  m_GreetingTimer->stop();
  m_Link = TLinkState::Idle;
  emit StatusText(ModelText("%1 已经断开连接"));
  emit SessionClosed();
}

void TPhoneConnection::GreetingTimedOut() {
  if (m_Link != TLinkState::Connecting) return;
  qCWarning(lcSession) << "the companion app did not answer the greeting";
  m_Socket.abort();
}

void TPhoneConnection::SocketPackageData(const TPackageHeader& Header, const TPackageDataHeader& DataHeader,
                                         TPackageItem& Item) {
  if (m_Link != TLinkState::Open && (Header.Magic != PackageMagic || Header.Action != paHello)) {
    // Whatever listens on the port must first answer the greeting in the frame format.
    qCWarning(lcSession, "no greeting from the peer (magic 0x%08x, action %u): link dropped", Header.Magic,
              unsigned{Header.Action});
    m_Socket.abort();
    return;
  }
  // The XML is read where it lies; only the icon is kept.
  const QDomDocument Xml = ParseItemXml(Item.Xml().data(), static_cast<uint32_t>(Item.Xml().size()));
  switch (Header.Action) {
    case paBye:
      try {
        m_Socket.Action.Bye();
      } catch (const std::exception& Error) {
        qCWarning(lcSession) << "bye not answered:" << Error.what();
        m_Socket.abort();
      }
      emit StatusText(ModelText("%1 断开连接"));
      break;
    case paHello:
      m_Link = TLinkState::Open;
      m_GreetingTimer->stop();
      // A link that worked: when it ends, the phone may be connected by itself again.
      m_AutoConnectsLeft = kAutoConnectsAfterDeviceChange;
      m_Socket.Connected = true;
      emit StatusText(ModelText("%1 已连接"));
      emit ConnectTitle(QStringLiteral("正在获取设备信息..."));
      Send(paDeviceInfo);
      break;
    case paDeviceInfo:
      if (DataHeader.XmlLength != 0) DeviceInfoReceived(Xml);
      break;
    case paAppList:
      emit AppItem(Xml, Item.TakeFile());
      break;
    case paSetRing:
    case paSetWallpaper: {
      TPhoneSetResult Result;
      if (DataHeader.XmlLength == 0 || !ReadSetResult(Xml, Result)) break;
      if (Header.Action == paSetRing)
        emit SetRingDone(Result.Item, Result.FileExist);
      else
        emit SetWallpaperDone(Result.Item, Result.FileExist);
      break;
    }
    default:
      break;  // 4, 5, 101 and every unknown code
  }
}

void TPhoneConnection::DeviceInfoReceived(const QDomDocument& Xml) {
  PhoneData().LoadFromXml(Xml);
  // The companion app's folders first (their results are not used), then the session. A slow phone can
  // take seconds per command: they run on a worker, and what follows waits for them, for this session only.
  const int Attempt = m_ConnectAttempt;
  QPointer<TPhoneConnection> Self(this);
  const auto ShowSession = [Self, Attempt] {
    if (!Self || Self->m_ConnectAttempt != Attempt || Self->m_Link != TLinkState::Open) return;
    emit Self->SessionReady();
    if (Self) Self->Send(paAppList);
  };
  const QStringList Folders{qz::TShellFolders::PhoneHelperPath(), qz::TShellFolders::PhoneRingtonePath(),
                            qz::TShellFolders::PhonePicturePath()};
  const bool Started = qz::StartWorker("qz-appfolders", [Folders, ShowSession, Phone = m_Serial] {
    qz::AdbRelayInstance().OnDevice(Phone, [&] {
      for (const QString& Folder : Folders) qz::AdbRelayInstance().MkDir(Folder.toStdU16String());
      return 0;
    });
    qz::HandOver(QCoreApplication::instance(), ShowSession);
  });
  if (!Started) {
    qCWarning(lcSession) << "cannot start a worker: the companion app's folders are not made";
    ShowSession();
  }
}

}  // namespace phonemanager
