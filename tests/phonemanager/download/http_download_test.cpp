// The multi-part downloader against the loopback HTTP server: documents byte for byte, the parts' ranges,
// relocations, stop and resume through the state file, every failure it names, a server that ignores
// ranges, and stalls. Ticks are 50 ms here instead of a second.

#include "DownloadTestSupport.h"
#include "FakeHttpServer.h"
#include "TestFiles.h"
#include "uDocumentName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using fakehttp::File;
using fakehttp::Rule;
using phonemanager::EHttpDownloadError;
using phonemanager::THttpDownload;

constexpr int kWaitMs = 30000;

struct TStatePart {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Rcvd = 0;
};

// The "Part_" sections of a state file, in file order.
std::vector<TStatePart> ReadState(const QString& Path) {
  std::vector<TStatePart> parts;
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) return parts;
  static const QRegularExpression key(QStringLiteral("^(StartOffset|EndOffset|RcvdSize)=(-?\\d+)$"));
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1String("[Part_"))) parts.emplace_back();
    const QRegularExpressionMatch m = key.match(line);
    if (!m.hasMatch() || parts.empty()) continue;
    const int64_t v = m.captured(2).toLongLong();
    if (m.captured(1) == QLatin1String("StartOffset")) parts.back().Start = v;
    if (m.captured(1) == QLatin1String("EndOffset")) parts.back().End = v;
    if (m.captured(1) == QLatin1String("RcvdSize")) parts.back().Rcvd = v;
  }
  return parts;
}

// Validator: the key of the first section; nullptr: none (as older state files have it).
QByteArray StateText(const std::vector<TStatePart>& Parts, const char* Validator = nullptr) {
  QByteArray text;
  int n = 0;
  for (const TStatePart& p : Parts) {
    text += "[Part_" + QByteArray::number(++n) + "]\r\nStartOffset=" + QByteArray::number(qlonglong(p.Start)) +
            "\r\nEndOffset=" + QByteArray::number(qlonglong(p.End)) + "\r\nRcvdSize=" +
            QByteArray::number(qlonglong(p.Rcvd)) + "\r\n";
    if (n == 1 && Validator) text += "Validator=" + QByteArray(Validator) + "\r\n";
  }
  return text;
}

std::string Range(int64_t First, int64_t Last) {
  return "bytes=" + std::to_string(First) + "-" + std::to_string(Last);
}

// The ranges a fresh cut of Size bytes into Parts parts asks for.
std::vector<std::string> FreshRanges(int64_t Size, int Parts) {
  if (Size <= THttpDownload::kOnePartSize) return {Range(0, Size - 1)};
  std::vector<std::string> ranges;
  const int64_t partSize = Size / Parts;
  for (int i = 0; i < Parts; ++i) ranges.push_back(Range(i * partSize, i + 1 == Parts ? Size - 1 : (i + 1) * partSize - 1));
  return ranges;
}

struct TReport {
  int64_t FileSize, TotalRcvd, Speed;
  float Percent;
};

class HttpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Download.TimerInterval = 50;
    Download.SetSavePath(Folder.Path());
    Download.OnDownloadDone = [this](THttpDownload* Sender, bool Success) {
      EXPECT_EQ(Sender, &Download);
      EXPECT_FALSE(Download.Running()) << "Running clears before the end is reported";
      ++Ends.Count;
      Ends.Success = Success;
    };
    Download.OnDownloadState = [this](int64_t Size, int64_t Total, int64_t Speed, float Percent) {
      Reports.push_back({Size, Total, Speed, Percent});
    };
  }

  QString Url(const std::string& Target) const { return QString::fromStdString(Server.url(Target)); }

  // Probes URL, then starts with the answer; the result of Start.
  int Start() { return Download.Start(dltest::ProbeAndWait(Download.URL)); }

  // Starts and, when the parts run, waits for the end; the result of Start.
  int StartAndWait() {
    const int before = Ends.Count;
    const int result = Start();
    if (result == 200) {
      EXPECT_TRUE(qztest::WaitUntil([&] { return Ends.Count > before; }, kWaitMs));
    }
    return result;
  }

  // The Range headers of the GET requests for Path, in the order sent, or sorted.
  std::vector<std::string> Ranges(const std::string& Path, bool Sorted = true) const {
    std::vector<std::string> ranges;
    for (const auto& r : Server.requests("GET", Path)) ranges.push_back(r.header("Range"));
    if (Sorted) {
      std::sort(ranges.begin(), ranges.end(), [](const std::string& A, const std::string& B) {
        return std::stoll(A.substr(6)) < std::stoll(B.substr(6));
      });
    }
    return ranges;
  }

  std::string Target() const { return qztest::ReadFile(Download.TargetFile()); }

  fakehttp::FakeHttpServer Server;
  dltest::TFolder Folder;
  THttpDownload Download;
  dltest::TEnds Ends;
  std::vector<TReport> Reports;
};

// ---- whole documents ----

struct TCutCase {
  const char* Name;
  int64_t Size;
  int PartCount;
  std::vector<std::string> Ranges;
};

void PrintTo(const TCutCase& C, std::ostream* Os) { *Os << C.Name; }

class DocumentCut : public HttpDownloadTest, public ::testing::WithParamInterface<TCutCase> {};

