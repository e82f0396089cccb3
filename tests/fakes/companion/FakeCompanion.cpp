/*
 * A localhost TCP server that plays the phone side of a framed binary protocol: it keeps one
 * client at a time, cuts the incoming bytes into frames, records each one and answers by action
 * code. A frame is a big-endian 32-bit magic, a reserved byte and an action byte; actions above 3
 * add a big-endian item count and, per item, an XML length, a file length, then the XML and file
 * bytes. Answers are built with the same layout and queued in an outbox, which Pump writes either
 * whole or in ChunkSize pieces spaced by ChunkDelayMs. Public settings (WrongMagic, AnswerHello,
 * DropAppListAfter, AnswerDelayMs) change the answers to act out misbehaving phones.
 */
#include "FakeCompanion.h"

#include <QHostAddress>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>

namespace fakecompanion {

namespace {

// Requests larger than this are no phone manager's: the fake drops such a client.
constexpr uint32_t MaxRequestItem = 16 * 1024 * 1024;

// Most significant byte first, e.g. 0x01020304 appends 01 02 03 04.
void AppendBE32(QByteArray& Out, uint32_t Value) {
  const char bytes[4] = {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16),
                         static_cast<char>(Value >> 8), static_cast<char>(Value)};
  Out.append(bytes, 4);
}

// The caller must make sure four bytes exist at At; TakeFrame checks the buffer size before each
// read. Reading as unsigned char keeps high bytes from sign-extending.
uint32_t ReadBE32(const QByteArray& Bytes, qsizetype At) {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.constData() + At);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Requests that the phone manager sends without items, so with the short header.
bool ShortHeader(uint8_t Action) { return Action <= 3; }

// The writer is never asked for a document start, so the XML declaration is prepended by hand; the
// writer escapes the child texts.
QByteArray Document(const char* Root, const QList<std::pair<const char*, QString>>& Children) {
  QByteArray body;
  QXmlStreamWriter writer(&body);
  writer.writeStartElement(QLatin1String(Root));
  for (const auto& [name, value] : Children) writer.writeTextElement(QLatin1String(name), value);
  writer.writeEndElement();
  return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + body;
}

// Returns the text of the first element with that name at any depth, or an empty string when there
// is none.
QString ElementText(const QByteArray& Xml, const QString& Name) {
  QXmlStreamReader reader(Xml);
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == Name) return reader.readElementText();
  }
  return QString();
}

}  // namespace

// An answer always carries the item count, even with no items, so a hello answer is 4 + 1 + 1 + 4
// = 10 bytes. Items beyond the end of Files get an empty file part; the reserved byte is always
// zero.
QByteArray EncodeAnswer(uint8_t Action, const QList<QByteArray>& Xml, const QList<QByteArray>& Files,
                        uint32_t FrameMagic) {
  QByteArray frame;
  AppendBE32(frame, FrameMagic);
  frame.append('\0');
  frame.append(static_cast<char>(Action));
  AppendBE32(frame, static_cast<uint32_t>(Xml.size()));
  for (qsizetype i = 0; i < Xml.size(); ++i) {
    const QByteArray file = i < Files.size() ? Files[i] : QByteArray();
    AppendBE32(frame, static_cast<uint32_t>(Xml[i].size()));
    AppendBE32(frame, static_cast<uint32_t>(file.size()));
    frame.append(Xml[i]);
    frame.append(file);
  }
  return frame;
}

// Numbers are written as decimal text; tag names are kept exactly as the client reads them.
QByteArray DeviceInfoXml(const TDeviceInfo& Info) {
  return Document("DeviceInfo", {{"Tyte", Info.Tyte},
                                 {"CPU", Info.CPU},
                                 {"RAM", QString::number(Info.RAM)},
                                 {"Resolution", Info.Resolution},
                                 {"System", Info.System},
                                 {"DeviceID", Info.DeviceID},
                                 {"ROMTotal", QString::number(Info.ROMTotal)},
                                 {"ROMUsed", QString::number(Info.ROMUsed)},
                                 {"SDCrad", Info.SDCrad}});
}

QByteArray AppXml(const TApp& App) {
  return Document("App", {{"AppFlag", QString::number(App.AppFlag)},
                          {"AppName", App.AppName},
                          {"AppDir", App.AppDir},
                          {"AppSize", QString::number(App.AppSize)},
                          {"PackageName", App.PackageName},
                          {"VersionName", App.VersionName},
                          {"VersionCode", QString::number(App.VersionCode)}});
}

QByteArray SetResultXml(const QString& FileExist, const QString& Item) {
  return Document("Result", {{"FileExist", FileExist}, {"Item", Item}});
}

