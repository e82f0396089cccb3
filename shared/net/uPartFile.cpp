#include "uPartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace qz {

std::vector<TPartRange> CutIntoParts(int64_t Size, int64_t Count, int64_t OnePartUpTo) {
  std::vector<TPartRange> parts;
  if (Count < 1 || Size <= OnePartUpTo || Count >= Size) {
    parts.push_back({0, Size - 1});
    return parts;
  }
  const int64_t partSize = Size / Count;
  int64_t start = 0;
  for (int64_t k = 1; k <= Count; ++k) {
    const int64_t end = k == Count ? Size - 1 : start + partSize - 1;
    parts.push_back({start, end});
    start = end + 1;
  }
  return parts;
}

uint64_t RoomFor(uint64_t Size, uint64_t Length, uint64_t Held) {
  return std::min(Size, Held >= Length ? 0 : Length - Held);
}

std::optional<THeldExtent> CheckHeldParts(const std::vector<THeldPart>& Parts) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  THeldExtent extent;
  for (const THeldPart& p : Parts) {
    if (p.Start != extent.Size || p.End < p.Start || p.End >= kMax) return std::nullopt;
    if (p.Held > p.End - p.Start + 1) return std::nullopt;
    if (p.Held > 0) extent.Reached = p.Start + p.Held;
    extent.Size = p.End + 1;
  }
  return extent;
}

namespace {

// Takes Fd when it is this user's plain file with one name; closes it and gives -1 otherwise.
int KeepOwnPlainFile(int Fd) {
  struct stat info {};
  if (Fd < 0) return -1;
  if (::fstat(Fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1)
    return Fd;
  ::close(Fd);
  return -1;
}

}  // namespace

int CreateDataFile(const char* Name, int64_t Size) {
  if (Size < 0) return -1;
  if (::unlink(Name) != 0 && errno != ENOENT) return -1;
  const int fd = KeepOwnPlainFile(::open(Name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(Size)) != 0) {
    // A file of the wrong size must not be taken for a resumable one later.
    const int error = errno;
    ::unlink(Name);
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int OpenDataFile(const char* Name) { return KeepOwnPlainFile(::open(Name, O_RDWR | O_NOFOLLOW | O_CLOEXEC)); }

bool WriteAt(int Fd, const char* Data, size_t Size, int64_t Offset) {
  if (Fd < 0 || Offset < 0) return false;
  while (Size > 0) {
    const ssize_t written = ::pwrite(Fd, Data, Size, static_cast<off_t>(Offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    Data += written;
    Size -= static_cast<size_t>(written);
    Offset += written;
  }
  return true;
}

TWriteBehind::TWriteBehind(int64_t BlockBytes, size_t BlocksKept)
    : m_BlockBytes(std::max<int64_t>(BlockBytes, 1)), m_BlocksKept(BlocksKept) {}

void TWriteBehind::Reset(int64_t FileSize) {
  m_FileSize = std::max<int64_t>(FileSize, 0);
  m_Filling.clear();
  m_Kept.clear();
  m_WholeBlocks = 0;
}

int64_t TWriteBehind::BlockLength(int64_t Block) const {
  const int64_t start = Block * m_BlockBytes;
  if (m_FileSize > start && m_FileSize - start < m_BlockBytes) return m_FileSize - start;
  return m_BlockBytes;
}

bool TWriteBehind::Write(int Fd, const char* Data, size_t Size, int64_t Offset) {
  if (!WriteAt(Fd, Data, Size, Offset)) return false;
  if (Size <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - Offset))
    Written(Fd, Offset, static_cast<int64_t>(Size));
  return true;
}

void TWriteBehind::Written(int Fd, int64_t Offset, int64_t Size) {
  // On dirty pages this only starts their write-out; the second call, blocks later, drops them.
  const auto release = [this, Fd](int64_t Block) {
    ::posix_fadvise(Fd, static_cast<off_t>(Block * m_BlockBytes), static_cast<off_t>(BlockLength(Block)),
                    POSIX_FADV_DONTNEED);
  };
  while (Size > 0) {
    const int64_t block = Offset / m_BlockBytes;
    const int64_t take = std::min(Size, m_BlockBytes - Offset % m_BlockBytes);
    Offset += take;
    Size -= take;
    int64_t& filled = m_Filling[block];
    filled += take;
    // A part asked again from its start writes some bytes twice: the block counts as whole no later.
    if (filled < BlockLength(block)) continue;
    m_Filling.erase(block);
    ++m_WholeBlocks;
    release(block);
    m_Kept.push_back(block);
    if (m_Kept.size() > m_BlocksKept) {
      release(m_Kept.front());
      m_Kept.pop_front();
    }
  }
}

}  // namespace qz