TEST_P(DocumentCut, ArrivesByteForByteInItsParts) {
  const TCutCase& c = GetParam();
  const std::string content = qztest::RandomBytes(static_cast<size_t>(c.Size), 11);
  Server.serve("/files/doc.bin", content);
  Download.SetPartCount(c.PartCount);
  Download.URL = Url("/files/doc.bin");

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_EQ(Ends.Count, 1);
  EXPECT_TRUE(Ends.Success);
  EXPECT_EQ(Download.SaveDocName, "doc.bin");
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Folder.Entries(), QStringList{"doc.bin"}) << "no data or state file stays";
  EXPECT_EQ(Ranges("/files/doc.bin"), c.Ranges);
  EXPECT_EQ(Server.requests("HEAD", "/files/doc.bin").size(), 1u);
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports.back().TotalRcvd, c.Size);
  EXPECT_EQ(Reports.back().Speed, 0) << "the last report follows the one that counted the bytes";
  EXPECT_FLOAT_EQ(Reports.back().Percent, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DocumentCut,
    ::testing::Values(
        TCutCase{"one_byte", 1, 5, {Range(0, 0)}},
        TCutCase{"exactly_102400_in_one_part", 102400, 5, {Range(0, 102399)}},
        TCutCase{"102401_in_five", 102401, 5,
                 {Range(0, 20479), Range(20480, 40959), Range(40960, 61439), Range(61440, 81919), Range(81920, 102400)}},
        TCutCase{"remainder_to_the_last_part", 1000003, 5, FreshRanges(1000003, 5)},
        TCutCase{"ten_parts", 1000000, 10, FreshRanges(1000000, 10)},
        TCutCase{"part_count_one", 300000, 1, {Range(0, 299999)}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HttpDownloadTest, PartCountOutsideOneToTenIsRefusedAndKept) {
  Download.SetPartCount(7);
  for (int bad : {0, 11, -1}) {
    try {
      Download.SetPartCount(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "分块数量有误，正确取值范围为 1 到 10");
    }
    EXPECT_EQ(Download.PartCount(), 7);
  }
  Download.SetPartCount(1);
  Download.SetPartCount(10);
  EXPECT_EQ(Download.PartCount(), 10);
}

TEST_F(HttpDownloadTest, SavePathGetsItsSlashAndAnEmptyOneStaysEmpty) {
  Download.SetSavePath("/some/folder");
  EXPECT_EQ(Download.SavePath(), "/some/folder/");
  Download.SaveDocName = "a.apk";
  EXPECT_EQ(Download.TargetFile(), "/some/folder/a.apk");
  EXPECT_EQ(Download.DataFile(), "/some/folder/a.apk.~vqdl");
  EXPECT_EQ(Download.StateFile(), "/some/folder/a.apk.~vqdl2");
  Download.SetSavePath("");
  EXPECT_EQ(Download.SavePath(), "");
}

TEST_F(HttpDownloadTest, RelocationsAreFollowedAndTheFinalAddressNamesTheFile) {
  const std::string content = qztest::RandomBytes(300000, 3);
  Server.serve("/files/a.apk", content);
  Server.redirect("/go", Server.url("/hop"));
  Server.redirect("/hop", "/files/a.apk", 301);
  Download.URL = Url("/go?id=7");

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_EQ(Download.SaveDocName, "a.apk");
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Ranges("/files/a.apk").size(), 5u);
  EXPECT_EQ(Server.requests("GET", "/go").size(), 0u) << "parts ask the final address";
}

TEST_F(HttpDownloadTest, ARelocationLoopEndsAtTheProbe) {
  Server.redirect("/loop", "/loop");
  Download.URL = Url("/loop");
  EXPECT_EQ(Start(), 302);
  // Five relocations at most: the first request and five more.
  EXPECT_EQ(Server.requests("HEAD", "/loop").size(), 6u);
  EXPECT_TRUE(Folder.Entries().isEmpty());
  EXPECT_FALSE(Download.Running());
}

// The probe sees the document where it is; the part requests that follow are relocated. A part follows at
// most five relocations, to http or https addresses only, and a relocation it refuses is a definite answer.
struct TPartRelocationCase {
  const char* Name;
  std::string Location;  // "{base}" stands for "http://127.0.0.1:<port>"
  bool Success;
  size_t GetsPerPart;  // requests of the first address per part
};

void PrintTo(const TPartRelocationCase& C, std::ostream* Os) { *Os << C.Name; }

class PartRelocation : public HttpDownloadTest, public ::testing::WithParamInterface<TPartRelocationCase> {};

TEST_P(PartRelocation, IsFollowedAsTheProbeFollowsIt) {
  const TPartRelocationCase& c = GetParam();
  const int64_t size = 500000;
  const std::string content = qztest::RandomBytes(size, 15);
  Server.serve("/r.bin", content);
  Server.serve("/moved/r.bin", content);
  Download.URL = Url("/r.bin");
  ASSERT_EQ(Start(), 200);
  // The parts' requests go out from the event loop, so all of them meet the relocation.
  std::string location = c.Location;
  if (location.rfind("{base}", 0) == 0) location.replace(0, 6, Server.url(""));
  if (location.rfind("{localhost}", 0) == 0) location.replace(0, 11, "http://localhost:" + std::to_string(Server.port()));
  Server.redirect("/r.bin", location);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count > 0; }, kWaitMs));

  EXPECT_EQ(Ends.Success, c.Success);
  EXPECT_EQ(Server.requests("GET", "/r.bin").size(), 5 * c.GetsPerPart);
  if (c.Success) {
    EXPECT_TRUE(Target() == content);
    EXPECT_EQ(Ranges("/moved/r.bin"), FreshRanges(size, 5));
  } else {
    EXPECT_FALSE(QFileInfo::exists(Download.TargetFile()));
    const std::vector<TStatePart> state = ReadState(Download.StateFile());
    ASSERT_EQ(state.size(), 5u);
    for (const TStatePart& p : state) EXPECT_EQ(p.Rcvd, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Relocations, PartRelocation,
    ::testing::Values(TPartRelocationCase{"relative", "/moved/r.bin", true, 1},
                      TPartRelocationCase{"absolute", "{base}/moved/r.bin", true, 1},
                      TPartRelocationCase{"loop_ends_after_five", "/r.bin", false, 6},
                      TPartRelocationCase{"another_scheme_is_refused", "file:///etc/hostname", false, 1},
                      TPartRelocationCase{"plain_http_to_another_host_is_refused", "http://192.0.2.1/r.bin", false, 1},
                      TPartRelocationCase{"localhost_is_followed", "{localhost}/moved/r.bin", true, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- stop and resume ----

TEST_F(HttpDownloadTest, StopWritesTheStateOfEachPartAndStartResumesOnlyWhatIsMissing) {
  const int64_t size = 1000000;
  const std::string content = qztest::RandomBytes(size, 5);
  Server.serve("/big.bin", content);
  Server.setRateLimit(100000);
  Download.URL = Url("/big.bin");
  Download.SaveDocName = "big.bin";
  // A state file of an earlier, larger cut of another version, without its data file: it must neither be
  // used nor leave sections behind.
  std::vector<TStatePart> stale;
  for (int64_t i = 0; i < 10; ++i) stale.push_back({i * 200000, i * 200000 + 199999, 1000});
  qztest::WriteFile(Download.StateFile(), StateText(stale));

  ASSERT_EQ(Start(), 200);
  EXPECT_FALSE(QFileInfo::exists(Download.StateFile())) << "a new download drops the old state at once";
  EXPECT_EQ(QFileInfo(Download.DataFile()).size(), size) << "the data file has its full size from the start";
  ASSERT_TRUE(qztest::WaitUntil([&] { return Download.TotalRcvd() >= 150000; }, kWaitMs));
  Download.Stop();
  EXPECT_EQ(Ends.Count, 1) << "the end is reported before Stop returns";
  EXPECT_FALSE(Ends.Success);
  EXPECT_FALSE(Download.Running());

  const std::vector<TStatePart> state = ReadState(Download.StateFile());
  ASSERT_EQ(state.size(), 5u);
  const std::string data = qztest::ReadFile(Download.DataFile());
  ASSERT_EQ(data.size(), static_cast<size_t>(size));
  int64_t held = 0;
  std::vector<std::string> missing;
  for (size_t i = 0; i < state.size(); ++i) {
    const TStatePart& p = state[i];
    EXPECT_EQ(p.Start, static_cast<int64_t>(i) * 200000);
    EXPECT_EQ(p.End, p.Start + 199999);
    ASSERT_GE(p.Rcvd, 0);
    ASSERT_LE(p.Rcvd, 200000);
    EXPECT_TRUE(data.compare(p.Start, p.Rcvd, content, p.Start, p.Rcvd) == 0) << "part " << i + 1;
    held += p.Rcvd;
    if (p.Rcvd < 200000) missing.push_back(Range(p.Start + p.Rcvd, p.End));
  }
  EXPECT_EQ(held, Download.TotalRcvd());
  EXPECT_FALSE(QFileInfo::exists(Download.TargetFile()));

  Server.setRateLimit(400000);  // slow enough for ticks to report on the way
  Server.clearLog();
  Reports.clear();
  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Ranges("/big.bin"), missing);
  EXPECT_EQ(Folder.Entries(), QStringList{"big.bin"});
  ASSERT_GE(Reports.size(), 2u);
  // On a loaded machine the first tick may come before any new byte; it then counts none either.
  EXPECT_GE(Reports.front().TotalRcvd, held);
  EXPECT_EQ(Reports.front().Speed, Reports.front().TotalRcvd - held) << "resumed bytes are no speed";
}

struct TStateCase {
  const char* Name;
  int64_t DataFileSize;  // -1: no data file
  std::optional<std::vector<TStatePart>> State;
  bool Resumes;
  const char* Validator = nullptr;  // recorded in the state file; the server's ETag is "v2"
};

void PrintTo(const TStateCase& C, std::ostream* Os) { *Os << C.Name; }

class StateFileUse : public HttpDownloadTest, public ::testing::WithParamInterface<TStateCase> {};

// The document is 500000 bytes in five parts of 100000, with the ETag "v2". The data file holds the
// document's bytes where the state says they were received and zeros elsewhere, so only a correct resume,
// or a fresh start, gives the document.
TEST_P(StateFileUse, ResumesOnlyAStateThatDescribesTheDocument) {
  const TStateCase& c = GetParam();
  const int64_t size = 500000;
  const std::string content = qztest::RandomBytes(size, 9);
  Server.serve("/doc.bin", File{content, true, true, "application/octet-stream", "\"v2\""});
  Download.URL = Url("/doc.bin");
  Download.SaveDocName = "doc.bin";
  if (c.DataFileSize >= 0) {
    std::string data(static_cast<size_t>(c.DataFileSize), '\0');
    if (c.State) {
      for (const TStatePart& p : *c.State) {
        if (p.Start >= 0 && p.Rcvd > 0 && p.Start + p.Rcvd <= std::min<int64_t>(size, c.DataFileSize))
          data.replace(p.Start, p.Rcvd, content, p.Start, p.Rcvd);
      }
    }
    qztest::WriteFile(Download.DataFile(), QByteArray::fromStdString(data));
  }
  if (c.State) qztest::WriteFile(Download.StateFile(), StateText(*c.State, c.Validator));

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Folder.Entries(), QStringList{"doc.bin"});
  std::vector<std::string> expected = FreshRanges(size, 5);
  if (c.Resumes) {
    expected.clear();
    for (const TStatePart& p : *c.State)
      if (p.Rcvd < p.End - p.Start + 1) expected.push_back(Range(p.Start + p.Rcvd, p.End));
  }
  EXPECT_EQ(Ranges("/doc.bin"), expected);
  // Every run, resumed or fresh, names the version of its bytes: the one the probe reported.
  for (const auto& r : Server.requests("GET", "/doc.bin")) EXPECT_EQ(r.header("If-Range"), "\"v2\"");
}

std::vector<TStatePart> Fifths(std::vector<int64_t> Rcvd) {
  std::vector<TStatePart> parts;
  for (int64_t i = 0; i < static_cast<int64_t>(Rcvd.size()); ++i) parts.push_back({i * 100000, i * 100000 + 99999, Rcvd[i]});
  return parts;
}

INSTANTIATE_TEST_SUITE_P(
    States, StateFileUse,
    ::testing::Values(
        TStateCase{"matching_state", 500000, Fifths({100000, 0, 12345, 99999, 1}), true},
        TStateCase{"three_uneven_parts", 500000,
                   std::vector<TStatePart>{{0, 99, 100}, {100, 399999, 5000}, {400000, 499999, 0}}, true},
        TStateCase{"no_state_file", 500000, std::nullopt, false},
        TStateCase{"no_data_file", -1, Fifths({100000, 100000, 100000, 100000, 100000}), false},
        TStateCase{"data_file_of_another_size", 400000, Fifths({100000, 0, 0, 0, 0}), false},
        // Another version of the document: the state covers 600000 bytes.
        TStateCase{"state_of_another_size", 500000,
                   std::vector<TStatePart>{{0, 299999, 1000}, {300000, 599999, 1000}}, false},
        TStateCase{"gap_between_parts", 500000,
                   std::vector<TStatePart>{{0, 99999, 10}, {100001, 499999, 10}}, false},
        TStateCase{"overlapping_parts", 500000,
                   std::vector<TStatePart>{{0, 99999, 10}, {99999, 499999, 10}}, false},
        TStateCase{"received_more_than_the_part", 500000, Fifths({100001, 0, 0, 0, 0}), false},
        TStateCase{"negative_received", 500000, Fifths({-5, 0, 0, 0, 0}), false},
        TStateCase{"no_part_section", 500000, std::vector<TStatePart>{}, false},
        TStateCase{"state_of_this_version", 500000, Fifths({100000, 0, 12345, 99999, 1}), true, "\"v2\""},
        TStateCase{"state_of_another_version", 500000, Fifths({100000, 0, 12345, 99999, 1}), false, "\"v1\""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- another version of the document ----

struct TVersionCase {
  const char* Name;
  bool ProbeSeesTheChange;  // else the document changes after the probe, before the parts ask
};

void PrintTo(const TVersionCase& C, std::ostream* Os) { *Os << C.Name; }

class DocumentVersion : public HttpDownloadTest, public ::testing::WithParamInterface<TVersionCase> {};

// Version A is stopped midway; version B has the same size and another ETag. The resumed download must
// give B, never A's bytes with B's around them.
TEST_P(DocumentVersion, AChangedDocumentIsFetchedAnewInsteadOfMixedIn) {
  const TVersionCase& c = GetParam();
  const int64_t size = 1000000;
  const std::string versionA = qztest::RandomBytes(size, 31);
  const std::string versionB = qztest::RandomBytes(size, 32);
  Server.serve("/v.bin", File{versionA, true, true, "application/octet-stream", "\"a\""});
  Server.setRateLimit(100000);
  Download.URL = Url("/v.bin");
  Download.SaveDocName = "v.bin";
  ASSERT_EQ(Start(), 200);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Download.TotalRcvd() >= 150000; }, kWaitMs));
  Download.Stop();
  EXPECT_NE(qztest::ReadFile(Download.StateFile()).find("\nValidator=\"a\"\n[Part_2]"), std::string::npos);
  std::vector<std::string> missing;
  for (const TStatePart& p : ReadState(Download.StateFile())) missing.push_back(Range(p.Start + p.Rcvd, p.End));

  phonemanager::TProbeAnswer probe;
  if (!c.ProbeSeesTheChange) probe = dltest::ProbeAndWait(Download.URL);
  Server.serve("/v.bin", File{versionB, true, true, "application/octet-stream", "\"b\""});
  Server.setRateLimit(0);
  Server.clearLog();
  if (c.ProbeSeesTheChange) probe = dltest::ProbeAndWait(Download.URL);
  EXPECT_EQ(probe.Validator, c.ProbeSeesTheChange ? "\"b\"" : "\"a\"");

  ASSERT_EQ(Download.Start(probe), 200);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count == 2; }, kWaitMs));
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == versionB);
  EXPECT_EQ(Folder.Entries(), QStringList{"v.bin"});
  // Each request names the version its bytes belong to: A's resumed ones, then B's fresh ones.
  std::vector<std::string> resumed, fresh;
  for (const auto& r : Server.requests("GET", "/v.bin")) {
    EXPECT_TRUE(r.header("If-Range") == "\"a\"" || r.header("If-Range") == "\"b\"") << r.header("If-Range");
    (r.header("If-Range") == "\"a\"" ? resumed : fresh).push_back(r.header("Range"));
  }
  std::sort(resumed.begin(), resumed.end());
  std::sort(missing.begin(), missing.end());
  std::sort(fresh.begin(), fresh.end());
  std::vector<std::string> cut = FreshRanges(size, 5);
  std::sort(cut.begin(), cut.end());
  EXPECT_EQ(resumed, c.ProbeSeesTheChange ? std::vector<std::string>{} : missing);
  EXPECT_EQ(fresh, cut);
}

