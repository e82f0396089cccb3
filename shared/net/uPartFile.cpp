#include "uPartFile.h"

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

}  // namespace qz
