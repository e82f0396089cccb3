#include "uPhoneFrames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace phonemanager {

Q_LOGGING_CATEGORY(lcPhoneLink, "qz.phonemanager.phonelink")

namespace {

uint32_t ReadBE32(const char* Data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(Data);
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

void AppendBE32(QByteArray& Out, uint32_t Value) {
  const char bytes[4] = {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16),
                         static_cast<char>(Value >> 8), static_cast<char>(Value)};
  Out.append(bytes, 4);
}

uint32_t Length32(qsizetype Size) {
  if (static_cast<uint64_t>(Size) > std::numeric_limits<uint32_t>::max())
    throw EFrameError("phone link item longer than a 32-bit length");
  return static_cast<uint32_t>(Size);
}

}  // namespace

QByteArray EncodeFrame(uint8_t Action, const QList<QByteArray>& XmlStreams, const QList<QByteArray>& FileStreams) {
  if (!FileStreams.isEmpty() && FileStreams.size() != XmlStreams.size())
    throw EFrameError("FileStreams must be empty or as long as XmlStreams");
  const uint32_t count = Length32(XmlStreams.size());

  qsizetype total = PackageHeaderSize;
  for (qsizetype i = 0; i < XmlStreams.size(); ++i)
    total += PackageDataHeaderSize + XmlStreams[i].size() + (FileStreams.isEmpty() ? 0 : FileStreams[i].size());
  QByteArray frame;
  frame.reserve(total);
  AppendBE32(frame, PackageMagic);
  frame.append('\0');
  frame.append(static_cast<char>(Action));
  if (count > 0) AppendBE32(frame, count);
  for (qsizetype i = 0; i < XmlStreams.size(); ++i) {
    const QByteArray& xml = XmlStreams[i];
    const QByteArray file = FileStreams.isEmpty() ? QByteArray() : FileStreams[i];
    AppendBE32(frame, Length32(xml.size()));
    AppendBE32(frame, Length32(file.size()));
    frame.append(xml);
    frame.append(file);
  }
  return frame;
}

QByteArray TPackageItem::Take(QByteArrayView& View, QByteArray& Owned) {
  QByteArray kept = Owned.isNull() ? View.toByteArray() : std::move(Owned);
  View = QByteArrayView();
  Owned = QByteArray();
  return kept;
}

TFrameParser::TFeedResult TFrameParser::Feed(const char* Data, size_t Size) {
  if (m_Failed) return TFeedResult::ItemTooLong;
  if (m_Parsing) {
    // A handler's pointers still point at the bytes being parsed: keep these aside until it returns.
    m_Deferred.insert(m_Deferred.end(), Data, Data + Size);
    return TFeedResult::Ok;
  }
  m_Parsing = true;
  Parse(Data, Size);
  // Bytes that handlers fed come after the caller's, in the order they were fed.
  while (!m_Failed && !m_Deferred.empty()) {
    std::vector<char> deferred;
    deferred.swap(m_Deferred);
    Parse(deferred.data(), deferred.size());
  }
  if (m_Failed) std::vector<char>().swap(m_Deferred);
  m_Parsing = false;
  return m_Failed ? TFeedResult::ItemTooLong : TFeedResult::Ok;
}

const char* TFrameParser::TakeHead(size_t Size) {
  if (m_HeadFill == 0 && m_Left >= Size) {
    const char* head = m_Data;
    Consume(Size);
    return head;
  }
  const size_t take = std::min(Size - m_HeadFill, m_Left);
  if (take > 0) std::memcpy(m_Head + m_HeadFill, m_Data, take);
  m_HeadFill += take;
  Consume(take);
  if (m_HeadFill < Size) return nullptr;
  m_HeadFill = 0;
  return m_Head;
}