INSTANTIATE_TEST_SUITE_P(Versions, DocumentVersion,
                         ::testing::Values(TVersionCase{"changed_before_the_probe", true},
                                           TVersionCase{"changed_after_the_probe", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- a document that changes during the run ----

struct TChangeCase {
  const char* Name;
  bool HonoursIfRange;  // else the server serves a range of whatever version it has
  int Replacements;     // 1: the document changes once; 2: once more after the run started over
};

void PrintTo(const TChangeCase& C, std::ostream* Os) { *Os << C.Name; }

class DocumentChange : public HttpDownloadTest, public ::testing::WithParamInterface<TChangeCase> {};

// A (ETag "a") is served when the run begins. Part 3's request is held until the server has put B ("b")
// in A's place, and in the run that starts over until C ("c") has replaced B: the bytes of two versions
// must never make one document.
TEST_P(DocumentChange, IsFetchedAnewOnceAndNeverMixed) {
  const TChangeCase& c = GetParam();
  const int64_t size = 1000000;
  const int64_t part3 = 400000;
  const std::vector<std::string> versions = {qztest::RandomBytes(size, 51), qztest::RandomBytes(size, 52),
                                             qztest::RandomBytes(size, 53)};
  const std::vector<std::string> tags = {"\"a\"", "\"b\"", "\"c\""};
  const auto serve = [&](int V) {
    File file{versions[V], true, true, "application/octet-stream", tags[V]};
    file.ifRange = c.HonoursIfRange;
    Server.serve("/c.bin", file);
  };
  serve(0);
  for (int k = 1; k <= c.Replacements; ++k) {
    Server.addRule(Rule{.path = "/c.bin", .method = "GET", .rangeStart = part3, .times = 1, .gate = "v" + std::to_string(k)});
  }
  Download.URL = Url("/c.bin");
  ASSERT_EQ(Start(), 200);
  for (int k = 1; k <= c.Replacements; ++k) {
    ASSERT_TRUE(qztest::WaitUntil([&] {
      const auto gets = Server.requests("GET", "/c.bin");
      return std::count_if(gets.begin(), gets.end(), [&](const auto& R) { return R.header("Range") == Range(part3, 599999); }) >= k;
    }, kWaitMs));
    serve(k);
    Server.openGate("v" + std::to_string(k));
  }
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count == 1; }, kWaitMs));

  // Every request names the version of the run it belongs to: A's, then B's.
  std::vector<std::string> ofB;
  for (const auto& r : Server.requests("GET", "/c.bin")) {
    EXPECT_TRUE(r.header("If-Range") == tags[0] || r.header("If-Range") == tags[1]) << r.header("If-Range");
    if (r.header("If-Range") == tags[1]) ofB.push_back(r.header("Range"));
  }
  std::sort(ofB.begin(), ofB.end());
  std::vector<std::string> cut = FreshRanges(size, 5);
  std::sort(cut.begin(), cut.end());
  EXPECT_EQ(ofB, cut) << "the run starts over once, in five parts";
  if (c.Replacements == 1) {
    EXPECT_TRUE(Ends.Success);
    EXPECT_TRUE(Target() == versions[1]);
    EXPECT_EQ(Folder.Entries(), QStringList{"c.bin"});
    EXPECT_EQ(Download.Failure(), phonemanager::TDownloadFailure{});
  } else {
    EXPECT_FALSE(Ends.Success);
    EXPECT_FALSE(QFileInfo::exists(Download.TargetFile()));
    EXPECT_EQ(Download.Failure(), (phonemanager::TDownloadFailure{phonemanager::TDownloadFailure::Changed, 0}));
    EXPECT_EQ(phonemanager::FailureTip(Download.Failure()),
              QStringLiteral("服务器上的文件在下载期间一再改变，无法下载到完整的同一版本"));
    // What is kept is B's, named so: a later start resumes it only while B is served.
    EXPECT_NE(qztest::ReadFile(Download.StateFile()).find("\nValidator=\"b\"\n[Part_2]"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DocumentChange,
    ::testing::Values(TChangeCase{"replaced_once", true, 1}, TChangeCase{"replaced_once_if_range_ignored", false, 1},
                      TChangeCase{"replaced_twice", true, 2}, TChangeCase{"replaced_twice_if_range_ignored", false, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HttpDownloadTest, AFailedMoveKeepsEverythingAndTheNextStartOnlyMoves) {
  const std::string content = qztest::RandomBytes(200000, 4);
  Server.serve("/a.apk", content);
  Download.URL = Url("/a.apk");
  Download.SaveDocName = "a.apk";
  ASSERT_TRUE(QDir().mkpath(Download.TargetFile() + "/inside"));  // a folder where the target should go

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_FALSE(Ends.Success) << "a target that was not written is no success";
  EXPECT_TRUE(qztest::ReadFile(Download.DataFile()) == content);
  const std::vector<TStatePart> state = ReadState(Download.StateFile());
  ASSERT_EQ(state.size(), 5u);
  for (const TStatePart& p : state) EXPECT_EQ(p.Rcvd, p.End - p.Start + 1);

  ASSERT_TRUE(QDir(Download.TargetFile()).removeRecursively());
  Server.clearLog();
  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_TRUE(Ranges("/a.apk").empty()) << "nothing was left to ask for";
  EXPECT_EQ(Folder.Entries(), QStringList{"a.apk"});
}

// A file that is already there under the target's name belongs to no download of this one: it is never
// replaced, the run ends failed with everything kept, and once the name is free the next start only moves.
TEST_F(HttpDownloadTest, AnExistingTargetIsNeverReplaced) {
  const std::string content = qztest::RandomBytes(150000, 8);
  Server.serve("/a.apk", content);
  Download.URL = Url("/a.apk");
  qztest::WriteFile(Folder.Path() + "a.apk", "someone else's");
  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_FALSE(Ends.Success);
  EXPECT_EQ(Target(), "someone else's");
  EXPECT_TRUE(QFileInfo::exists(Download.DataFile()));

  ASSERT_TRUE(QFile::remove(Download.TargetFile()));
  Server.clearLog();
  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_TRUE(Ranges("/a.apk").empty());
}

// ---- failures before the parts ----

TEST_F(HttpDownloadTest, AnUnusableSaveFolderIsRefused) {
  qztest::WriteFile(Folder.Path() + "plain-file", "x");
  for (const QString& folder : {QString(), QStringLiteral("relative/dl"), Folder.Path() + "plain-file/sub"}) {
    Download.SetSavePath(folder);
    try {
      Download.CheckSavePath();
      ADD_FAILURE() << folder.toStdString() << " was accepted";
    } catch (const EHttpDownloadError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "无效的保存路径 " + Download.SavePath());
    }
  }
  EXPECT_FALSE(QFileInfo::exists("relative"));
}

// A save folder reached through a link in a shared folder: the link's owner (another user where the test
// runs as root) points it at a folder of theirs while the download runs. The run keeps to the folder that was
// checked: its state file, data file and finished document land there, and nothing of the other folder is
// taken or touched.
TEST_F(HttpDownloadTest, ALinkRepointedDuringTheDownloadLeadsNowhereElse) {
  const std::string content = qztest::RandomBytes(300000, 12);
  Server.serve("/a.apk", content);
  Download.URL = Url("/a.apk");
  const qztest::TRelinkedFolder folder(Folder.Path().chopped(1),
                                       {{"a.apk.~vqdl", "someone else's"}, {"a.apk.~vqdl2", "[Part_1]"}});
  Download.SetSavePath(folder.Link);

  // Stopped: the state file goes where the data file is.
  ASSERT_EQ(Start(), 200);
  folder.PointAtOther();
  Download.Stop();
  EXPECT_EQ(QDir(folder.Real).entryList(QDir::Files), (QStringList{"a.apk.~vqdl", "a.apk.~vqdl2"}));

  // Finished: the document is moved within the checked folder.
  folder.PointAtReal();
  ASSERT_EQ(Start(), 200);
  folder.PointAtOther();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count == 2; }, kWaitMs));
  EXPECT_TRUE(Ends.Success);
  EXPECT_EQ(Download.TargetFile(), QFileInfo(folder.Real).canonicalFilePath() + "/a.apk");
  EXPECT_TRUE(qztest::ReadFile(folder.Real + "a.apk") == content);
  EXPECT_EQ(QDir(folder.Real).entryList(QDir::Files), QStringList{"a.apk"});
  EXPECT_TRUE(folder.OtherUntouched());
}

struct TNameCase {
  const char* Name;
  QString Url;
  QString DocName;  // the decoded DocumentName of the address
  bool Valid;
};

void PrintTo(const TNameCase& C, std::ostream* Os) { *Os << C.Name; }

class DocumentNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(DocumentNames, ComeFromTheLastPathSegmentAndAreConfined) {
  const TNameCase& c = GetParam();
  const QString name = qz::DocumentName(QUrl(c.Url), QUrl::FullyDecoded);
  EXPECT_EQ(name, c.DocName);
  EXPECT_EQ(phonemanager::IsValidDocName(name), c.Valid);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DocumentNames,
    ::testing::Values(
        TNameCase{"plain", "http://h/dl/a.apk", "a.apk", true},
        TNameCase{"query_cut_off", "http://h/dl/a.apk?x=1&y=/b", "a.apk", true},
        TNameCase{"folder_address", "http://h/dl/", "document.htm", true},
        TNameCase{"no_path", "http://h", "document.htm", true},
        TNameCase{"only_a_query", "http://h/?a.apk", "document.htm", true},
        TNameCase{"encoded_chinese", "http://h/%E5%BA%94%E7%94%A8.apk", "应用.apk", true},
        TNameCase{"encoded_slashes_climb_nowhere", "http://h/dl/..%2F..%2Fevil.sh", "evil.sh", true},
        TNameCase{"dot_dot", "http://h/dl/%2E%2E", "..", false},
        TNameCase{"dot", "http://h/dl/%2E", ".", false},
        TNameCase{"backslash", "http://h/dl/..%5C..%5Cevil", "..\\..\\evil", false},
        TNameCase{"colon", "http://h/dl/c%3Aevil", "c:evil", false},
        TNameCase{"control_character", "http://h/dl/a%01b", QString("a\x01" "b"), false},
        TNameCase{"nul", "http://h/dl/a%00b", QString::fromUtf8("a\0b", 3), false},
        // Format characters make a name look like another; a leading dot hides the file.
        TNameCase{"right_to_left_mark", "http://h/dl/wall%E2%80%8Fgpj.sh", QString::fromUtf8("wall\u200Fgpj.sh"), false},
        TNameCase{"tag_as_surrogate_pair", "http://h/dl/a%F3%A0%80%81.apk", QString::fromUtf8("a\U000E0001.apk"), false},
        TNameCase{"leading_dot", "http://h/dl/.bashrc", ".bashrc", false},
        TNameCase{"blank_at_the_end", "http://h/dl/a.apk%20", "a.apk ", false},
        TNameCase{"longest_name", "http://h/" + QString(248, 'x'),
                  QString(248, 'x'), true},
        TNameCase{"name_too_long_for_the_suffix", "http://h/" + QString(249, 'x'),
                  QString(249, 'x'), false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HttpDownloadTest, ABadNameFromTheServerOrTheCallerCreatesNothing) {
  Server.serve("/dl/a%7Cb.apk", "x");
  Server.serve("/dl/ok.apk", "x");
  const struct {
    const char* Target;
    QString Given;
    QString Message;
  } cases[] = {
      {"/dl/a%7Cb.apk", "", "不合法的文件名 a|b.apk"},
      {"/dl/ok.apk", "sub/ok.apk", "不合法的文件名 sub/ok.apk"},
      {"/dl/ok.apk", "..", "不合法的文件名 .."},
  };
  for (const auto& c : cases) {
    Download.URL = Url(c.Target);
    Download.SaveDocName = c.Given;
    try {
      Start();
      ADD_FAILURE() << c.Target << " was accepted";
    } catch (const EHttpDownloadError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
    }
  }
  EXPECT_TRUE(Folder.Entries().isEmpty());
  EXPECT_TRUE(Server.requests("GET", "/dl/ok.apk").empty());
  EXPECT_FALSE(Download.Running());
}

TEST_F(HttpDownloadTest, AProbeOtherThan200StartsNothing) {
  Server.serve("/here.bin", "x");
  Server.addRule(Rule{"/busy.bin", "HEAD", std::nullopt, -1, 503});
  uint16_t closedPort = 0;
  {
    fakehttp::FakeHttpServer gone;
    closedPort = gone.port();
  }
  const struct {
    QString Url;
    int Status;
  } cases[] = {
      {Url("/missing.bin"), 404},
      {Url("/busy.bin"), 503},
      {QStringLiteral("http://127.0.0.1:%1/here.bin").arg(closedPort), 0},
  };
  for (const auto& c : cases) {
    Download.URL = c.Url;
    EXPECT_EQ(Start(), c.Status) << c.Url.toStdString();
    EXPECT_FALSE(Download.Running());
  }
  EXPECT_TRUE(Folder.Entries().isEmpty());
  EXPECT_EQ(Ends.Count, 0);
}

// What a page's link leads the probe to: only secure addresses (https, or http to this machine) are asked,
// and relocations only to such addresses, never from https to http.
TEST_F(HttpDownloadTest, OnlySecureAddressesAndRelocationsAreAsked) {
  Server.serve("/here.bin", "x");
  Server.redirect("/to-here", "/here.bin");
  Server.redirect("/to-localhost", "http://localhost:" + std::to_string(Server.port()) + "/here.bin");
  Server.redirect("/to-file", "file:///etc/hostname");
  Server.redirect("/to-other-host", "http://192.0.2.1/here.bin");
  Server.redirect("/to-ftp", "ftp://127.0.0.1/here.bin");
  const struct {
    QString Url;
    bool Refused;
    int Status;
  } cases[] = {
      {Url("/here.bin"), false, 200},
      {Url("/to-here"), false, 200},
      {Url("/to-localhost"), false, 200},
      {Url("/to-file"), true, 0},
      {Url("/to-other-host"), true, 0},
      {Url("/to-ftp"), true, 0},
      {QStringLiteral("http://192.0.2.1/here.bin"), true, 0},
      {QStringLiteral("file:///etc/hostname"), true, 0},
      {QStringLiteral("ftp://127.0.0.1/here.bin"), true, 0},
      {QStringLiteral("not an address"), true, 0},
  };
  for (const auto& c : cases) {
    const phonemanager::TProbeAnswer answer = dltest::ProbeAndWait(c.Url);
    EXPECT_EQ(!answer.Refused.isEmpty(), c.Refused) << c.Url.toStdString() << ": " << answer.Refused.toStdString();
    EXPECT_EQ(answer.Status, c.Status) << c.Url.toStdString();
  }
  EXPECT_TRUE(Server.requests("GET", "/here.bin").empty());
}

TEST_F(HttpDownloadTest, NoUsableLengthOrNoDataFileStartsNothing) {
  Server.serve("/nolength.bin", File{"abc", true, false});
  Download.URL = Url("/nolength.bin");
  EXPECT_EQ(Start(), THttpDownload::kNotStarted);
  EXPECT_TRUE(Folder.Entries().isEmpty());

  Server.serve("/a.bin", qztest::RandomBytes(1000, 1));
  Download.URL = Url("/a.bin");
  Download.SaveDocName.clear();
  ASSERT_TRUE(QDir().mkpath(Folder.Path() + "a.bin.~vqdl"));  // the data file cannot be made
  EXPECT_EQ(Start(), THttpDownload::kNotStarted);
  EXPECT_FALSE(Download.Running());
  EXPECT_TRUE(Server.requests("GET", "/a.bin").empty());
  EXPECT_EQ(Ends.Count, 0);
}

// ---- answers of the parts ----

struct TPartCase {
  const char* Name;
  Rule PartRule;  // applies to the part that begins at 200000
  bool Success;
  std::vector<std::string> Part2Ranges;  // what part 2 asked for, in order
  int64_t Part2Rcvd;                     // its RcvdSize in the state file when the run failed
};

void PrintTo(const TPartCase& C, std::ostream* Os) { *Os << C.Name; }

class PartAnswers : public HttpDownloadTest, public ::testing::WithParamInterface<TPartCase> {};

TEST_P(PartAnswers, RepeatHiccupsAndStopAtDefiniteAnswers) {
  const TPartCase& c = GetParam();
  const std::string content = qztest::RandomBytes(1000000, 2);
  Server.serve("/p.bin", content);
  Server.addRule(c.PartRule);
  Download.URL = Url("/p.bin");

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_EQ(Ends.Success, c.Success);
  std::vector<std::string> part2;
  for (const std::string& r : Ranges("/p.bin", false))
    if (std::stoll(r.substr(6)) >= 200000 && std::stoll(r.substr(6)) < 400000) part2.push_back(r);
  EXPECT_EQ(part2, c.Part2Ranges);
  if (c.Success) {
    EXPECT_TRUE(Target() == content);
    EXPECT_EQ(Folder.Entries(), QStringList{"p.bin"});
  } else {
    EXPECT_FALSE(QFileInfo::exists(Download.TargetFile())) << "an incomplete document never takes the target name";
    const std::vector<TStatePart> state = ReadState(Download.StateFile());
    ASSERT_EQ(state.size(), 5u);
    EXPECT_EQ(state[1].Rcvd, c.Part2Rcvd);
    for (size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(state[i].Rcvd, 200000);
  }
}

Rule PartRule(int Status, int Times) {
  Rule rule{"/p.bin", "GET", 200000, Times, Status};
  return rule;
}

Rule CutRule(uint64_t AfterBytes) {
  Rule rule{"/p.bin", "GET", 200000, 1};
  rule.cutAfterBytes = AfterBytes;
  return rule;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PartAnswers,
    ::testing::Values(
        TPartCase{"not_found_ends_the_part", PartRule(404, -1), false, {Range(200000, 399999)}, 0},
        TPartCase{"forbidden_ends_the_part", PartRule(403, -1), false, {Range(200000, 399999)}, 0},
        TPartCase{"unsatisfiable_ends_the_part", PartRule(416, -1), false, {Range(200000, 399999)}, 0},
        TPartCase{"server_error_is_repeated", PartRule(503, 2), true,
                  {Range(200000, 399999), Range(200000, 399999), Range(200000, 399999)}, 0},
        TPartCase{"too_many_requests_is_repeated", PartRule(429, 1), true,
                  {Range(200000, 399999), Range(200000, 399999)}, 0},
        TPartCase{"a_cut_connection_resumes_where_it_broke", CutRule(70000), true,
                  {Range(200000, 399999), Range(270000, 399999)}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The part requests of part 2 (bytes 200000 to 399999) that the server has seen.
size_t Part2Requests(const fakehttp::FakeHttpServer& Server, const std::string& Path) {
  size_t count = 0;
  for (const auto& r : Server.requests("GET", Path)) {
    const long long first = std::stoll(r.header("Range").substr(6));
    if (first >= 200000 && first < 400000) ++count;
  }
  return count;
}

// A part whose requests fail is asked again after 1, 2, 4, 8 ... ticks, and completes once it is served.
TEST_F(HttpDownloadTest, AFailingPartWaitsLongerAfterEachFailureAndCompletesWhenServed) {
  const std::string content = qztest::RandomBytes(1000000, 2);
  Server.serve("/p.bin", content);
  Server.addRule(PartRule(503, 4));
  Download.URL = Url("/p.bin");
  std::vector<size_t> seen;  // part 2's requests at each tick
  Download.OnDownloadState = [&](int64_t, int64_t, int64_t, float) { seen.push_back(Part2Requests(Server, "/p.bin")); };

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Part2Requests(Server, "/p.bin"), 5u);
  const auto fifth = std::find_if(seen.begin(), seen.end(), [](size_t N) { return N >= 5; });
  ASSERT_NE(fifth, seen.end());
  // Sent no earlier than 1 + 2 + 4 + 8 ticks after the first, so seen no earlier than the tick after that.
  EXPECT_GE(fifth - seen.begin(), 15);
}

// A server that stays down costs ever fewer requests: the waits reach 16 ticks by the sixth.
TEST_F(HttpDownloadTest, ALastingFailureIsAskedAgainEverMoreRarelyUntilStopped) {
  Server.serve("/p.bin", qztest::RandomBytes(1000000, 2));
  Server.addRule(PartRule(500, -1));
  Download.URL = Url("/p.bin");
  ASSERT_EQ(Start(), 200);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Reports.size() >= 45; }, kWaitMs));
  // Asked at the start and after 1, 3, 7, 15 and 31 ticks; the next would follow at 61.
  EXPECT_GE(Part2Requests(Server, "/p.bin"), 3u);
  EXPECT_LE(Part2Requests(Server, "/p.bin"), 6u);
  EXPECT_TRUE(Download.Running()) << "a failing part never ends the download by itself";

  Download.Stop();
  EXPECT_EQ(Ends.Count, 1);
  EXPECT_FALSE(Ends.Success);
  EXPECT_EQ(Download.Failure(), phonemanager::TDownloadFailure{}) << "a stop is no failure";
  const std::vector<TStatePart> state = ReadState(Download.StateFile());
  ASSERT_EQ(state.size(), 5u);
  EXPECT_EQ(state[1].Rcvd, 0);
  for (size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(state[i].Rcvd, 200000);
}

// A run whose parts all wait to be asked again can be held by its owner: it says so once, asks nobody on its
// own, tells once that a repeat is due, and sends it when the owner lets it; the parts keep what they hold.
TEST_F(HttpDownloadTest, AHeldRunAsksAgainOnlyWhenItsOwnerLetsIt) {
  using phonemanager::TDownloadFailure;
  const std::string content = qztest::RandomBytes(1000000, 2);
  Server.serve("/p.bin", content);
  Server.addRule(PartRule(503, -1));
  Download.URL = Url("/p.bin");
  int waits = 0;
  int dues = 0;
  Download.OnWaitToRepeat = [&](THttpDownload* Sender) {
    EXPECT_EQ(Sender, &Download);
    ++waits;
  };
  Download.OnRepeatDue = [&](THttpDownload*) { ++dues; };

  ASSERT_EQ(Start(), 200);
  // Parts 1, 3, 4 and 5 complete; part 2 is refused and then waits alone.
  ASSERT_TRUE(qztest::WaitUntil([&] { return dues == 1; }, kWaitMs));
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(Download.WaitingToRepeat());
  EXPECT_EQ(Download.RepeatCause(), (TDownloadFailure{TDownloadFailure::Http, 503}));
  EXPECT_EQ(Download.TotalRcvd(), 800000);
  const size_t asked = Part2Requests(Server, "/p.bin");
  const size_t ticks = Reports.size();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Reports.size() >= ticks + 10; }, kWaitMs));
  EXPECT_EQ(Part2Requests(Server, "/p.bin"), asked) << "a held run asks nobody on its own";
  EXPECT_EQ(dues, 1);

  Download.RepeatNow();
  EXPECT_FALSE(Download.WaitingToRepeat());
  ASSERT_TRUE(qztest::WaitUntil([&] { return dues == 2; }, kWaitMs));
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(Part2Requests(Server, "/p.bin"), asked + 1);

  Server.clearRules();
  Download.RepeatNow();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count == 1; }, kWaitMs));
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Part2Requests(Server, "/p.bin"), asked + 2);
  EXPECT_FALSE(Download.WaitingToRepeat());
}

