#include "QzZipForge.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "TextUtils.h"
#include "uZipArchive.h"

namespace fs = std::filesystem;

namespace qz {

namespace {

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*" || mask == "*" || mask.empty()) return true;
  std::string own = name.substr(name.find_last_of('/') + 1);
  return fnmatch(mask.c_str(), own.c_str(), 0) == 0;
}

// Writes one entry to target without following a link that might stand there. Stops before the entry
// passes entryLimit bytes or all entries together pass totalLimit; a target left incomplete is removed.
bool WriteEntry(const TZipArchive& archive, uint64_t index, const fs::path& target, uint64_t entryLimit,
                uint64_t totalLimit, uint64_t& done, uint64_t total, std::atomic<double>& progress) {
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint64_t written = 0;
  bool ok = archive.ReadChunks(index, [&](const char* data, size_t n) {
    if (n > entryLimit - written || n > totalLimit - done) return false;
    for (size_t off = 0; off < n;) {
      ssize_t w = write(fd, data + off, n - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      off += static_cast<size_t>(w);
    }
    written += n;
    done += n;
    if (total > 0) progress.store(100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total));
    return true;
  });
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(target.c_str());
  return ok;
}

// The declared sizes within the limits; the sum of them (for the progress) in total.
bool DeclaredWithinLimits(const TZipArchive& archive, const TZipLimits& limits, uint64_t& total) {
  const uint64_t count = archive.Count();
  if (count > limits.MaxEntries) return false;
  total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t size = archive.Size(i).value_or(0);
    if (size > limits.MaxEntrySize || size > limits.MaxTotalSize - total) return false;
    total += size;
  }
  return true;
}

}  // namespace

std::optional<fs::path> SafeEntryPath(const std::string& entryName) {
  std::string name = entryName;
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

bool TQzZipForge::Extract(const std::string& archivePath, const fs::path& destFolder, const std::string& mask,
                          const TZipLimits& limits) {
  m_State = stUnpacking;
  m_Progress = 0.0;
  bool ok = false;
  try {
    TZipArchive archive;
    ok = archive.Open(archivePath);
    const uint64_t count = archive.Count();
    uint64_t total = 0;
    if (ok) ok = DeclaredWithinLimits(archive, limits, total);
    uint64_t done = 0;
    std::error_code ec;
    if (ok) fs::create_directories(destFolder, ec);
    if (ec) ok = false;
    for (uint64_t i = 0; ok && i < count; ++i) {
      std::string name = archive.EntryName(i);
      std::optional<fs::path> relative = SafeEntryPath(name);
      if (!relative || archive.IsSymlink(i)) continue;
      fs::path target = destFolder / *relative;
      if (name.back() == '/' || name.back() == '\\') {
        fs::create_directories(target, ec);
        if (ec) ok = false;
        continue;
      }
      if (!MatchesMask(relative->generic_string(), mask)) continue;
      fs::create_directories(target.parent_path(), ec);
      // No entry may hold more than it declares: the declared sizes are what the limits were checked on.
      const uint64_t entryLimit = std::min(archive.Size(i).value_or(limits.MaxEntrySize), limits.MaxEntrySize);
      if (ec || !WriteEntry(archive, i, target, entryLimit, limits.MaxTotalSize, done, total, m_Progress)) ok = false;
    }
  } catch (...) {
    ok = false;
  }
  if (ok) m_Progress = 100.0;
  m_State = ok ? stDone : stFailed;
  return ok;
}

}  // namespace qz
