#pragma once
// What both multi-part downloaders do with a document's parts: cut it into ranges, keep each part's bytes
// within its range, and write them at their offsets in the data file.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Writes all size bytes at offset into the open file fd (positioned writes, repeated after a signal or a
// short write); false when not all of them reached the file.
bool WriteAt(int Fd, const char* Data, size_t Size, int64_t Offset);

}  // namespace qz