TEST_F(HttpDownloadTest, BytesThatCannotBeWrittenAreNeverCounted) {
  const std::string content = qztest::RandomBytes(1000000, 14);
  Server.serve("/w.bin", content);
  Download.URL = Url("/w.bin");
  ASSERT_EQ(Start(), 200);
  {
    // Set before the event loop runs again, so before the first byte arrives: writes past 500000 bytes
    // fail (EFBIG) the way they would on a full disk.
    dltest::TFileSizeLimit limit(500000);
    ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count > 0; }, kWaitMs));
  }
  EXPECT_FALSE(Ends.Success);
  EXPECT_FALSE(QFileInfo::exists(Download.TargetFile()));
  const std::vector<TStatePart> state = ReadState(Download.StateFile());
  ASSERT_EQ(state.size(), 5u);
  EXPECT_EQ(state[0].Rcvd, 200000);
  EXPECT_EQ(state[1].Rcvd, 200000);
  EXPECT_LE(state[2].Rcvd, 100000);
  EXPECT_EQ(state[3].Rcvd, 0);
  EXPECT_EQ(state[4].Rcvd, 0);
  const std::string data = qztest::ReadFile(Download.DataFile());
  EXPECT_TRUE(data.compare(0, 400000 + state[2].Rcvd, content, 0, 400000 + state[2].Rcvd) == 0);

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
}

