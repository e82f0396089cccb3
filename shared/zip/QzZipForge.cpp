#include "QzZipForge.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "TextUtils.h"
#include "uZipArchive.h"

namespace fs = std::filesystem;

namespace qz {

namespace {

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  if (Mask == "*.*" || Mask == "*" || Mask.empty()) return true;
  std::string own = Name.substr(Name.find_last_of('/') + 1);
  return fnmatch(Mask.c_str(), own.c_str(), 0) == 0;
}

// Writes one entry to target without following a link that might stand there. Stops before the entry
// passes EntryLimit bytes or all entries together pass TotalLimit; a target left incomplete is removed.
bool WriteEntry(const TZipArchive& Archive, uint64_t Index, const fs::path& Target, uint64_t EntryLimit,
                uint64_t TotalLimit, uint64_t& Done, uint64_t Total, std::atomic<double>& Progress) {
  int fd = open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint64_t written = 0;
  bool ok = Archive.ReadChunks(Index, [&](const char* Data, size_t N) {
    if (N > EntryLimit - written || N > TotalLimit - Done) return false;
    for (size_t off = 0; off < N;) {
      ssize_t w = write(fd, Data + off, N - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      off += static_cast<size_t>(w);
    }
    written += N;
    Done += N;
    if (Total > 0) Progress.store(100.0 * static_cast<double>(std::min(Done, Total)) / static_cast<double>(Total));
    return true;
  });
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(Target.c_str());
  return ok;
}

// The declared sizes within the limits; the sum of them (for the progress) in total.
bool DeclaredWithinLimits(const TZipArchive& Archive, const TZipLimits& Limits, uint64_t& Total) {
  const uint64_t count = Archive.Count();
  if (count > Limits.MaxEntries) return false;
  Total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t size = Archive.Size(i).value_or(0);
    if (size > Limits.MaxEntrySize || size > Limits.MaxTotalSize - Total) return false;
    Total += size;
  }
  return true;
}

// Whether Bytes, with KeepFree left over, fit into the space this user may fill on Folder's file system.
bool FitsFreeSpace(const fs::path& Folder, uint64_t Bytes, uint64_t KeepFree) {
  struct statvfs vfs {};
  if (statvfs(Folder.c_str(), &vfs) != 0) return false;
  const uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return KeepFree <= free && Bytes <= free - KeepFree;
}

}  // namespace

std::optional<fs::path> SafeEntryPath(const std::string& EntryName) {
  std::string name = EntryName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive path
  fs::path out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string segment = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") out /= segment;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool TQzZipForge::Extract(const std::string& ArchivePath, const fs::path& DestFolder, const std::string& Mask,
                          const TZipLimits& Limits) {
  m_State = stUnpacking;
  m_Progress = 0.0;
  bool ok = false;
  try {
    TZipArchive archive;
    ok = archive.Open(ArchivePath);
    const uint64_t count = archive.Count();
    uint64_t total = 0;
    if (ok) ok = DeclaredWithinLimits(archive, Limits, total);
    uint64_t done = 0;
    std::error_code ec;
    if (ok) fs::create_directories(DestFolder, ec);
    if (ec) ok = false;
    if (ok) ok = FitsFreeSpace(DestFolder, total, Limits.KeepFree);
    for (uint64_t i = 0; ok && i < count; ++i) {
      std::string name = archive.EntryName(i);
      std::optional<fs::path> relative = SafeEntryPath(name);
      if (!relative || archive.IsSymlink(i)) continue;
      fs::path target = DestFolder / *relative;
      if (name.back() == '/' || name.back() == '\\') {
        fs::create_directories(target, ec);
        if (ec) ok = false;
        continue;
      }
      if (!MatchesMask(relative->generic_string(), Mask)) continue;
      fs::create_directories(target.parent_path(), ec);
      // No entry may hold more than it declares: the declared sizes are what the limits were checked on.
      const uint64_t entryLimit = std::min(archive.Size(i).value_or(Limits.MaxEntrySize), Limits.MaxEntrySize);
      if (ec || !WriteEntry(archive, i, target, entryLimit, Limits.MaxTotalSize, done, total, m_Progress)) ok = false;
    }
  } catch (...) {
    ok = false;
  }
  if (ok) m_Progress = 100.0;
  m_State = ok ? stDone : stFailed;
  return ok;
}

}  // namespace qz