// Builds the same list on every run: every third app (i % 3 == 2) gets AppFlag 1, and each icon
// holds 1 to MaxIconSize pseudo-random bytes, or none when MaxIconSize is 0 or less.
QList<TApp> SampleApps(int Count, int MaxIconSize) {
  QList<TApp> apps;
  uint32_t seed = 0x6183;
  // A fixed-seed linear congruential step; the low 8 bits are dropped and the rest feeds both icon
  // sizes and icon bytes.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < Count; ++i) {
    TApp app;
    app.AppFlag = i % 3 == 2 ? 1 : 0;
    app.AppName = QStringLiteral("应用 %1").arg(i);
    app.PackageName = QStringLiteral("com.example.app%1").arg(i);
    app.AppDir = QStringLiteral("/data/app/%1-1/pkg.apk").arg(app.PackageName);
    app.AppSize = 100000 + i;
    app.VersionName = QStringLiteral("1.%1").arg(i);
    app.VersionCode = i + 1;
    const int iconSize = MaxIconSize > 0 ? static_cast<int>(next() % static_cast<uint32_t>(MaxIconSize)) + 1 : 0;
    app.Icon.resize(iconSize);
    for (char& c : app.Icon) c = static_cast<char>(next());
    apps.append(app);
  }
  return apps;
}

TFakeCompanion::TFakeCompanion(QObject* Parent) : QObject(Parent) {
  connect(&m_Server, &QTcpServer::newConnection, this, &TFakeCompanion::OnNewConnection);
}

// Signals are cut before abort so the socket cannot emit disconnected into an object being
// destroyed.
TFakeCompanion::~TFakeCompanion() {
  if (m_Client) {
    m_Client->disconnect(this);
    m_Client->abort();
    delete m_Client;
  }
}

// Port 0 lets the system pick a free port on the loopback address.
bool TFakeCompanion::Listen() { return m_Server.listen(QHostAddress::LocalHost, 0); }

bool TFakeCompanion::HasClient() const {
  return m_Client && m_Client->state() == QAbstractSocket::ConnectedState;
}

int TFakeCompanion::CountReceived(uint8_t Action) const {
  int count = 0;
  for (const TReceivedFrame& frame : m_Received) count += frame.Action == Action ? 1 : 0;
  return count;
}

// Drains every pending connection; each new one replaces the current client, whose signals to this
// object are cut first so its later disconnect emits no ClientDisconnected. Input and outbox are
// cleared so no half-read frame or queued answer carries over to the new client.
void TFakeCompanion::OnNewConnection() {
  while (QTcpSocket* client = m_Server.nextPendingConnection()) {
    if (m_Client) {
      m_Client->disconnect(this);
      m_Client->abort();
      m_Client->deleteLater();
    }
    m_Client = client;
    m_Input.clear();
    m_Outbox.clear();
    connect(client, &QTcpSocket::readyRead, this, &TFakeCompanion::OnReadyRead);
    connect(client, &QTcpSocket::disconnected, this, [this, client] {
      if (client == m_Client) emit ClientDisconnected();
    });
    emit ClientConnected();
  }
}

// Reads everything available, then takes whole frames until one is incomplete, so several frames
// arriving in one read are all answered.
void TFakeCompanion::OnReadyRead() {
  if (!m_Client) return;
  m_Input.append(m_Client->readAll());
  while (m_Client && TakeFrame()) {
  }
}

// Returns false without consuming anything while the buffer holds only part of a frame, so the
// same bytes are parsed again after the next read. E.g. action 2 needs 6 bytes; action 4 with one
// item of XML length 3 and file length 0 needs 10 + 8 + 3 = 21.
bool TFakeCompanion::TakeFrame() {
  if (m_Input.size() < 6) return false;
  TReceivedFrame frame;
  frame.Magic = ReadBE32(m_Input, 0);
  frame.Reserved = static_cast<uint8_t>(m_Input[4]);
  frame.Action = static_cast<uint8_t>(m_Input[5]);
  qsizetype at = 6;
  if (!ShortHeader(frame.Action)) {
    if (m_Input.size() < 10) return false;
    frame.HasCount = true;
    frame.Count = ReadBE32(m_Input, 6);
    at = 10;
    for (uint32_t i = 0; i < frame.Count; ++i) {
      if (m_Input.size() < at + 8) return false;
      const uint32_t xmlLength = ReadBE32(m_Input, at);
      const uint32_t fileLength = ReadBE32(m_Input, at + 4);
      // A length over the limit drops the client instead of waiting for data that may never come.
      if (xmlLength > MaxRequestItem || fileLength > MaxRequestItem) {
        DropClient();
        return false;
      }
      if (m_Input.size() < at + 8 + qsizetype{xmlLength} + qsizetype{fileLength}) return false;
      frame.Xml.append(m_Input.mid(at + 8, xmlLength));
      frame.Files.append(m_Input.mid(at + 8 + xmlLength, fileLength));
      at += 8 + qsizetype{xmlLength} + qsizetype{fileLength};
    }
  }
  // Raw keeps the exact bytes of the frame, headers included, for tests that compare the wire
  // format.
  frame.Raw = m_Input.left(at);
  m_Input.remove(0, at);
  m_Received.append(frame);
  // Emitted before Answer, so a listener sees the request before any answer is written.
  emit FrameReceived(frame);
  Answer(frame);
  return true;
}