class RangesIgnored : public HttpDownloadTest, public ::testing::WithParamInterface<const char*> {};

// With an ETag, every request names it in If-Range: a 200 that names the same version is the server
// ignoring ranges, not a change of the document.
TEST_P(RangesIgnored, NeverCorruptTheDocument) {
  const int64_t size = 500000;
  const std::string content = qztest::RandomBytes(size, 6);
  Server.serve("/norange.bin", File{content, false, true, "application/octet-stream", GetParam()});
  Download.URL = Url("/norange.bin");

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_EQ(Ends.Count, 1);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(Folder.Entries(), QStringList{"norange.bin"});
  // The five ranged requests of the cut, then the whole document as one part from byte 0.
  const std::vector<std::string> ranges = Ranges("/norange.bin", false);
  ASSERT_EQ(ranges.size(), 6u);
  EXPECT_EQ(ranges.back(), Range(0, size - 1));
}

INSTANTIATE_TEST_SUITE_P(Tags, RangesIgnored, ::testing::Values("", "\"t\""),
                         [](const auto& info) { return std::string(*info.param ? "with_etag" : "without_etag"); });

// ---- stalls ----

constexpr int kServerStallMs = 60000;  // far beyond every wait here: only the idle cut can end it in time

struct TStallCase {
  const char* Name;
  uint64_t StallAfterBytes;
  std::vector<std::string> Part2Ranges;
};

