#pragma once
// A fake companion app: a loopback TCP server that speaks the phone link's frame format from the
// phone's side, for tests of the phone manager. It lives in the thread that creates it and works through
// that thread's Qt event loop, so tests wait on its signals (or on a condition) with a bound.
//
// Requests it understands (the phone manager writes a frame without items as a 6-byte header; frames
// of paSetRing, paSetWallpaper and paSkin, and of any code it does not know, carry Count and items):
//   paHello (1)        answered by paHello with Count 0 (unless AnswerHello is false)
//   paDeviceInfo (2)   answered by one item: DeviceInfoXml()
//   paAppList (3)      answered by one item per entry of Apps: AppXml() plus the icon as file part
//   paSetRing (6), paSetWallpaper (7)
//                      answered by one item: FileExist (RingFileExist / WallpaperFileExist) and the
//                      request's "Item" echoed
//   paSkin (101)       recorded, not answered
//   paBye (0)          recorded; the fake closes the connection
// Every frame received is recorded in Received(), with its raw bytes.
//
// Scriptable faults: WrongMagic (answers carry another magic number), DropAppListAfter (the app-list
// answer announces every app, sends that many whole, then half of the next item, then drops the
// link), AnswerDelayMs (each answer waits that long), ChunkSize/ChunkDelayMs (answers are written in
// pieces, so the client reads them cut anywhere). SendRaw, SendBye and DropClient act at once.
//
// One client at a time: a new connection replaces the previous one.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>

namespace fakecompanion {

inline constexpr uint32_t Magic = 0x61836183;

struct TApp {
  int32_t AppFlag = 0;        // 0 user app, 1 system app
  QString AppName;
  QString AppDir;
  int64_t AppSize = 0;
  QString PackageName;
  QString VersionName;
  int32_t VersionCode = 0;
  QByteArray Icon;            // the item's file part; empty: none
};

// The phone's facts under the element names the companion app uses.
struct TDeviceInfo {
  QString Tyte = QStringLiteral("Fake Phone X1");  // the model ("Tyte" as the app spells it)
  QString CPU = QStringLiteral("ARMv7 Processor rev 0 (v7l)");
  int64_t RAM = 1073741824;
  QString Resolution = QStringLiteral("720*1280");
  QString System = QStringLiteral("4.0.4");
  QString DeviceID = QStringLiteral("861234567890123");
  int64_t ROMTotal = 8589934592;
  int64_t ROMUsed = 3221225472;
  QString SDCrad = QStringLiteral("sdcard");      // "SDCrad" as the app spells it
};

struct TReceivedFrame {
  uint32_t Magic = 0;
  uint8_t Reserved = 0;
  uint8_t Action = 0;
  bool HasCount = false;      // false for a 6-byte header
  uint32_t Count = 0;
  QList<QByteArray> Xml;
  QList<QByteArray> Files;
  QByteArray Raw;             // the frame's bytes as received
};

// Frame and payload builders, usable on their own to script raw answers.
QByteArray EncodeAnswer(uint8_t Action, const QList<QByteArray>& Xml, const QList<QByteArray>& Files,
                        uint32_t FrameMagic = Magic);
QByteArray DeviceInfoXml(const TDeviceInfo& Info);
QByteArray AppXml(const TApp& App);
QByteArray SetResultXml(const QString& FileExist, const QString& Item);
// A sample app list: Count apps with icons of varied sizes (up to MaxIconSize bytes), every third a
// system app, names with Chinese text.
QList<TApp> SampleApps(int Count, int MaxIconSize = 4096);

class TFakeCompanion : public QObject {
  Q_OBJECT

 public:
  explicit TFakeCompanion(QObject* Parent = nullptr);
  ~TFakeCompanion() override;

  // Listens on 127.0.0.1 at an ephemeral port; false when it cannot.
  bool Listen();
  quint16 Port() const { return m_Server.serverPort(); }
  bool HasClient() const;

  // The script; may be changed at any time, takes effect with the next answer.
  TDeviceInfo DeviceInfo;
  QList<TApp> Apps;
  QString RingFileExist = QStringLiteral("1");
  QString WallpaperFileExist = QStringLiteral("1");
  bool AnswerHello = true;
  bool WrongMagic = false;
  int DropAppListAfter = -1;
  int AnswerDelayMs = 0;
  int ChunkSize = 0;          // 0: each answer in one write
  int ChunkDelayMs = 0;

  const QList<TReceivedFrame>& Received() const { return m_Received; }
  // How many frames with this action were received.
  int CountReceived(uint8_t Action) const;

  void SendRaw(const QByteArray& Bytes);
  void SendBye();
  void DropClient();

 signals:
  void ClientConnected();
  void ClientDisconnected();
  void FrameReceived(const fakecompanion::TReceivedFrame& Frame);

 private:
  void OnNewConnection();
  void OnReadyRead();
  bool TakeFrame();
  void Answer(const TReceivedFrame& Request);
  void Write(const QByteArray& Bytes, bool DropAfter);
  void Pump();

  struct TOutgoing {
    QByteArray Bytes;
    qsizetype Sent = 0;
    bool DropAfter = false;
  };

  QTcpServer m_Server;
  QPointer<QTcpSocket> m_Client;
  QByteArray m_Input;
  QList<TReceivedFrame> m_Received;
  QList<TOutgoing> m_Outbox;
  bool m_PumpScheduled = false;
};

}  // namespace fakecompanion
