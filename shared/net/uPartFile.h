#pragma once
// What both multi-part downloaders do with a document's parts: cut it into ranges, keep each part's bytes
// within its range, and write them at their offsets in the data file without letting them pile up in the
// page cache.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qz {

struct TPartRange {
  int64_t Start = 0;
  int64_t End = 0;  // inclusive

  bool operator==(const TPartRange&) const = default;
};

// size bytes cut into count parts of size / count bytes, the last taking the rest. One part from 0 to
// size - 1 when size is at most OnePartUpTo, when there are not more bytes than parts, or when count < 1.
// size > 0.
std::vector<TPartRange> CutIntoParts(int64_t Size, int64_t Count, int64_t OnePartUpTo);

// How many of size received bytes still fit into a part of length bytes that holds held of them; the rest
// lies past the part's end and belongs to the next part (or to nothing).
uint64_t RoomFor(uint64_t Size, uint64_t Length, uint64_t Held);

// A part as a state or resume file records it: its range and the bytes it holds from its start.
struct THeldPart {
  uint64_t Start = 0;
  uint64_t End = 0;  // inclusive
  uint64_t Held = 0;
};

struct THeldExtent {
  uint64_t Size = 0;     // the last part's End + 1; 0 without parts
  uint64_t Reached = 0;  // the end of the held bytes furthest into the document
};

// What parts read back from a file describe, or nothing when they cannot describe one document: they must
// follow each other from byte 0 without gap or overlap, end before the signed 64-bit limit (so the size and
// every offset made from them fit into int64_t), and hold no more than their length. A value read as a
// negative number, taken as unsigned, fails these checks.
std::optional<THeldExtent> CheckHeldParts(const std::vector<THeldPart>& Parts);

// The data file of a download, opened for reading and writing (close-on-exec); -1 when it cannot be, errno
// telling why where a call failed. Only a plain file of this user with no other name is taken: a link is
// never followed, and a hard link to someone else's file would be written through.
// CreateDataFile makes it afresh with Size bytes (zeros): whatever has the name goes first (a link itself,
// never what it points at), then a new file is created exclusively, so nothing planted meanwhile is taken.
int CreateDataFile(const char* Name, int64_t Size);
// OpenDataFile opens the existing one, as a resumed download does.
int OpenDataFile(const char* Name);

// Writes all size bytes at offset into the open file fd (positioned writes, repeated after a signal or a
// short write); false when not all of them reached the file.
bool WriteAt(int Fd, const char* Data, size_t Size, int64_t Offset);

// Keeps a download's bytes from piling up in the page cache. Each block of the data file, once written
// whole, is handed to the kernel's write-out at once and dropped from the cache BlocksKept blocks later,
// when that write-out is done; the next writes then get the pages just given back. Without it, a large
// download takes every page fresh from free memory, and where memory churns (a build beside the download,
// on a virtual machine that hands freed memory back to its host) getting those pages costs several times
// the copy itself. No byte is lost: the kernel keeps pages that are still dirty or being written. Neither
// call waits for the disk.
class TWriteBehind {
 public:
  static constexpr int64_t kBlockBytes = int64_t{8} << 20;
  static constexpr size_t kBlocksKept = 4;

  explicit TWriteBehind(int64_t BlockBytes = kBlockBytes, size_t BlocksKept = kBlocksKept);

  // A data file opened anew: FileSize is its length when known (its last block is whole at its end),
  // otherwise 0. Bytes written before count as never written.
  void Reset(int64_t FileSize);
  // WriteAt into the data file Fd; the bytes count once all of them reached it.
  bool Write(int Fd, const char* Data, size_t Size, int64_t Offset);

  // Blocks written whole so far, and those of them still kept in the cache (oldest first).
  int64_t WholeBlocks() const { return m_WholeBlocks; }
  const std::deque<int64_t>& KeptBlocks() const { return m_Kept; }

 private:
  void Written(int Fd, int64_t Offset, int64_t Size);
  int64_t BlockLength(int64_t Block) const;

  int64_t m_BlockBytes;
  size_t m_BlocksKept;
  int64_t m_FileSize = 0;
  std::unordered_map<int64_t, int64_t> m_Filling;  // block -> bytes written into it, until it is whole
  std::deque<int64_t> m_Kept;
  int64_t m_WholeBlocks = 0;
};

}  // namespace qz