void PrintTo(const TStallCase& C, std::ostream* Os) { *Os << C.Name; }

class PartStall : public HttpDownloadTest, public ::testing::WithParamInterface<TStallCase> {};

TEST_P(PartStall, IsCutAfterTimeoutTicksAndAskedForAgainFromItsPosition) {
  const TStallCase& c = GetParam();
  const std::string content = qztest::RandomBytes(1000000, 12);
  Server.serve("/s.bin", content);
  Rule stall{"/s.bin", "GET", 200000, 1};
  stall.stallMs = kServerStallMs;
  stall.stallAfterBytes = c.StallAfterBytes;
  Server.addRule(stall);
  Download.URL = Url("/s.bin");
  Download.Timeout = 4;

  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  std::vector<std::string> part2;
  for (const std::string& r : Ranges("/s.bin", false))
    if (std::stoll(r.substr(6)) >= 200000 && std::stoll(r.substr(6)) < 400000) part2.push_back(r);
  EXPECT_EQ(part2, c.Part2Ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, PartStall,
    ::testing::Values(TStallCase{"before_the_answer", 0, {Range(200000, 399999), Range(200000, 399999)}},
                      TStallCase{"after_1000_bytes", 1000, {Range(200000, 399999), Range(201000, 399999)}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HttpDownloadTest, DestructionWhileThePartsRunFiresNothingAndLeavesNothingBehind) {
  const std::string content = qztest::RandomBytes(1000000, 16);
  Server.serve("/d.bin", content);
  Server.serve("/next.bin", content);
  Server.setRateLimit(200000);
  auto* doomed = new THttpDownload;
  doomed->TimerInterval = 50;
  doomed->SetSavePath(Folder.Path());
  doomed->URL = Url("/d.bin");
  int doomedEnds = 0;
  doomed->OnDownloadDone = [&doomedEnds](THttpDownload*, bool) { ++doomedEnds; };
  ASSERT_EQ(doomed->Start(dltest::ProbeAndWait(doomed->URL)), 200);
  ASSERT_TRUE(qztest::WaitUntil([&] { return doomed->TotalRcvd() >= 100000; }, kWaitMs));
  delete doomed;

  // Another download runs to its end on the same event loop, past whatever the first one left queued.
  Server.setRateLimit(0);
  Download.URL = Url("/next.bin");
  ASSERT_EQ(StartAndWait(), 200);
  EXPECT_TRUE(Ends.Success);
  EXPECT_TRUE(Target() == content);
  EXPECT_EQ(doomedEnds, 0);
  EXPECT_EQ(Folder.Entries(), (QStringList{"d.bin.~vqdl", "next.bin"})) << "no state file, no target";
}

TEST_F(HttpDownloadTest, AProbeDestroyedWhileItWaitsAnswersNothing) {
  Server.serve("/s.bin", "x");
  Server.addRule(Rule{"/s.bin", "HEAD", std::nullopt, -1, 0, kServerStallMs});
  auto* probe = new phonemanager::THttpProbe;
  int answers = 0;
  QObject::connect(probe, &phonemanager::THttpProbe::Answered, [&answers] { ++answers; });
  probe->Start(Url("/s.bin"));
  EXPECT_TRUE(probe->Running());
  ASSERT_TRUE(Server.waitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  delete probe;
  // Another probe is answered on the same event loop, past whatever the first one left queued.
  Server.serve("/t.bin", "xy");
  EXPECT_EQ(dltest::ProbeAndWait(Url("/t.bin")).Size, 2);
  EXPECT_EQ(answers, 0);
}

TEST_F(HttpDownloadTest, AStalledProbeEndsWithinItsLimit) {
  Server.serve("/s.bin", "x");
  Server.addRule(Rule{"/s.bin", "HEAD", std::nullopt, -1, 0, kServerStallMs});
  const int saved = phonemanager::THttpProbe::ProbeTimeoutMs;
  phonemanager::THttpProbe::ProbeTimeoutMs = 300;
  Download.URL = Url("/s.bin");
  EXPECT_EQ(Start(), 0);
  phonemanager::THttpProbe::ProbeTimeoutMs = saved;
  EXPECT_TRUE(Folder.Entries().isEmpty());
}

}  // namespace
