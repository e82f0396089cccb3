#include "uPhoneFrames.h"

#include <limits>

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

TFrameParser::TFeedResult TFrameParser::Feed(const char* Data, size_t Size) {
  if (m_Failed) return TFeedResult::ItemTooLong;
  if (m_Parsing) {
    // A handler's pointers still point at the bytes being parsed: keep these aside until it returns.
    m_Deferred.insert(m_Deferred.end(), Data, Data + Size);
    return TFeedResult::Ok;
  }
  if (m_Read == m_Buffer.size()) {
    // Nothing buffered: parse the caller's bytes where they are and keep only an incomplete tail.
    m_Buffer.clear();
    m_Read = 0;
    m_Span = Data;
    m_SpanSize = Size;
    m_SpanRead = 0;
    Parse();
    if (m_Failed)
      m_Span = nullptr;
    else
      LeaveSpan();
  } else {
    // Compact only when the consumed part is at least as long as the rest, so every byte is moved a
    // bounded number of times.
    if (m_Read > 0 && m_Read >= m_Buffer.size() - m_Read) {
      m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Read));
      m_Read = 0;
    }
    m_Buffer.insert(m_Buffer.end(), Data, Data + Size);
    Parse();
  }
  return m_Failed ? TFeedResult::ItemTooLong : TFeedResult::Ok;
}

void TFrameParser::LeaveSpan() {
  if (!m_Span) return;
  m_Buffer.insert(m_Buffer.end(), m_Span + m_SpanRead, m_Span + m_SpanSize);
  m_Span = nullptr;
}

void TFrameParser::Parse() {
  m_Parsing = true;
  while (!m_Failed) {
    if (!m_Deferred.empty()) {
      LeaveSpan();
      m_Buffer.insert(m_Buffer.end(), m_Deferred.begin(), m_Deferred.end());
      m_Deferred.clear();
    }
    const size_t available = Available();
    const char* front = Front();

    if (m_ItemIndex == -1) {
      if (available < PackageHeaderSize) break;
      m_Header.Magic = ReadBE32(front);
      m_Header.Reserved = static_cast<uint8_t>(front[4]);
      m_Header.Action = static_cast<uint8_t>(front[5]);
      m_Header.Count = ReadBE32(front + 6);
      Consume(PackageHeaderSize);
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
      if (OnPackageData) OnPackageData(header, TPackageDataHeader{}, 0, nullptr, nullptr);
      if (DiscardIfReset()) continue;
      EndFrame();
      DiscardIfReset();
      continue;
    }

    if (available < PackageDataHeaderSize) break;
    TPackageDataHeader dataHeader;
    dataHeader.XmlLength = ReadBE32(front);
    dataHeader.FileLength = ReadBE32(front + 4);
    const uint64_t body = uint64_t{dataHeader.XmlLength} + dataHeader.FileLength;
    if (body > MaxItemLength) {
      qCWarning(lcPhoneLink, "item of %llu bytes (action %u) exceeds the bound of %llu bytes",
                static_cast<unsigned long long>(body), unsigned{m_Header.Action},
                static_cast<unsigned long long>(MaxItemLength));
      m_Failed = true;
      break;
    }
    if (available < PackageDataHeaderSize + body) break;

    ++m_ItemIndex;
    Consume(PackageDataHeaderSize);
    const char* xml = dataHeader.XmlLength ? Front() : nullptr;
    const char* file = dataHeader.FileLength ? Front() + dataHeader.XmlLength : nullptr;
    const TPackageHeader header = m_Header;
    if (OnPackageData) OnPackageData(header, dataHeader, m_ItemIndex, xml, file);
    if (DiscardIfReset()) continue;
    Consume(body);
    if (static_cast<uint32_t>(m_ItemIndex) == m_Header.Count) {
      EndFrame();
      DiscardIfReset();
    }
  }
  if (m_Failed) m_Deferred.clear();
  m_Parsing = false;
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
  m_Span = nullptr;
  m_Buffer.clear();
  m_Read = 0;
  return true;
}

void TFrameParser::Reset() {
  m_Header = TPackageHeader{};
  m_ItemIndex = -1;
  m_Failed = false;
  m_MagicWarned = false;
  m_Deferred.clear();
  if (m_Parsing) {
    m_ResetPending = true;
  } else {
    std::vector<char>().swap(m_Buffer);  // an item of up to 64 MiB may have grown it
    m_Read = 0;
  }
}

void TFrameParser::EndOfLink() {
  const bool cutAppList = m_ItemIndex >= 0 && m_Header.Action == paAppList;
  Reset();
  if (cutAppList && OnGetAppListEnd) OnGetAppListEnd();
}

}  // namespace phonemanager
