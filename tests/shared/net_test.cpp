// What the two downloaders share: cutting into parts, the room clamp, positioned writes, what a resume
// file's parts describe, reading an answer's head and its validator, the relocation rule, the document's
// name and the characters no file name holds, the wait before a failed part is asked again, part requests
// run on libcurl's multi interface from a Qt event loop, and the write-behind that keeps a download's
// bytes from piling up in the page cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "QtTestSupport.h"
#include "TestFiles.h"
#include "uCurlMulti.h"
#include "uDocumentName.h"
#include "uHttpAnswer.h"
#include "uPartFile.h"
#include "uPartRequest.h"
#include "uRetryWait.h"

namespace {

// CutIntoParts gives inclusive byte ranges of size/count bytes each, with the rest added to the
// last part. It gives one part covering everything when count is below 2, when size is not above
// count, or when size is not above onePartUpTo. For example, 7 bytes in 5 parts gives 1 byte per
// part, and the last part takes bytes 4 to 6.
TEST(CutIntoParts, EvenPartsWithTheRestInTheLast) {
  using R = std::vector<qz::TPartRange>;
  const struct {
    const char* name;
    int64_t size;
    int64_t count;
    int64_t onePartUpTo;
    R parts;
  } cases[] = {
      {"even", 1000, 5, 0, R{{0, 199}, {200, 399}, {400, 599}, {600, 799}, {800, 999}}},
      {"rest in the last", 7, 5, 0, R{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}}},
      {"one byte more than parts", 6, 5, 0, R{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}}},
      {"as many bytes as parts", 5, 5, 0, R{{0, 4}}},
      {"fewer bytes than parts", 3, 5, 0, R{{0, 2}}},
      {"one part asked", 10, 1, 0, R{{0, 9}}},
      {"no parts asked", 10, 0, 0, R{{0, 9}}},
      {"up to the one-part size", 100, 5, 100, R{{0, 99}}},
      {"past the one-part size", 101, 5, 100, R{{0, 19}, {20, 39}, {40, 59}, {60, 79}, {80, 100}}},
      {"beyond 32 bits", 0x200000001, 2, 0, R{{0, 0xFFFFFFFF}, {0x100000000, 0x200000000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz::CutIntoParts(c.size, c.count, c.onePartUpTo), c.parts);
  }
}

// RoomFor gives how many of Size bytes fit into a part of Length bytes that already holds Held.
// That is the smaller of Size and Length - Held, and zero once Held reaches or passes Length. For
// example, 10 bytes into 16 holding 7 gives 9.
TEST(RoomFor, KeepsBytesWithinThePart) {
  const struct {
    uint64_t size, length, held, room;
  } cases[] = {
      {10, 16, 0, 10}, {10, 16, 6, 10}, {10, 16, 7, 9}, {10, 16, 15, 1},
      {10, 16, 16, 0}, {10, 16, 20, 0}, {0, 16, 0, 0},  {UINT64_MAX, UINT64_MAX, 1, UINT64_MAX - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " into " << c.length << " holding " << c.held);
    EXPECT_EQ(qz::RoomFor(c.size, c.length, c.held), c.room);
  }
}

TEST(WriteAt, WritesAtTheOffsetOrReportsFailure) {
  qztest::TempDir dir;
  const std::string path = (dir / "data").string();
  qztest::WriteFile(path, "0123456789");

  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Writing "abc" at offset 4 overwrites "456" in place.
  EXPECT_TRUE(qz::WriteAt(fd, "abc", 3, 4));
  // Writing at offset 12 of a 10-byte file leaves bytes 10 and 11 as zeros, hence the two NULs in
  // the expected text.
  EXPECT_TRUE(qz::WriteAt(fd, "z", 1, 12)) << "past the end grows the file";
  // A negative offset is refused and writes nothing, as the final content shows.
  EXPECT_FALSE(qz::WriteAt(fd, "z", 1, -1));
  ::close(fd);
  EXPECT_EQ(qztest::ReadFile(path), std::string("0123abc789\0\0z", 13));

  const int readOnly = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  EXPECT_FALSE(qz::WriteAt(readOnly, "x", 1, 0));
  ::close(readOnly);
  // A closed or invalid descriptor reports failure rather than throwing.
  EXPECT_FALSE(qz::WriteAt(-1, "x", 1, 0));
}

// Writes Size bytes as Parts parts side by side, Chunk bytes at a time per part in turn, the way the
// downloaders' parts arrive; each write goes through Behind (or plain WriteAt without one). After is called
// after each write.
template <typename TAfter>
void WritePartsSideBySide(int Fd, qz::TWriteBehind* Behind, int64_t Size, int64_t Parts, int64_t Chunk,
                          TAfter After) {
  // One chunk of bytes, reused for every write; the last write of a part takes only its first n
  // bytes.
  const std::string bytes(static_cast<size_t>(Chunk), 'x');
  // onePartUpTo 0, so the size is always cut into the asked number of parts.
  std::vector<qz::TPartRange> ranges = qz::CutIntoParts(Size, Parts, 0);
  // Round robin: each pass writes one chunk to every unfinished part. The loop ends after a pass
  // that wrote nothing.
  for (bool any = true; any;) {
    any = false;
    for (qz::TPartRange& r : ranges) {
      // A part is finished once its Start has moved past its End; Start is advanced in place for
      // this reason.
      if (r.Start > r.End) continue;
      const int64_t n = std::min(Chunk, r.End - r.Start + 1);
      const size_t count = static_cast<size_t>(n);
      // An ASSERT here returns from this helper only, so the calling test goes on after a failed
      // write.
      ASSERT_TRUE(Behind ? Behind->Write(Fd, bytes.data(), count, r.Start) : qz::WriteAt(Fd, bytes.data(), count, r.Start));
      After();
      r.Start += n;
      any = true;
    }
  }
}

// TWriteBehind(block, kept) counts a block as whole once every byte of it is written, in any order
// and from any part. It keeps at most `kept` whole blocks. When the size is known, a short last
// block counts as whole as well: 10 blocks + 123 bytes gives 11. With the size unknown, it gives
// 10.
TEST(WriteBehind, ABlockCountsWhenAllItsBytesAreWrittenAndOnlyTheLastFewAreKept) {
  constexpr int64_t kBlock = 4096;
  const struct {
    const char* name;
    int64_t size, parts, chunk;
    bool sizeKnown;
    int64_t whole;
  } cases[] = {
      {"one part, writes smaller than a block", 10 * kBlock, 1, 1000, true, 10},
      {"five parts, writes across block ends", 10 * kBlock + 123, 5, 3000, true, 11},
      {"writes of several blocks at once", 10 * kBlock + 123, 3, 3 * kBlock + 7, true, 11},
      {"size unknown: the short last block is never whole", 10 * kBlock + 123, 1, 3000, false, 10},
  };
  qztest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open((dir / "data").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    qz::TWriteBehind behind(kBlock, 2);
    // Reset(0) stands for an unknown size.
    behind.Reset(c.sizeKnown ? c.size : 0);
    size_t mostKept = 0;
    WritePartsSideBySide(fd, &behind, c.size, c.parts, c.chunk,
                         [&] { mostKept = std::max(mostKept, behind.KeptBlocks().size()); });
    ::close(fd);
    EXPECT_EQ(behind.WholeBlocks(), c.whole);
    // With 10 or 11 whole blocks, the kept list must reach its limit of 2 and never exceed it.
    EXPECT_EQ(mostKept, std::min<size_t>(2, static_cast<size_t>(c.whole)));
    EXPECT_EQ(qztest::ReadFile(dir / "data"), std::string(static_cast<size_t>(c.size), 'x'));
  }

  // Bytes that do not reach the file do not count, nor do those written before the file was opened anew.
  const std::string half(kBlock / 2, 'y');
  qz::TWriteBehind behind(kBlock, 2);
  behind.Reset(kBlock);
  // Writes to an invalid descriptor fail and add nothing to the count.
  EXPECT_FALSE(behind.Write(-1, half.data(), half.size(), 0));
  EXPECT_FALSE(behind.Write(-1, half.data(), half.size(), kBlock / 2));
  const int fd = ::open((dir / "data").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(behind.Write(fd, half.data(), half.size(), 0));
  // Reset forgets the half written before it, so the second half alone leaves the block incomplete
  // and the count at 0.
  behind.Reset(kBlock);
  EXPECT_TRUE(behind.Write(fd, half.data(), half.size(), kBlock / 2));
  ::close(fd);
  EXPECT_EQ(behind.WholeBlocks(), 0);
}

// Blocks dropped from the page cache leave it, the last of their bytes included. The write-out is waited
// for after each write, so that by the time a block is whole all but its last write are clean (and go at
// once) and the rest is clean when the block is dropped for good, BlocksKept blocks later.
TEST(WriteBehind, DroppedBlocksLeaveThePageCache) {
  // Checks through mincore that write-behind drops whole blocks from the page cache. This means
  // nothing where files live in memory only, so such file systems are skipped.
  qztest::TempDir dir;
  struct statfs fs {};
  ASSERT_EQ(::statfs(dir.Path().c_str(), &fs), 0);
  constexpr long kTmpfs = 0x01021994, kRamfs = 0x858458f6;
  if (fs.f_type == kTmpfs || fs.f_type == kRamfs) GTEST_SKIP() << "files here live in memory only";

  const int64_t page = ::sysconf(_SC_PAGESIZE);
  constexpr int64_t kBlock = 256 * 1024;
  constexpr int64_t kSize = 16 * kBlock;
  // Maps the whole file and counts pages whose mincore byte has its low bit set, meaning resident,
  // then gives bytes. It gives -1 (times the page size) when the map or the query fails.
  const auto cachedBytes = [&](int Fd) {
    void* map = ::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, Fd, 0);
    if (map == MAP_FAILED) return int64_t{-1};
    // One status byte per page: 4 MiB over 4096-byte pages is 1024 entries.
    std::vector<unsigned char> in(static_cast<size_t>(kSize / page));
    int64_t count = -1;
    if (::mincore(map, kSize, in.data()) == 0) count = std::count_if(in.begin(), in.end(), [](unsigned char B) { return (B & 1) != 0; });
    ::munmap(map, kSize);
    return count * page;
  };
  // Kept: how many whole blocks stay; nullopt: plain writes only.
  const auto write = [&](const char* Name, std::optional<size_t> Kept) {
    const int fd = ::open((dir / Name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    // A kept count of 0 is passed for the plain run, but no TWriteBehind is used then.
    qz::TWriteBehind behind(kBlock, Kept.value_or(0));
    behind.Reset(kSize);
    // fdatasync after every write makes each page clean by the time its block is dropped, so
    // dropping it takes effect at once.
    WritePartsSideBySide(fd, Kept ? &behind : nullptr, kSize, 3, 64 * 1024, [fd] { ::fdatasync(fd); });
    const int64_t cached = cachedBytes(fd);
    ::close(fd);
    return cached;
  };

  // The plain run must leave all 4 MiB cached; otherwise the comparison below would prove nothing.
  if (write("plain", std::nullopt) < kSize) GTEST_SKIP() << "this file system keeps written files out of the page cache";
  // The last write of each block stays until the block is dropped for good.
  EXPECT_GT(write("none dropped", 16), 2 * kBlock);
  // Keeping two blocks, at most those two blocks' bytes may still be cached.
  EXPECT_LE(write("two kept", 2), 2 * kBlock);
}

// CheckHeldParts takes parts as {start, end, held} and accepts them only under four conditions.
// They must start at byte 0, and each part must start right after the previous end. Every end must
// be at or after its start, and held must be at most the part's length. Size is the last end + 1,
// which must fit in int64. Reached is the furthest start + held: {0,9,10},{10,19,3} gives 13.
TEST(CheckHeldParts, OnlyPartsThatFollowEachOtherFromByteZeroDescribeADocument) {
  using P = std::vector<qz::THeldPart>;
  // Size is end + 1, so an end of INT64_MAX - 1 gives exactly INT64_MAX, while an end of INT64_MAX
  // would overflow and is refused.
  constexpr uint64_t kLast = static_cast<uint64_t>(INT64_MAX);
  const struct {
    const char* name;
    P parts;
    bool ok;
    uint64_t size, reached;
  } cases[] = {
      {"none", P{}, true, 0, 0},
      {"one part, half held", P{{0, 9, 5}}, true, 10, 5},
      {"reached is the furthest held byte", P{{0, 9, 10}, {10, 19, 3}, {20, 29, 0}}, true, 30, 13},
      {"every part full", P{{0, 4, 5}, {5, 9, 5}}, true, 10, 10},
      {"not from byte 0", P{{1, 9, 0}}, false, 0, 0},
      {"gap", P{{0, 4, 0}, {6, 9, 0}}, false, 0, 0},
      {"overlap", P{{0, 5, 0}, {5, 9, 0}}, false, 0, 0},
      {"ends before it starts", P{{0, 4, 0}, {5, 3, 0}}, false, 0, 0},
      {"holds more than its length", P{{0, 4, 6}}, false, 0, 0},
      {"negative held, read as unsigned", P{{0, 4, static_cast<uint64_t>(int64_t{-1})}}, false, 0, 0},
      {"negative end, read as unsigned", P{{0, static_cast<uint64_t>(int64_t{-2}), 0}}, false, 0, 0},
      {"the last byte just fits", P{{0, kLast - 1, 0}}, true, kLast, 0},
      {"past the signed limit", P{{0, kLast, 0}}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<qz::THeldExtent> extent = qz::CheckHeldParts(c.parts);
    ASSERT_EQ(extent.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(extent->Size, c.size);
    EXPECT_EQ(extent->Reached, c.reached);
  }
}

// Header lines as libcurl hands them over, one answer after another; the head holds the latest answer.
TEST(AnswerHead, KeepsTheLatestAnswerAndEndsOnlyAFinalOne) {
  // Take reads one header line and returns true only at the blank line ending a final answer's
  // head. A status line starts a fresh head, so a relocation's length and tag do not carry over.
  // An interim answer ends nothing. Without a valid status line nothing ends, and the status stays
  // 0. A missing, non-numeric or negative length reads as -1.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> endsAt;  // the lines (0-based) that end a final answer's head
    int status;
    int64_t length;
    QByteArray range, etag, lastModified;
  } cases[] = {
      {"a plain answer",
       {"HTTP/1.1 206 Partial Content\r\n", "Content-Length: 10\r\n", "Content-Range: bytes 0-9/100\r\n",
        "ETag: \"v1\"\r\n", "Last-Modified: Tue, 01 Oct 2024 10:00:00 GMT\r\n", "\r\n"},
       {5}, 206, 10, "bytes 0-9/100", "\"v1\"", "Tue, 01 Oct 2024 10:00:00 GMT"},
      {"names in any case, blanks around values",
       {"HTTP/1.1 200 OK\r\n", "content-length:   7 \r\n", "ETAG:\t\"x\"\r\n", "\r\n"}, {3}, 200, 7, "", "\"x\"", ""},
      {"an interim answer is not the end",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n", "\r\n"},
       {4}, 200, 3, "", "", ""},
      {"a relocation's fields do not carry over",
       {"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "ETag: \"old\"\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "\r\n"},
       {3, 5}, 200, -1, "", "", ""},
      {"a length that is no number",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 12abc\r\n", "\r\n"}, {2}, 200, -1, "", "", ""},
      {"a negative length", {"HTTP/1.1 200 OK\r\n", "Content-Length: -5\r\n", "\r\n"}, {2}, 200, -1, "", "", ""},
      {"HTTP/2 status line", {"HTTP/2 404\r\n", "\r\n"}, {1}, 404, -1, "", "", ""},
      {"no status line before the blank one", {"Content-Length: 1\r\n", "\r\n"}, {}, 0, 1, "", "", ""},
      {"a status that is no number", {"HTTP/1.1 OK\r\n", "\r\n"}, {}, 0, -1, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qz::TAnswerHead head;
    std::vector<int> ends;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Lines are passed with their CR LF, as libcurl hands them over.
      if (head.Take(c.lines[i].data(), c.lines[i].size())) ends.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(ends, c.endsAt);
    EXPECT_EQ(head.Status, c.status);
    EXPECT_EQ(head.ContentLength, c.length);
    EXPECT_EQ(head.ContentRange, c.range);
    EXPECT_EQ(head.ETag, c.etag);
    EXPECT_EQ(head.LastModified, c.lastModified);
  }
}

// ParseContentRange wants "bytes" in any case, then first-last/total, with blanks allowed around
// the whole. "*" as total gives -1. Text without a total, "bytes=", no unit, a "*" range, an empty
// text and a last byte before the first are all refused.
TEST(ContentRange, ReadsFirstByteAndTotal) {
  const struct {
    const char* text;
    bool ok;
    int64_t first, total;
  } cases[] = {
      {"bytes 0-99/1000", true, 0, 1000},
      {"BYTES  200-399/*", true, 200, -1},
      {" bytes 5-9/10 ", true, 5, 10},
      {"bytes 123456789012345678-123456789012345679/123456789012345680", true, 123456789012345678, 123456789012345680},
      {"bytes 1234567890123456789-1/2", false, 0, 0},
      {"bytes 0-99", false, 0, 0},
      {"bytes=0-99/100", false, 0, 0},
      {"0-99/100", false, 0, 0},
      {"bytes */100", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t first = 0;
    int64_t total = 0;
    ASSERT_EQ(qz::ParseContentRange(c.text, first, total), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(total, c.total);
  }
}

// Statuses 301, 302, 303, 307 and 308 always relocate. 305 relocates only when the second argument
// is true. Every other status tested does not relocate, 300 and 304 included.
TEST(Relocation, StatusesThatMoveTheRequest) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) {
    EXPECT_TRUE(qz::IsRelocation(status, false)) << status;
    EXPECT_TRUE(qz::IsRelocation(status, true)) << status;
  }
  EXPECT_FALSE(qz::IsRelocation(305, false));
  EXPECT_TRUE(qz::IsRelocation(305, true));
  for (long status : {200L, 206L, 300L, 304L, 306L, 309L, 0L}) {
    EXPECT_FALSE(qz::IsRelocation(status, true)) << status;
  }
}

// Each row: where a request was, where its answer relocates it, how many relocations it followed, and the
// verdict under the download library's rule (50, any http or https) and the phone manager's (5, secure only).
TEST(JudgeRelocation, HttpOrHttpsOnlyNeverDownToHttpWithinTheLimit) {
  using V = qz::TRelocation::TVerdict;
  // The first two fields are the relocation limit and whether only secure targets are allowed; the
  // third is false in both rules.
  const qz::TRelocationRule library{50, false, false};
  const qz::TRelocationRule secure{5, true, false};
  const struct {
    const char* from;
    const char* to;
    int followed;
    V underLibrary, underSecure;
  } cases[] = {
      {"http://127.0.0.1/a", "http://127.0.0.1/b", 0, V::Follow, V::Follow},
      {"http://127.0.0.1/a", "https://example.com/b", 0, V::Follow, V::Follow},
      {"https://example.com/a", "https://example.org/b", 0, V::Follow, V::Follow},
      {"http://example.com/a", "http://example.org/b", 0, V::Follow, V::Refused},
      {"http://127.0.0.1/a", "http://localhost:8080/b", 0, V::Follow, V::Follow},
      {"https://example.com/a", "http://example.org/b", 0, V::Refused, V::Refused},
      {"https://example.com/a", "http://127.0.0.1/b", 0, V::Refused, V::Refused},
      {"HTTPS://example.com/a", "HTTP://example.org/b", 0, V::Refused, V::Refused},
      {"http://127.0.0.1/a", "file:///etc/hostname", 0, V::Refused, V::Refused},
      {"http://127.0.0.1/a", "ftp://127.0.0.1/b", 0, V::Refused, V::Refused},
      {"http://127.0.0.1/a", "http://127.0.0.1/b", 4, V::Follow, V::Follow},
      {"http://127.0.0.1/a", "http://127.0.0.1/b", 5, V::Follow, V::TooMany},
      {"http://127.0.0.1/a", "file:///etc/hostname", 5, V::Refused, V::TooMany},
      {"http://127.0.0.1/a", "http://127.0.0.1/b", 49, V::Follow, V::TooMany},
      {"http://127.0.0.1/a", "http://127.0.0.1/b", 50, V::TooMany, V::TooMany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " after " << c.followed);
    const QUrl from(QString::fromLatin1(c.from));
    const QUrl to(QString::fromLatin1(c.to));
    const qz::TRelocation underLibrary = qz::JudgeRelocation(from, to, c.followed, library);
    const qz::TRelocation underSecure = qz::JudgeRelocation(from, to, c.followed, secure);
    EXPECT_EQ(underLibrary.Verdict, c.underLibrary);
    EXPECT_EQ(underSecure.Verdict, c.underSecure);
    // Why explains a Refused verdict and stays empty for every other verdict.
    EXPECT_EQ(underSecure.Why.isEmpty(), underSecure.Verdict != V::Refused) << underSecure.Why.toStdString();
  }
}

// The decoded form is the phone manager's, whose own table covers it with its name checks; here the form
// as it stands and the cut.
TEST(DocumentName, AsItStandsInTheAddressAndCut) {
  // DocumentName takes the last path segment in the asked encoding, without the query, and cuts it
  // to maxLength characters (-1 means no cut). An empty segment gives "document.htm", which the
  // cut leaves whole even at 3.
  const struct {
    const char* url;
    qsizetype maxLength;
    QString name;
  } cases[] = {
      {"http://h/files/drv.zip?x=1", -1, "drv.zip"},
      {"http://h/files/%E5%BA%94%E7%94%A8.apk", -1, "%E5%BA%94%E7%94%A8.apk"},
      {"http://h/files/a%7Cb.zip", -1, "a%7Cb.zip"},
      {"http://h/files/", -1, "document.htm"},
      {"http://h", -1, "document.htm"},
      {"http://h/abcdef", 3, "abc"},
      {"http://h/abc", 3, "abc"},
      {"http://h/dir/", 3, "document.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(qz::DocumentName(QUrl::fromEncoded(c.url), QUrl::FullyEncoded, c.maxLength), c.name);
  }
}

TEST(BadFileNameChars, ControlsAndTheNineMarks) {
  // Every ASCII code checked against the rule: below 32, or one of the nine marks in the string.
  for (char16_t c = 0; c < 128; ++c) {
    const bool bad = c < 32 || QStringView(u"\"*/:<>?\\|").contains(QChar(c));
    EXPECT_EQ(qz::IsBadFileNameChar(c), bad) << int(c);
  }
  EXPECT_FALSE(qz::IsBadFileNameChar(u'应'));
  EXPECT_FALSE(qz::HasBadFileNameChar(QStringLiteral("应用 (2).apk")));
  EXPECT_TRUE(qz::HasBadFileNameChar(QStringLiteral("c:drv.zip")));
  // An empty name holds no bad character.
  EXPECT_FALSE(qz::HasBadFileNameChar(QString()));
}

TEST(RangeValidator, AStrongETagElseTheDateElseNothing) {
  // Two quotes around kMaxValidatorSize letters make the tag longer than the limit, so it is
  // refused.
  const std::string longTag = '"' + std::string(qz::kMaxValidatorSize, 'a') + '"';
  // RangeValidator prefers a strong ETag, trimmed of blanks. It falls back to Last-Modified when
  // the tag is weak, missing, holds a control character or is too long, and gives empty when
  // neither field serves.
  const struct {
    const char* name;
    QByteArray etag, lastModified, validator;
  } cases[] = {
      {"strong tag", "\"v1\"", "Tue, 01 Oct 2024 10:00:00 GMT", "\"v1\""},
      {"blanks around", "  \"v1\" ", "", "\"v1\""},
      {"weak tag gives way to the date", "W/\"v1\"", "Tue, 01 Oct 2024 10:00:00 GMT", "Tue, 01 Oct 2024 10:00:00 GMT"},
      {"weak tag alone", "W/\"v1\"", "", ""},
      {"date alone", "", "Tue, 01 Oct 2024 10:00:00 GMT", "Tue, 01 Oct 2024 10:00:00 GMT"},
      {"control character", "\"v\x01\"", "", ""},
      {"too long", QByteArray::fromStdString(longTag), "", ""},
      {"neither", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz::RangeValidator(c.etag, c.lastModified), c.validator);
  }
}

// IsOtherVersion is true only where a field both sides carry differs. IsSameVersion needs at least
// one shared field and no difference, so with nothing in common both are false. Tags are trimmed,
// and weak tags are compared as sent.
TEST(DocVersion, AnAnswerIsOfAnotherVersionOnlyWhereAFieldBothCarryDiffers) {
  const QByteArray date = "Tue, 01 Oct 2024 10:00:00 GMT";
  const QByteArray later = "Wed, 02 Oct 2024 10:00:00 GMT";
  const struct {
    const char* name;
    qz::TDocVersion known, answer;
    bool other, same;
  } cases[] = {
      {"same tag and date", {"\"a\"", date}, {"\"a\"", date}, false, true},
      {"same tag, blanks around", {"\"a\"", {}}, {" \"a\" ", {}}, false, true},
      {"another tag", {"\"a\"", date}, {"\"b\"", date}, true, false},
      {"another date", {"\"a\"", date}, {"\"a\"", later}, true, false},
      {"another date, no tag known", {{}, date}, {"\"b\"", later}, true, false},
      {"a tag only the answer carries", {{}, date}, {"\"b\"", date}, false, true},
      {"answer names nothing", {"\"a\"", date}, {}, false, false},
      {"nothing known", {}, {"\"a\"", date}, false, false},
      {"weak tags compared as sent", {"W/\"a\"", {}}, {"W/\"b\"", {}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz::IsOtherVersion(c.known, c.answer), c.other);
    EXPECT_EQ(qz::IsSameVersion(c.known, c.answer), c.same);
  }
  // A recorded validator names the field it came from.
  EXPECT_EQ(qz::TDocVersion::FromValidator("\"a\"").ETag, "\"a\"");
  EXPECT_EQ(qz::TDocVersion::FromValidator(date).LastModified, date);
  EXPECT_TRUE(qz::TDocVersion::FromValidator(date).ETag.isEmpty());
}

// Each row: failures ("F") and data ("D") in the order they happen, and the wait after each failure.
TEST(RetryWait, DoublesWhileFailuresLastAndStartsOverWithData) {
  // Failed gives the next wait: 1, doubling per failure, capped at 30. DataArrived starts it over
  // at 1. For example, FFFDF gives 1, 2, 4, then 1.
  const struct {
    const char* events;
    std::vector<int> waits;
  } cases[] = {
      {"F", {1}},
      {"FFFFFFFF", {1, 2, 4, 8, 16, 30, 30, 30}},
      {"FFFDF", {1, 2, 4, 1}},
      {"FFFFFDFF", {1, 2, 4, 8, 16, 1, 2}},
      {"DDFDF", {1, 1}},
      {"FFDDFF", {1, 2, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.events);
    qz::TRetryWait wait;
    std::vector<int> waits;
    for (const char* e = c.events; *e; ++e) {
      if (*e == 'F') waits.push_back(wait.Failed());
      else wait.DataArrived();
    }
    EXPECT_EQ(waits, c.waits);
  }
}

// A part request of the test: what its answer brought.
struct TReceived {
  std::string m_Headers;
  std::string m_Body;
};

// A libcurl callback that appends the header bytes. It returns the full Size * Count, since
// libcurl aborts a transfer whose callback reports fewer bytes.
size_t KeepHeader(char* Data, size_t Size, size_t Count, void* User) {
  static_cast<TReceived*>(User)->m_Headers.append(Data, Size * Count);
  return Size * Count;
}

// Same contract as KeepHeader, for body bytes.
size_t KeepBody(char* Data, size_t Size, size_t Count, void* User) {
  static_cast<TReceived*>(User)->m_Body.append(Data, Size * Count);
  return Size * Count;
}

// Holds the fake server and every easy handle a test made. TearDown frees the handles after each
// test body, by which point the multi, a local of that body, is gone.
class CurlMulti : public ::testing::Test {
 protected:
  // Builds a request through NewPartRequest with the test's callbacks and agent, then sets its URL
  // and an optional byte range. It gives null if the set-up fails. AsItStands is set, so the path
  // goes out unaltered.
  CURL* NewRequest(TReceived& Received, const std::string& Url, const char* Range) {
    qz::TPartRequestSetup setup;
    setup.HeaderLine = &KeepHeader;
    setup.Body = &KeepBody;
    setup.User = &Received;
    setup.UserAgent = "PartAgent/1";
    setup.AsItStands = true;
    CURL* easy = qz::NewPartRequest(setup);
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, Url.c_str());
    if (Range) curl_easy_setopt(easy, CURLOPT_RANGE, Range);
    // Recorded for TearDown, so each handle is freed once.
    m_Easies.push_back(easy);
    return easy;
  }

  void TearDown() override {
    for (CURL* easy : m_Easies) curl_easy_cleanup(easy);
  }

  fakehttp::FakeHttpServer m_Server;
  std::vector<CURL*> m_Easies;
};

// Three requests on one multi: two byte ranges of /doc and one relocated path. Each must end
// exactly once with CURLE_OK, always after at least one turn has ended, and never from inside
// Kick.
TEST_F(CurlMulti, RunsPartsFromTheEventLoopAndReportsEachEndOnce) {
  m_Server.serve("/doc", std::string("0123456789abcdef"));
  m_Server.redirect("/moved", "/doc");
  auto multi = std::make_unique<qz::TCurlMulti>();
  TReceived first, second, moved;
  CURL* a = NewRequest(first, m_Server.url("/doc"), "0-7");
  CURL* b = NewRequest(second, m_Server.url("/doc"), "8-15");
  CURL* c = NewRequest(moved, m_Server.url("/moved"), nullptr);
  ASSERT_TRUE(a && b && c);

  std::map<CURL*, int> ends;
  int turns = 0;
  bool turnBeforeEachEnd = true;
  int turnsAtLastEnd = -1;
  multi->OnTurnEnded = [&] { ++turns; };
  multi->OnDone = [&](CURL* Easy, int Result) {
    EXPECT_EQ(Result, CURLE_OK);
    ++ends[Easy];
    // Becomes false for good if any end is reported before the first turn.
    turnBeforeEachEnd = turnBeforeEachEnd && turns > 0;
    turnsAtLastEnd = turns;
  };
  ASSERT_TRUE(multi->Add(a));
  ASSERT_TRUE(multi->Add(b));
  ASSERT_TRUE(multi->Add(c));
  multi->Kick();
  // Kick only starts the work; ends arrive later from the event loop.
  EXPECT_TRUE(ends.empty()) << "no end is reported from inside Kick";

  ASSERT_TRUE(qztest::WaitUntil([&] { return ends.size() == 3; }, 10000));
  EXPECT_TRUE(turnBeforeEachEnd);
  EXPECT_GT(turnsAtLastEnd, 0);
  EXPECT_EQ(first.m_Body, "01234567");
  EXPECT_EQ(second.m_Body, "89abcdef");
  EXPECT_NE(first.m_Headers.find(" 206 "), std::string::npos);
  // The 302 is reported as received and not followed, so /moved's answer holds no 200.
  EXPECT_NE(moved.m_Headers.find(" 302 "), std::string::npos) << "a relocation is left to the caller";
  EXPECT_EQ(moved.m_Headers.find(" 200 "), std::string::npos);
  for (const auto& [easy, count] : ends) EXPECT_EQ(count, 1);

  // Every request carried the set-up's agent.
  const std::vector<fakehttp::Request> requests = m_Server.requests("GET", "/doc");
  // Only the two range requests reached /doc, because the relocation was not followed.
  ASSERT_EQ(requests.size(), 2u);
  for (const fakehttp::Request& request : requests) EXPECT_EQ(request.header("User-Agent"), "PartAgent/1");
  EXPECT_EQ(m_Server.requests("GET", "/moved").size(), 1u);
}

// The set-up with AsItStands sends "/x/../doc" literally. The plain set-up lets libcurl fold
// "/y/../doc" into "/doc".
TEST_F(CurlMulti, AsItStandsKeepsDotSegmentsOfThePath) {
  m_Server.serve("/doc", std::string("abc"));
  qz::TCurlMulti multi;
  TReceived asGiven, folded;
  CURL* a = NewRequest(asGiven, m_Server.url("/x/../doc"), nullptr);
  ASSERT_TRUE(a);
  qz::TPartRequestSetup plain;
  plain.HeaderLine = &KeepHeader;
  plain.Body = &KeepBody;
  plain.User = &folded;
  CURL* b = qz::NewPartRequest(plain);
  ASSERT_TRUE(b);
  m_Easies.push_back(b);
  curl_easy_setopt(b, CURLOPT_URL, m_Server.url("/y/../doc").c_str());
  int ends = 0;
  multi.OnDone = [&](CURL*, int) { ++ends; };
  ASSERT_TRUE(multi.Add(a));
  ASSERT_TRUE(multi.Add(b));
  ASSERT_TRUE(qztest::WaitUntil([&] { return ends == 2; }, 10000));
  EXPECT_EQ(m_Server.requests("GET", "/x/../doc").size(), 1u);
  // One GET of /doc, from the plain request only; the other was served at its literal path.
  EXPECT_EQ(m_Server.requests("GET", "/doc").size(), 1u) << "without it, libcurl folds the path";
  EXPECT_EQ(folded.m_Body, "abc");
}

// A request removed while in flight is never reported to OnDone. OnDone may destroy the multi that
// calls it, here by resetting the owning pointer.
TEST_F(CurlMulti, ARemovedRequestEndsWithoutAWordAndTheMultiMayGoInAnEnd) {
  m_Server.serve("/doc", std::string(1000, 'x'));
  m_Server.serve("/slow", std::string("never"));
  fakehttp::Rule stall;
  stall.path = "/slow";
  // The stall keeps /slow unanswered, so it is still in flight when removed.
  stall.stallMs = 5000;
  m_Server.addRule(stall);
  auto multi = std::make_unique<qz::TCurlMulti>();
  TReceived slow, quick;
  CURL* s = NewRequest(slow, m_Server.url("/slow"), nullptr);
  CURL* q = NewRequest(quick, m_Server.url("/doc"), nullptr);
  ASSERT_TRUE(s && q);
  std::vector<CURL*> ends;
  multi->OnDone = [&](CURL* Easy, int) {
    ends.push_back(Easy);
    multi.reset();  // the owner may go while it hears of an end
  };
  ASSERT_TRUE(multi->Add(s));
  // Waits until the server has seen the slow request, so Remove acts on a transfer under way.
  ASSERT_TRUE(qztest::WaitUntil([&] { return !m_Server.requests("GET", "/slow").empty(); }, 5000));
  multi->Remove(s);
  ASSERT_TRUE(multi->Add(q));
  ASSERT_TRUE(qztest::WaitUntil([&] { return !ends.empty(); }, 10000));
  EXPECT_EQ(ends, std::vector<CURL*>{q}) << "the removed request is not reported";
  EXPECT_EQ(quick.m_Body.size(), 1000u);
  EXPECT_TRUE(slow.m_Body.empty());
  // The pointer is empty because OnDone reset it while the multi was reporting the end.
  EXPECT_FALSE(multi);
}

}  // namespace
