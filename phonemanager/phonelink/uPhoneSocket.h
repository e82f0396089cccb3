#pragma once
// The TCP link to the companion app on the phone (127.0.0.1:6183, carried by an adb forward).
//
// Use (main thread only): connect to the QTcpSocket signals for the session (connected, disconnected,
// errorOccurred) and call ReceivePackages from a readyRead handler; it delivers every complete item
// through OnPackageData (a handler keeps an item's parts with TakeXml/TakeFile). The receive state starts
// empty on every connect and is dropped on every close; a close in the middle of an app-list answer still
// fires OnGetAppListEnd. An item longer than TFrameParser::MaxItemLength drops the link (abort) instead of
// being buffered.

#include "uPhoneFrames.h"

#include <QTcpSocket>

#include <functional>
#include <stdexcept>

namespace phonemanager {

class TPhoneSocket;

// Thrown by SendPackage when the link is not connected or the frame cannot be written.
class EPhoneSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The opening and closing exchange.
class TAction {
 public:
  explicit TAction(TPhoneSocket& Socket) : m_Socket(Socket) {}
  // Sends paHello without items (6 bytes); called when the connection opens.
  void Hello();
  // Sends paBye without items, closes the socket (the bytes are still written) and clears Connected;
  // called when the phone sends paBye.
  void Bye();

 private:
  TPhoneSocket& m_Socket;  // not owned
};

class TPhoneSocket : public QTcpSocket {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TPhoneSocket(QObject* Parent = nullptr);
  ~TPhoneSocket() override;

  // Sends one frame (see EncodeFrame) in one write. Fires OnGetAppListBegin first when ActionCode is
  // paAppList. Throws EPhoneSocketError when the socket is not connected (nothing is sent, no event) and
  // EFrameError when the frame cannot be encoded. The byte arrays stay the caller's.
  void SendPackage(uint8_t ActionCode, const QList<QByteArray>& XmlStreams = {},
                   const QList<QByteArray>& FileStreams = {});

  // Consumes the bytes that have arrived and fires the events; runs to its end before it runs again
  // (a nested call from inside a handler only queues its bytes).
  void ReceivePackages();

  TAction Action{*this};
  // The companion app has answered paHello; set and cleared by the session's owner (TPhoneConnection).
  bool Connected = false;

  // Each event fires only when set; handlers run on the main thread inside ReceivePackages (or inside
  // the close that ends the link, for OnGetAppListEnd).
  TPackageData OnPackageData;
  TNotifyEvent OnGetAppListBegin;  // an app-list request is about to be sent
  TNotifyEvent OnGetAppListEnd;    // the last item of an app-list answer was delivered

  const TPackageHeader& Header() const { return m_Parser.Header(); }
  int32_t ItemIndex() const { return m_Parser.ItemIndex(); }

 private:
  TFrameParser m_Parser;
};

// The process-wide socket, created by the first call (main thread, after the application object);
// TPhoneManagerObjects releases it: closed without paBye when connected, then freed.
TPhoneSocket& PhoneSocket();
void ReleasePhoneSocket();

}  // namespace phonemanager