void TFakeCompanion::Answer(const TReceivedFrame& Request) {
  // With WrongMagic set every answer carries 0x12345678 in place of Magic.
  const uint32_t magic = WrongMagic ? 0x12345678u : Magic;
  QByteArray answer;
  bool dropAfter = false;
  switch (Request.Action) {
    case 0:  // paBye: the link ends
      if (m_Client) m_Client->disconnectFromHost();
      return;
    case 1:
      // With AnswerHello false the hello is recorded but left unanswered.
      if (!AnswerHello) return;
      answer = EncodeAnswer(1, {}, {}, magic);
      break;
    case 2:
      answer = EncodeAnswer(2, {DeviceInfoXml(DeviceInfo)}, {}, magic);
      break;
    case 3: {
      QList<QByteArray> xml;
      QList<QByteArray> icons;
      for (const TApp& app : Apps) {
        xml.append(AppXml(app));
        icons.append(app.Icon);
      }
      answer = EncodeAnswer(3, xml, icons, magic);
      // E.g. two apps whose XML and icon sizes add up to 120 each, with DropAppListAfter 1: cut =
      // 10 + (8 + 120) + (8 + 120) / 2 = 202 bytes, then the link is closed.
      if (DropAppListAfter >= 0 && DropAppListAfter < Apps.size()) {
        // Cut in the middle of item DropAppListAfter (0-based): header, whole items, half an item.
        qsizetype cut = 10;
        for (int i = 0; i < DropAppListAfter; ++i) cut += 8 + xml[i].size() + icons[i].size();
        cut += (8 + xml[DropAppListAfter].size() + icons[DropAppListAfter].size()) / 2;
        answer.truncate(cut);
        dropAfter = true;
      }
      break;
    }
    case 6:
    case 7: {
      // The answer echoes the Item text of the request's first XML, or empty when the request had
      // no items.
      const QString item = Request.Xml.isEmpty() ? QString() : ElementText(Request.Xml.front(), QStringLiteral("Item"));
      answer = EncodeAnswer(Request.Action,
                            {SetResultXml(Request.Action == 6 ? RingFileExist : WallpaperFileExist, item)}, {}, magic);
      break;
    }
    default:  // paSkin and unknown codes get no answer
      return;
  }
  if (AnswerDelayMs > 0) {
    // The answer is captured by value, so the bytes sent later do not depend on state changed in
    // the meantime.
    QTimer::singleShot(AnswerDelayMs, this, [this, answer, dropAfter] { Write(answer, dropAfter); });
  } else {
    Write(answer, dropAfter);
  }
}

void TFakeCompanion::SendRaw(const QByteArray& Bytes) { Write(Bytes, false); }

// A bye frame with a zero item count, using the same magic choice as Answer.
void TFakeCompanion::SendBye() { Write(EncodeAnswer(0, {}, {}, WrongMagic ? 0x12345678u : Magic), false); }

// Discards answers not yet written so nothing more is sent to the client being dropped.
void TFakeCompanion::DropClient() {
  m_Outbox.clear();
  if (m_Client) m_Client->disconnectFromHost();
}

void TFakeCompanion::Write(const QByteArray& Bytes, bool DropAfter) {
  m_Outbox.append(TOutgoing{Bytes, 0, DropAfter});
  // While a chunked send is scheduled, new bytes only queue behind it, keeping answers in order.
  if (!m_PumpScheduled) Pump();
}

// With ChunkSize 0 or less every queued answer is written in one pass; otherwise one piece is
// written per call and the rest waits ChunkDelayMs, e.g. ChunkSize 4 sends a 10-byte answer as 4,
// 4, 2.
void TFakeCompanion::Pump() {
  m_PumpScheduled = false;
  while (m_Client && !m_Outbox.isEmpty()) {
    TOutgoing& front = m_Outbox.front();
    const qsizetype piece = ChunkSize > 0 ? qMin<qsizetype>(ChunkSize, front.Bytes.size() - front.Sent)
                                          : front.Bytes.size() - front.Sent;
    m_Client->write(front.Bytes.constData() + front.Sent, piece);
    front.Sent += piece;
    if (front.Sent == front.Bytes.size()) {
      const bool drop = front.DropAfter;
      m_Outbox.removeFirst();
      if (drop) {
        // disconnectFromHost writes what is pending first, so the client sees the cut item, then the end.
        m_Outbox.clear();
        m_Client->disconnectFromHost();
        return;
      }
    }
    // The socket is flushed so each piece leaves before the pause instead of merging with the next
    // one.
    if (ChunkSize > 0 && !m_Outbox.isEmpty()) {
      m_Client->flush();
      m_PumpScheduled = true;
      QTimer::singleShot(ChunkDelayMs, this, &TFakeCompanion::Pump);
      return;
    }
  }
  // Once the client is gone, queued answers are discarded.
  if (!m_Client) m_Outbox.clear();
}

}  // namespace fakecompanion