void TFrameParser::Parse(const char* Data, size_t Size) {
  m_Data = Data;
  m_Left = Size;
  while (!m_Failed) {
    if (m_ItemIndex == -1) {
      const char* head = TakeHead(PackageHeaderSize);
      if (!head) break;
      m_Header.Magic = ReadBE32(head);
      m_Header.Reserved = static_cast<uint8_t>(head[4]);
      m_Header.Action = static_cast<uint8_t>(head[5]);
      m_Header.Count = ReadBE32(head + 6);
      m_ItemIndex = 0;
      if (m_Header.Magic != PackageMagic && !m_MagicWarned) {
        // Processed like any other frame; said once per link so that a garbled stream does not flood.
        qCWarning(lcPhoneLink, "frame with wrong magic number 0x%08x (action %u)", m_Header.Magic,
                  unsigned{m_Header.Action});
        m_MagicWarned = true;
      }
      continue;
    }

    if (m_Header.Count == 0) {
      const TPackageHeader header = m_Header;
      TPackageItem none;
      if (OnPackageData) OnPackageData(header, TPackageDataHeader{}, 0, none);
      if (DiscardIfReset()) break;
      EndFrame();
      if (DiscardIfReset()) break;
      continue;
    }

    if (!m_InItem) {
      const char* head = TakeHead(PackageDataHeaderSize);
      if (!head) break;
      m_DataHeader.XmlLength = ReadBE32(head);
      m_DataHeader.FileLength = ReadBE32(head + 4);
      const uint64_t length = uint64_t{m_DataHeader.XmlLength} + m_DataHeader.FileLength;
      if (length > MaxItemLength) {
        qCWarning(lcPhoneLink, "item of %llu bytes (action %u) exceeds the bound of %llu bytes",
                  static_cast<unsigned long long>(length), unsigned{m_Header.Action},
                  static_cast<unsigned long long>(MaxItemLength));
        m_Failed = true;
        break;
      }
      m_InItem = true;
      m_BodyFill = 0;
    }

    // Within MaxItemLength (checked above), so it fits in memory and in size_t.
    const size_t xmlLength = m_DataHeader.XmlLength;
    const size_t fileLength = m_DataHeader.FileLength;
    const size_t body = xmlLength + fileLength;
    // Held here, not in m_Body, while the handler runs: a Reset inside it must not free what it reads.
    TPackageItem item;
    const bool pieced = m_BodyFill > 0 || m_Left < body;
    if (pieced) {
      if (m_Left == 0) break;
      if (m_BodyFill == 0) {
        if (xmlLength) m_Body.m_Xml = QByteArray(static_cast<qsizetype>(xmlLength), Qt::Uninitialized);
        if (fileLength) m_Body.m_File = QByteArray(static_cast<qsizetype>(fileLength), Qt::Uninitialized);
      }
      const size_t take = std::min(body - m_BodyFill, m_Left);
      const size_t toXml = m_BodyFill < xmlLength ? std::min(take, xmlLength - m_BodyFill) : 0;
      if (toXml) std::memcpy(m_Body.m_Xml.data() + m_BodyFill, m_Data, toXml);
      if (take > toXml) std::memcpy(m_Body.m_File.data() + (m_BodyFill + toXml - xmlLength), m_Data + toXml, take - toXml);
      m_BodyFill += take;
      Consume(take);
      if (m_BodyFill < body) break;
      item.m_Xml = std::exchange(m_Body.m_Xml, QByteArray());
      item.m_File = std::exchange(m_Body.m_File, QByteArray());
      if (xmlLength) item.m_XmlView = QByteArrayView(item.m_Xml.constData(), item.m_Xml.size());
      if (fileLength) item.m_FileView = QByteArrayView(item.m_File.constData(), item.m_File.size());
    } else {
      if (xmlLength) item.m_XmlView = QByteArrayView(m_Data, static_cast<qsizetype>(xmlLength));
      if (fileLength) item.m_FileView = QByteArrayView(m_Data + xmlLength, static_cast<qsizetype>(fileLength));
    }

    m_InItem = false;
    ++m_ItemIndex;
    const TPackageHeader header = m_Header;
    const TPackageDataHeader dataHeader = m_DataHeader;
    if (OnPackageData) OnPackageData(header, dataHeader, m_ItemIndex, item);
    if (DiscardIfReset()) break;
    if (!pieced) Consume(body);
    if (static_cast<uint32_t>(m_ItemIndex) == m_Header.Count) {
      EndFrame();
      if (DiscardIfReset()) break;
    }
  }
  m_Data = nullptr;
  m_Left = 0;
}

void TFrameParser::EndFrame() {
  const bool appList = m_Header.Action == paAppList;
  m_Header = TPackageHeader{};
  m_ItemIndex = -1;
  if (appList && OnGetAppListEnd) OnGetAppListEnd();
}

bool TFrameParser::DiscardIfReset() {
  if (!m_ResetPending) return false;
  m_ResetPending = false;
  m_Left = 0;
  return true;
}

void TFrameParser::Reset() {
  m_Header = TPackageHeader{};
  m_ItemIndex = -1;
  m_Failed = false;
  m_MagicWarned = false;
  m_HeadFill = 0;
  m_InItem = false;
  m_DataHeader = TPackageDataHeader{};
  // Never the buffers a handler is reading: those are held by Parse until the handler returns.
  m_Body = TPackageItem();
  m_BodyFill = 0;
  std::vector<char>().swap(m_Deferred);
  if (m_Parsing) m_ResetPending = true;
}

void TFrameParser::EndOfLink() {
  const bool cutAppList = m_ItemIndex >= 0 && m_Header.Action == paAppList;
  Reset();
  if (cutAppList && OnGetAppListEnd) OnGetAppListEnd();
}

}  // namespace phonemanager
