#pragma once
// Frames of the phone link between the phone manager and the companion app.
//
// Wire format, every multi-byte field unsigned 32-bit big-endian:
//   frame  = TPackageHeader (10 bytes: Magic 0x61836183, Reserved 0, Action, Count) + Count items
//   item   = TPackageDataHeader (8 bytes: XmlLength, FileLength) + XmlLength bytes + FileLength bytes
// The phone manager writes only the first 6 header bytes of a frame without items; every frame the
// phone sends carries all 10, Count 0 included.
//
// TFrameParser turns received bytes, cut anywhere, into items, and each byte reaches what a handler keeps
// with one copy: an item that lies whole in the bytes of one Feed is handed over where the caller holds
// them, and the handler copies what it keeps (Take copies the view); an item that comes in pieces is
// copied, piece by piece, straight into the XML and file buffers it will be kept in, each allocated once
// at the size its data header gives, and the handler takes those buffers over (Take moves them). A
// header cut short is gathered in a fixed array.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace phonemanager {

Q_DECLARE_LOGGING_CATEGORY(lcPhoneLink)

// Action codes; 4 and 5 are not used.
enum TPhoneAction : uint8_t {
  paBye = 0,
  paHello = 1,
  paDeviceInfo = 2,
  paAppList = 3,
  paSetRing = 6,
  paSetWallpaper = 7,
  paSkin = 101,
};

inline constexpr uint32_t PackageMagic = 0x61836183;
inline constexpr size_t PackageHeaderSize = 10;
inline constexpr size_t ShortPackageHeaderSize = 6;
inline constexpr size_t PackageDataHeaderSize = 8;

// Fields in host order.
struct TPackageHeader {
  uint32_t Magic = 0;
  uint8_t Reserved = 0;
  uint8_t Action = 0;
  uint32_t Count = 0;
};

struct TPackageDataHeader {
  uint32_t XmlLength = 0;
  uint32_t FileLength = 0;
};

class TFrameParser;

// One received item, valid only during the handler's call. Xml() and File() are null views when their
// length is 0. A handler keeps a part with TakeXml/TakeFile: the buffer it was put together in when the
// item came in pieces (no copy), else a copy of the received bytes; the part reads as null afterwards.
class TPackageItem {
 public:
  QByteArrayView Xml() const { return m_XmlView; }
  QByteArrayView File() const { return m_FileView; }
  QByteArray TakeXml() { return Take(m_XmlView, m_Xml); }
  QByteArray TakeFile() { return Take(m_FileView, m_File); }

 private:
  friend class TFrameParser;
  static QByteArray Take(QByteArrayView& View, QByteArray& Owned);

  QByteArrayView m_XmlView;
  QByteArrayView m_FileView;
  QByteArray m_Xml;   // the assembled parts of an item that came in pieces; null for one that lay whole
  QByteArray m_File;
};

// A frame with Count 0 is delivered once with Index 0, a zero data header and an item without parts.
using TPackageData = std::function<void(const TPackageHeader& Header, const TPackageDataHeader& DataHeader,
                                        int32_t Index, TPackageItem& Item)>;

// Thrown when a frame cannot be encoded (FileStreams neither empty nor as long as XmlStreams, or an
// entry too long for its 32-bit length).
class EFrameError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One frame as the phone manager sends it: item i is XmlStreams[i] with FileStreams[i]; FileStreams is
// empty or as long as XmlStreams; an empty entry counts as absent. Without items only the 6-byte header.
QByteArray EncodeFrame(uint8_t Action, const QList<QByteArray>& XmlStreams = {},
                       const QList<QByteArray>& FileStreams = {});

class TFrameParser {
 public:
  // An item whose XML and file together are longer than this is never buffered: Feed reports
  // ItemTooLong and the caller drops the link.
  static constexpr uint64_t MaxItemLength = 64ull * 1024 * 1024;

  enum class TFeedResult { Ok, ItemTooLong };

  TPackageData OnPackageData;
  // The last item of an app-list answer was delivered; also after an answer without items, and when the
  // link ends (EndOfLink) in the middle of one.
  std::function<void()> OnGetAppListEnd;

  // Appends Size bytes and delivers every item that is complete. May be called from inside a handler:
  // those bytes are then taken up once the handler has returned. After ItemTooLong every byte is
  // ignored until Reset or EndOfLink.
  TFeedResult Feed(const char* Data, size_t Size);

  // Forgets every byte received so far and awaits a frame header. Safe inside a handler: nothing more of
  // the bytes received before the call is delivered.
  void Reset();
  // The link has ended: fires OnGetAppListEnd when an app-list answer was cut short, then Reset.
  void EndOfLink();

  // The header of the frame being received (all zero between frames) and the number of its items
  // delivered so far (-1 while a frame header is awaited).
  const TPackageHeader& Header() const { return m_Header; }
  int32_t ItemIndex() const { return m_ItemIndex; }
  // Bytes received and not yet consumed.
  size_t Buffered() const {
    return m_HeadFill + (m_InItem ? PackageDataHeaderSize + m_BodyFill : 0) + m_Deferred.size();
  }

 private:
  // Parses the caller's bytes where they lie; stops at their end, at a refused item, or when a handler
  // resets the parser.
  void Parse(const char* Data, size_t Size);
  // The next Size header bytes: in place when they all lie ahead, else gathered in m_Head. Null while
  // they are incomplete.
  const char* TakeHead(size_t Size);
  void Consume(size_t Size) {
    m_Data += Size;
    m_Left -= Size;
  }
  void EndFrame();
  bool DiscardIfReset();

  const char* m_Data = nullptr;     // the caller's bytes not yet parsed, during Feed
  size_t m_Left = 0;
  char m_Head[PackageHeaderSize] = {};  // a frame or data header received in pieces
  size_t m_HeadFill = 0;
  bool m_InItem = false;            // m_DataHeader is read; the item's XML and file bytes are awaited
  TPackageDataHeader m_DataHeader;
  TPackageItem m_Body;              // the item's XML and file buffers, when it comes in pieces
  size_t m_BodyFill = 0;
  std::vector<char> m_Deferred;     // bytes fed from inside a handler
  TPackageHeader m_Header;
  int32_t m_ItemIndex = -1;
  bool m_Parsing = false;
  bool m_ResetPending = false;      // Reset from inside a handler: the bytes being parsed are dropped
  bool m_Failed = false;
  bool m_MagicWarned = false;
};

}  // namespace phonemanager
