#pragma once
// TPhoneConnection: connects the phone the user picks and runs the phone link's session up to the point
// where the window takes over. Connecting a phone: select its serial in the adb library, start the
// companion app, forward the local port to the companion app's port on the phone, open the link, greet the
// companion app and ask for the phone's facts; then make the companion app's folders on the phone and
// report the session ready. A missing companion app is installed from its package file on request.
//
// One connect at a time. A refresh may connect a single listed phone by itself (TakeAutoConnect) only
// while no connect is pending and no link is open, and never again and again: after the start or a device
// arriving or leaving at most twice (the first connect and one retry), after the user's own connect (a
// click on a device, the companion app's install) at most once (one retry). A link whose peer does not
// answer the greeting in the frame format (or not within GreetingTimeout) is dropped and ends like a closed
// session. A link that was greeted restores the automatic tries, so a phone whose healthy sessions end is
// connected by itself again each time.
//
// Each connect is stamped: the results of an older connect's workers (adb operations, the install, the
// folders) are dropped when they come back. Workers hand their results to the main thread and never hold
// this object: a result that finds it gone is dropped.
//
// What the window shows comes out as signals; the phone's facts go to PhoneData(). Main thread only.

#include "phonelink/uPhoneFrames.h"
#include "phonelink/uPhonePayloads.h"
#include "uMainPages.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;

namespace phonemanager {

class TPhoneSocket;

// The phone link: the local end of the adb forward and the companion app's port on the phone.
inline constexpr quint16 kPhoneLinkLocalPort = 6183;
inline constexpr quint16 kPhoneLinkDevicePort = 26183;

struct TPhoneConnectionOptions {
  quint16 LocalPort = kPhoneLinkLocalPort;
  quint16 DevicePort = kPhoneLinkDevicePort;
  // How long a new link waits for the companion app's greeting before it is dropped.
  std::chrono::milliseconds GreetingTimeout{15000};
  // Installs the package file Package into the phone's memory and returns its TInstallApkResult; runs on a
  // worker. Empty: every install fails with iarError.
  std::function<int32_t(const QString& Package)> InstallPackage;
};

class TPhoneConnection : public QObject {
  Q_OBJECT

 public:
  // Where the connection of a picked phone stands.
  enum class TLinkState {
    Idle,        // nothing pending, no link
    Starting,    // the companion app is being started or installed
    Connecting,  // the socket connects or awaits the greeting
    Open,        // the companion app has answered the greeting
  };
  // Connects a refresh may still start by itself (see the rules above).
  static constexpr int kAutoConnectsAfterDeviceChange = 2;
  static constexpr int kAutoConnectsAfterUserConnect = 1;

  // Takes over Socket's session events and item handlers until destroyed; Socket must outlive it.
  TPhoneConnection(TPhoneSocket& Socket, TPhoneConnectionOptions Options, QObject* Parent = nullptr);
  ~TPhoneConnection() override;

  TLinkState Link() const { return m_Link; }
  int AutoConnectsLeft() const { return m_AutoConnectsLeft; }
  // The companion app has answered the greeting on the open link.
  bool Connected() const;
  const TPhoneConnectionOptions& Options() const { return m_Options; }
  // The picked phone's serial, which every adb operation of a connect addresses (the library's selection
  // may still be another phone's while operations for it run).
  const std::u16string& Serial() const { return m_Serial; }

  // A phone was plugged in or out, the user's doing: the automatic connect may try again.
  void DevicesChanged();
  // A refresh lists exactly one phone: true (and one try used up) when it may be connected by itself.
  bool TakeAutoConnect();
  // Connects the phone Serial (shown as Model); ByUser: a click, not the automatic connect. Nothing while
  // a connect is pending, nor for an empty serial.
  void ConnectDevice(const QString& Serial, const QString& Model, bool ByUser);
  // Installs the companion app from Package (empty: the file was not found), then connects the picked
  // phone. Nothing unless Idle.
  void InstallCompanion(const QString& Package);
  // Drops an open or pending link first (its session-closed handling runs), then connects to Addr at the
  // local port and waits for the greeting.
  void ConnectPhoneSocket(const QString& Addr);
  // Sends a frame when the link is up; a link that fails under it ends through its session events.
  void Send(uint8_t Action, const QList<QByteArray>& XmlStreams = {});

 signals:
  // A phone was picked for a connect: Serial() is its serial from now on.
  void PhonePicked();
  // The status bar's text.
  void StatusText(const QString& Text);
  // The connecting page's title.
  void ConnectTitle(const QString& Text);
  // The home sub-page to show: hpConnecting or hpHelper (the companion app is missing).
  void HomePage(THomePage Child);
  // The companion app's install failed with Result (a TInstallApkResult); the install page is shown.
  void CompanionInstallFailed(int32_t Result);
  // The phone's facts are in PhoneData() and its folders are made: the device panel may show. The app-list
  // request follows at once.
  void SessionReady();
  // The link has ended (Connected cleared, Idle, the status says so), however it ended.
  void SessionClosed();
  // The phone's answers the window handles.
  void AppItem(const QDomDocument& Xml, const QByteArray& Icon);
  void AppListBegin();
  void AppListEnd();
  void SetRingDone(int32_t Item, const QString& FileExist);
  void SetWallpaperDone(int32_t Item, const QString& FileExist);

 private:
  void StartCompanionApp();
  void ADBStartComplete(int Code);
  void HelperInstallComplete(int32_t Result);
  void SocketSessionConnected();
  void SocketSessionClosed();
  void GreetingTimedOut();
  void SocketPackageData(const TPackageHeader& Header, const TPackageDataHeader& DataHeader, TPackageItem& Item);
  void DeviceInfoReceived(const QDomDocument& Xml);
  QString ModelText(const char* Format) const;

  TPhoneSocket& m_Socket;
  TPhoneConnectionOptions m_Options;
  TLinkState m_Link = TLinkState::Idle;
  std::u16string m_Serial;  // of the phone picked last
  int m_ConnectAttempt = 0;  // stamps the completions of one connect; older ones are dropped
  int m_AutoConnectsLeft = kAutoConnectsAfterDeviceChange;
  QTimer* m_GreetingTimer;
};

}  // namespace phonemanager
