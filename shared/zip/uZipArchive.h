#pragma once
// TZipArchive: a read-only zip archive (libzip underneath).
// Entry names are whole paths from the root; lookups ignore the letter case of A-Z only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace qz {

class TZipArchive {
 public:
  TZipArchive() = default;
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Opens the archive at a UTF-8 path; false when it is missing or not a readable zip archive.
  bool Open(const std::string& Path);

  uint64_t Count() const;

  // The entry's name as UTF-8: taken as UTF-8 when the archive marks it so or when it is valid UTF-8
  // (Linux's zip sets no flag), otherwise decoded as GBK, the code page the original platform wrote in.
  std::string EntryName(uint64_t Index) const;

  // The first entry whose whole name equals name, ignoring ASCII letter case.
  std::optional<uint64_t> Find(std::string_view Name) const;

  // The entry's uncompressed size as the archive declares it.
  std::optional<uint64_t> Size(uint64_t Index) const;

  // Extracts exactly `Size` bytes of the entry into buffer; false on a damaged entry (bad data, wrong
  // checksum) or when the entry does not hold exactly that many bytes. Never writes past `Size`.
  bool Read(uint64_t Index, void* Buffer, uint64_t Size) const;

  // Streams the entry's bytes to sink in chunks; false when the entry is damaged or sink returns false.
  bool ReadChunks(uint64_t Index, const std::function<bool(const char*, size_t)>& Sink) const;

  // True for an entry a Unix zip tool stored as a symbolic link.
  bool IsSymlink(uint64_t Index) const;

 private:
  zip* m_Archive = nullptr;
};

}  // namespace qz
