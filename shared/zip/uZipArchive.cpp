#include "uZipArchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <vector>

#include "TextUtils.h"

namespace qz {

namespace {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size()) {
    const auto c = static_cast<unsigned char>(Text[i]);
    size_t extra;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (Text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(Text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

TZipArchive::~TZipArchive() {
  if (m_Archive) zip_discard(m_Archive);
}

bool TZipArchive::Open(const std::string& Path) {
  if (m_Archive) {
    zip_discard(m_Archive);
    m_Archive = nullptr;
  }
  int error = 0;
  m_Archive = zip_open(Path.c_str(), ZIP_RDONLY, &error);
  return m_Archive != nullptr;
}

uint64_t TZipArchive::Count() const {
  if (!m_Archive) return 0;
  zip_int64_t n = zip_get_num_entries(m_Archive, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::string TZipArchive::EntryName(uint64_t Index) const {
  if (!m_Archive) return {};
  const char* raw = zip_get_name(m_Archive, Index, ZIP_FL_ENC_RAW);
  if (!raw) return {};
  // The strict reading converts from CP437 unless the entry carries the UTF-8 flag; where it differs
  // from the raw bytes, the name is an unflagged non-ASCII one. Linux's zip writes such names in UTF-8
  // without the flag; a name that is not valid UTF-8 is one the original platform wrote in GBK.
  const char* strict = zip_get_name(m_Archive, Index, ZIP_FL_ENC_STRICT);
  if (strict && std::strcmp(raw, strict) != 0 && !IsUtf8(raw)) return GbkToUtf8(raw);
  return raw;
}

std::optional<uint64_t> TZipArchive::Find(std::string_view Name) const {
  const uint64_t n = Count();
  for (uint64_t i = 0; i < n; ++i) {
    if (SameTextAscii(EntryName(i), Name)) return i;
  }
  return std::nullopt;
}

std::optional<uint64_t> TZipArchive::Size(uint64_t Index) const {
  if (!m_Archive) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(m_Archive, Index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return st.size;
}

bool TZipArchive::Read(uint64_t Index, void* Buffer, uint64_t Size) const {
  auto* out = static_cast<char*>(Buffer);
  uint64_t done = 0;
  // Reading to the end lets libzip verify the checksum; an entry longer than declared is refused.
  bool ok = ReadChunks(Index, [&](const char* Data, size_t N) {
    if (N > Size - done) return false;
    std::memcpy(out + done, Data, N);
    done += N;
    return true;
  });
  return ok && done == Size;
}

bool TZipArchive::ReadChunks(uint64_t Index, const std::function<bool(const char*, size_t)>& Sink) const {
  if (!m_Archive) return false;
  zip_file_t* file = zip_fopen_index(m_Archive, Index, 0);
  if (!file) return false;
  std::vector<char> buf(64 * 1024);
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(file, buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!Sink(buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  zip_fclose(file);
  return ok;
}

bool TZipArchive::IsSymlink(uint64_t Index) const {
  if (!m_Archive) return false;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(m_Archive, Index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

}  // namespace qz
