#include "uPhoneSocket.h"

#include <mutex>

namespace phonemanager {

void TAction::Hello() { m_Socket.SendPackage(paHello); }

void TAction::Bye() {
  m_Socket.SendPackage(paBye);
  m_Socket.close();
  m_Socket.Connected = false;
}

TPhoneSocket::TPhoneSocket(QObject* Parent) : QTcpSocket(Parent) {
  // Copies of the handlers are called, so a handler may replace itself.
  m_Parser.OnPackageData = [this](const TPackageHeader& Header, const TPackageDataHeader& DataHeader,
                                  int32_t Index, TPackageItem& Item) {
    if (const TPackageData handler = OnPackageData) handler(Header, DataHeader, Index, Item);
  };
  m_Parser.OnGetAppListEnd = [this] {
    if (const TNotifyEvent handler = OnGetAppListEnd) handler(this);
  };
  connect(this, &QAbstractSocket::connected, this, [this] { m_Parser.Reset(); });
  connect(this, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState State) {
    if (State == QAbstractSocket::UnconnectedState) m_Parser.EndOfLink();
  });
}

TPhoneSocket::~TPhoneSocket() {
  // The base destructor closes the connection; by then this part of the object is gone.
  disconnect(this, nullptr, this, nullptr);
  OnPackageData = nullptr;
  OnGetAppListBegin = nullptr;
  OnGetAppListEnd = nullptr;
}

void TPhoneSocket::SendPackage(uint8_t ActionCode, const QList<QByteArray>& XmlStreams,
                               const QList<QByteArray>& FileStreams) {
  if (state() != QAbstractSocket::ConnectedState) throw EPhoneSocketError("phone link is not connected");
  const QByteArray frame = EncodeFrame(ActionCode, XmlStreams, FileStreams);
  if (ActionCode == paAppList) {
    if (const TNotifyEvent handler = OnGetAppListBegin) handler(this);
  }
  if (write(frame) != frame.size()) throw EPhoneSocketError("phone link write failed: " + errorString().toStdString());
}

void TPhoneSocket::ReceivePackages() {
  const QByteArray received = readAll();
  if (received.isEmpty()) return;
  if (m_Parser.Feed(received.constData(), static_cast<size_t>(received.size())) ==
      TFrameParser::TFeedResult::ItemTooLong)
    abort();
}

namespace {
std::mutex g_Lock;
TPhoneSocket* g_PhoneSocket = nullptr;  // a pointer: released by the owner, never at process exit
}  // namespace

TPhoneSocket& PhoneSocket() {
  std::lock_guard lock(g_Lock);
  if (!g_PhoneSocket) g_PhoneSocket = new TPhoneSocket;
  return *g_PhoneSocket;
}

void ReleasePhoneSocket() {
  TPhoneSocket* socket = nullptr;
  {
    std::lock_guard lock(g_Lock);
    std::swap(socket, g_PhoneSocket);
  }
  if (!socket) return;
  // The windows are gone: the close below updates nothing but the link's own state.
  socket->OnPackageData = nullptr;
  socket->OnGetAppListBegin = nullptr;
  socket->OnGetAppListEnd = nullptr;
  if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
  socket->Connected = false;
  delete socket;
}

}  // namespace phonemanager
