// Downloads through the exports from the loopback fake server, compared byte for byte with
// pseudo-random content: part splitting, names, failures, recoveries, stop and resume, resume files that
// are refused, continued tasks whose probe fails.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "VqDownloader.h"
#include "VqTestSupport.h"

namespace {

using fakehttp::FakeHttpServer;
using fakehttp::Rule;
using vqtest::PartRecord;

// Every request the downloader makes, probe and parts alike, must carry exactly this agent string.
const char* const kUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0; BOIE9;ZHCN)";
// Passed as the referer when a task is created and expected back on every request.
const char* const kReferer = "http://store.example/page?id=7";
// Upper bound in milliseconds for every wait on a task or the server.
constexpr int kWaitMs = 30000;

// The exports take UTF-16 strings, so every string passed to them goes through one of these two
// helpers.
std::u16string U(const QString& S) { return S.toStdU16String(); }
std::u16string U(const std::string& S) { return QString::fromStdString(S).toStdU16String(); }

// Builds the inclusive Range header a part request must send, e.g. Range(400, 599) gives
// "bytes=400-599".
std::string Range(uint64_t First, uint64_t Last) {
  return "bytes=" + std::to_string(First) + "-" + std::to_string(Last);
}

// Each test gets its own fake server and temporary folder, with the library initialised before the
// test and uninitialised after it.
class VqDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Tmp.isValid());
    // The trailing slash lets file names be appended directly to m_Dir.
    m_Dir = m_Tmp.path() + "/";
    Vq_Init();
  }
  void TearDown() override { Vq_Uninit(); }

  // Continued selects Vq_CreateContinuedTask, which picks up an existing resume file; an empty
  // Name lets the task choose the target name. The converted strings are held in locals so their
  // c_str() pointers stay valid for the call.
  int32_t Create(const std::string& Url, const QString& Name = {}, bool Continued = false) {
    int32_t id = 0;
    std::u16string u = U(Url), r = U(std::string(kReferer)), d = U(m_Dir), n = U(Name);
    auto create = Continued ? Vq_CreateContinuedTask : Vq_CreateNewTask;
    EXPECT_EQ(create(u.c_str(), r.c_str(), d.c_str(), n.c_str(), &id), VQ_OK);
    return id;
  }
  static TVqTaskInfo Info(int32_t Id) {
    TVqTaskInfo info{};
    EXPECT_EQ(Vq_QueryTaskInfo(Id, &info), VQ_OK);
    return info;
  }
  // Polls the task's state until it is one of States or the timeout passes.
  static bool WaitForState(int32_t Id, std::set<TVqTaskState> States, int TimeoutMs = kWaitMs) {
    return qztest::WaitUntil([&] { return States.count(Info(Id).State) > 0; }, TimeoutMs);
  }
  // Idle counts as ended because a stopped task rests there rather than in a failed state.
  static bool WaitEnded(int32_t Id) { return WaitForState(Id, {vtsCompleted, vtsFailed, vtsIdle}); }
  // Downloads url to the end; the task's final info.
  TVqTaskInfo Run(const std::string& Url, const QString& Name = {}) {
    int32_t id = Create(Url, Name);
    EXPECT_EQ(Vq_StartTask(id), VQ_OK);
    EXPECT_TRUE(WaitEnded(id));
    return Info(id);
  }

  // The Range header of each GET to Path, in the order the server received them.
  std::vector<std::string> GetRanges(const std::string& Path) const {
    std::vector<std::string> out;
    for (const auto& r : m_Server.requests("GET", Path)) out.push_back(r.header("Range"));
    return out;
  }
  // Parts run side by side, so request order varies and range lists are compared sorted.
  static std::vector<std::string> Sorted(std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  }
  // Directories are listed too, so a leftover folder would also show up as an unexpected entry.
  QStringList Files() const { return QDir(m_Dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

  // The resume file agrees with the data file: each part's received bytes are the content's bytes.
  void ExpectResumeMatchesDisk(const QString& Name, const std::string& Content,
                               const std::vector<PartRecord>& Parts) const {
    // Bytes in the data file sit at their absolute offsets in the target; e.g. a part with Start
    // 400 and Recv 150 must match content bytes 400 to 549.
    std::string data = qztest::ReadFile(m_Dir + Name + ".vqd");
    for (size_t k = 0; k < Parts.size(); ++k) {
      const PartRecord& p = Parts[k];
      // A part with nothing received claims no bytes, so there is nothing to compare.
      if (p.Recv == 0) continue;
      ASSERT_LE(p.Start + p.Recv, data.size()) << "part " << k + 1;
      EXPECT_TRUE(data.compare(p.Start, p.Recv, Content, p.Start, p.Recv) == 0) << "part " << k + 1;
    }
  }

  // Declared first so it outlives the temporary folder and is still running during TearDown's
  // Vq_Uninit.
  FakeHttpServer m_Server;
  QTemporaryDir m_Tmp;
  QString m_Dir;
};

// ---- splitting into parts and the request headers ----

struct SplitRow {
  const char* label;
  size_t size;
  // Whether the fake server honours Range headers.
  bool ranges;
  std::vector<std::string> expected;
};

void PrintTo(const SplitRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqSplitTest : public VqDownloadTest, public ::testing::WithParamInterface<SplitRow> {};

TEST_P(VqSplitTest, FetchesEveryByteInTheExpectedRanges) {
  const SplitRow& row = GetParam();
  // Seeding by size gives each row different content.
  const std::string content = qztest::RandomBytes(row.size, static_cast<uint32_t>(row.size));
  m_Server.serve("/f.bin", fakehttp::File{content, row.ranges});
  TVqTaskInfo info = Run(m_Server.url("/f.bin"));

  ASSERT_EQ(info.State, vtsCompleted);
  EXPECT_EQ(std::u16string(info.FileName), u"f.bin");
  EXPECT_EQ(int64_t{info.FileSize}, static_cast<int64_t>(row.size));
  EXPECT_EQ(int64_t{info.Downloaded}, static_cast<int64_t>(row.size));
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);
  // The data and resume files must both be gone once the target is complete.
  EXPECT_EQ(Files(), QStringList{"f.bin"}) << "no data or resume file stays";

  // Exactly one HEAD probe per run, whatever the number of parts.
  EXPECT_EQ(m_Server.requests("HEAD", "/f.bin").size(), 1u);
  EXPECT_EQ(Sorted(GetRanges("/f.bin")), Sorted(row.expected));
  for (const auto& r : m_Server.requests()) {
    EXPECT_EQ(r.header("User-Agent"), kUserAgent);
    EXPECT_EQ(r.header("Referer"), kReferer);
    // Identity encoding keeps the bytes on the wire the file's own bytes, so ranges and offsets
    // agree.
    EXPECT_EQ(r.header("Accept-Encoding"), "identity");
  }
}

// A file is split into five parts of size/5 bytes, the last taking the rest: 12 / 5 = 2 gives 0-1,
// 2-3, 4-5, 6-7 and 8-11; 6 / 5 = 1 gives a last part of 4-5. Files of 1 and of 5 bytes are
// fetched in a single part.
INSTANTIATE_TEST_SUITE_P(
    Sizes, VqSplitTest,
    ::testing::Values(
        SplitRow{"one_byte", 1, true, {Range(0, 0)}},
        SplitRow{"five_bytes_one_part", 5, true, {Range(0, 4)}},
        SplitRow{"six_bytes_last_part_takes_the_rest", 6, true,
                 {Range(0, 0), Range(1, 1), Range(2, 2), Range(3, 3), Range(4, 5)}},
        SplitRow{"twelve_bytes", 12, true, {Range(0, 1), Range(2, 3), Range(4, 5), Range(6, 7), Range(8, 11)}},
        SplitRow{"odd_megabyte", 1000003, true,
                 {Range(0, 199999), Range(200000, 399999), Range(400000, 599999), Range(600000, 799999),
                  Range(800000, 1000002)}},
        SplitRow{"five_bytes_server_ignores_ranges", 5, false, {Range(0, 4)}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- target names ----

struct NameRow {
  const char* label;
  // A redirected request gets "?x=1" appended to its target, so the name must come from the
  // redirected path without its query.
  const char* requested;  // path asked for; redirected to served when they differ
  const char* served;
  const char* given;
  // Files made before the run with the content "old"; they must keep it, and the new name must
  // avoid them.
  std::vector<const char*> existing;
  const char* expected;
};

void PrintTo(const NameRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqNameTest : public VqDownloadTest, public ::testing::WithParamInterface<NameRow> {};

TEST_P(VqNameTest, ChoosesTheTargetName) {
  const NameRow& row = GetParam();
  const std::string content = qztest::RandomBytes(1000, 3);
  m_Server.serve(row.served, content);
  if (std::string(row.requested) != row.served) {
    // The query is added on the redirect target only, so the name taken must drop it.
    m_Server.redirect(row.requested, m_Server.url(std::string(row.served) + "?x=1"));
  }
  for (const char* name : row.existing) qztest::WriteFile(m_Dir + name, "old");

  TVqTaskInfo info = Run(m_Server.url(row.requested), row.given);

  ASSERT_EQ(info.State, vtsCompleted);
  EXPECT_EQ(QString::fromStdU16String(info.FileName), row.expected);
  EXPECT_TRUE(qztest::ReadFile(m_Dir + row.expected) == content);
  for (const char* name : row.existing) EXPECT_EQ(qztest::ReadFile(m_Dir + name), "old") << name;
  QStringList expectedFiles{row.expected};
  for (const char* name : row.existing) expectedFiles << name;
  expectedFiles.sort();
  EXPECT_EQ(Files(), expectedFiles);
  // Redirected part requests keep their ranges.
  std::vector<std::string> fiveRanges = {Range(0, 199), Range(200, 399), Range(400, 599), Range(600, 799),
                                         Range(800, 999)};
  // The 1000 bytes split into five parts of 200, and part requests after a redirect still go to
  // the served path with these ranges.
  EXPECT_EQ(Sorted(GetRanges(row.served)), fiveRanges);
}

// Numbering goes before the extension, and past every number already taken: with drv.zip and
// drv(1).zip present the target becomes drv(2).zip.
INSTANTIATE_TEST_SUITE_P(
    Names, VqNameTest,
    ::testing::Values(
        NameRow{"from_the_redirected_address_without_query", "/go", "/files/drv.zip", "", {}, "drv.zip"},
        NameRow{"given_name_is_not_replaced", "/go", "/files/drv.zip", "mine.bin", {}, "mine.bin"},
        NameRow{"path_ending_in_slash", "/dir/", "/dir/", "", {}, "document.htm"},
        NameRow{"numbered_past_existing_files", "/files/drv.zip", "/files/drv.zip", "",
                {"drv.zip", "drv(1).zip"}, "drv(2).zip"},
        NameRow{"given_name_without_extension_numbered", "/files/drv.zip", "/files/drv.zip", "drv", {"drv"},
                "drv(1)"},
        NameRow{"given_name_numbered_too", "/files/drv.zip", "/files/drv.zip", "mine.bin", {"mine.bin"},
                "mine(1).bin"}),
    [](const auto& info) { return std::string(info.param.label); });

// A served name containing ":" is not accepted as a file name: the probe fails before any GET,
// with no files and an empty FileName.
TEST_F(VqDownloadTest, AServedNameThatIsNoFileNameFailsTheProbeWithoutFiles) {
  m_Server.serve("/files/a:b.zip", qztest::RandomBytes(1000, 1));
  TVqTaskInfo info = Run(m_Server.url("/files/a:b.zip"));
  EXPECT_EQ(info.State, vtsFailed);
  EXPECT_EQ(info.FileName[0], u'\0');
  EXPECT_TRUE(m_Server.requests("GET", "/files/a:b.zip").empty());
  EXPECT_EQ(Files(), QStringList{});
}

// ---- failures ----

struct FailRow {
  const char* label;
  // Sets up the server for the row and returns the address to download; the content is what a
  // working server would serve.
  std::function<std::string(FakeHttpServer&, const std::string& Content)> setup;  // the URL to fetch
  // Expected Recv per part in the resume file; an empty list means no file may be written at all.
  std::vector<uint64_t> recv;  // expected Recv per part in the resume file; empty: no file may be written
};

void PrintTo(const FailRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqFailureTest : public VqDownloadTest, public ::testing::WithParamInterface<FailRow> {};

TEST_P(VqFailureTest, EndsFailedAndLeavesOnlyConsistentFiles) {
  const FailRow& row = GetParam();
  const std::string content = qztest::RandomBytes(1000, 5);
  const std::string url = row.setup(m_Server, content);
  int32_t id = Create(url, "f.bin");
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(WaitEnded(id));
  TVqTaskInfo info = Info(id);
  EXPECT_EQ(info.State, vtsFailed);
  // A task that has ended failed is no longer running, so stopping it is refused.
  EXPECT_EQ(Vq_StopTask(id), VQ_TASK_NOT_RUNNING);
  EXPECT_FALSE(QFile::exists(m_Dir + "f.bin"));
  if (row.recv.empty()) {
    EXPECT_EQ(Files(), QStringList{}) << "a failed probe writes nothing";
    return;
  }
  std::vector<PartRecord> parts = vqtest::ReadResumeFile(m_Dir + "f.bin.vqd.cfg");
  ASSERT_EQ(parts.size(), row.recv.size());
  uint64_t sum = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    // The 1000-byte content splits into parts of 200, so part k runs from 200k to 200k + 199.
    EXPECT_EQ(parts[k].Start, 200 * k);
    EXPECT_EQ(parts[k].End, 200 * k + 199);
    EXPECT_EQ(parts[k].Recv, row.recv[k]) << "part " << k + 1;
    sum += parts[k].Recv;
  }
  EXPECT_EQ(int64_t{info.Downloaded}, static_cast<int64_t>(sum));
  ExpectResumeMatchesDisk("f.bin", content, parts);
  // The data file must end exactly at the last received byte: with Recv {200, 200, 0, 200, 200}
  // that is byte 1000, with {200, 0, 0, 0, 0} it is 200.
  uint64_t written = 0;
  for (const PartRecord& p : parts) {
    if (p.Recv > 0) written = std::max(written, p.Start + p.Recv);
  }
  EXPECT_EQ(QFileInfo(m_Dir + "f.bin.vqd").size(), static_cast<qint64>(written)) << "nothing written past the parts";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, VqFailureTest,
    ::testing::Values(
        FailRow{"probe_without_length",
                [](FakeHttpServer& s, const std::string& c) {
                  // Served without a length, so the probe cannot size the file.
                  s.serve("/f.bin", fakehttp::File{c, true, false});
                  return s.url("/f.bin");
                },
                {}},
        FailRow{"probe_with_length_zero",
                [](FakeHttpServer& s, const std::string&) {
                  s.serve("/f.bin", "");
                  return s.url("/f.bin");
                },
                {}},
        FailRow{"probe_answered_404", [](FakeHttpServer& s, const std::string&) { return s.url("/none"); }, {}},
        FailRow{"address_without_scheme",  // not taken for an http address
                [](FakeHttpServer& s, const std::string& c) {
                  s.serve("/f.bin", c);
                  return "localhost:" + std::to_string(s.port()) + "/f.bin";
                },
                {}},
        FailRow{"connection_refused",
                [](FakeHttpServer&, const std::string&) {
                  // Destroyed when the lambda returns, so its address points at a closed port.
                  FakeHttpServer gone;  // its port is closed once it is destroyed
                  return gone.url("/f.bin");
                },
                {}},
        FailRow{"part_answered_404",
                [](FakeHttpServer& s, const std::string& c) {
                  s.serve("/f.bin", c);
                  // Every GET whose range starts at 400, part 3, is answered 404; with -1 in the
                  // times slot the rule keeps applying. The other four parts complete, giving Recv
                  // {200, 200, 0, 200, 200}.
                  s.addRule(Rule{"/f.bin", "GET", 400, -1, 404});
                  return s.url("/f.bin");
                },
                {200, 200, 0, 200, 200}},
        FailRow{"server_ignores_ranges",
                [](FakeHttpServer& s, const std::string& c) {
                  // With ranges ignored, only part 1's 200 bytes are kept and the other four parts
                  // record none.
                  s.serve("/f.bin", fakehttp::File{c, false});
                  return s.url("/f.bin");
                },
                {200, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- parts that fail and are repeated ----

struct RecoveryRow {
  const char* label;
  Rule rule;
  std::vector<std::string> part3;  // the ranges part 3 asks for, in order
};

void PrintTo(const RecoveryRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqRecoveryTest : public VqDownloadTest, public ::testing::WithParamInterface<RecoveryRow> {};

// A part that fails is requested again after about a second, from the first byte it has not yet
// received.
TEST_P(VqRecoveryTest, RepeatsThePartFromItsLastByteAfterAPause) {
  const RecoveryRow& row = GetParam();
  const std::string content = qztest::RandomBytes(1000, 9);
  m_Server.serve("/f.bin", content);
  m_Server.addRule(row.rule);
  TVqTaskInfo info = Run(m_Server.url("/f.bin"));
  ASSERT_EQ(info.State, vtsCompleted);
  EXPECT_EQ(int64_t{info.Downloaded}, 1000);
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);

  std::vector<fakehttp::Request> part3;
  for (const auto& r : m_Server.requests("GET", "/f.bin")) {
    // Part 3's first request starts at 400; a repeat after a cut starts at 400 + the bytes
    // received, here 550.
    if (r.header("Range").rfind("bytes=400-", 0) == 0 || r.header("Range").rfind("bytes=550-", 0) == 0) {
      part3.push_back(r);
    }
  }
  std::vector<std::string> ranges;
  for (const auto& r : part3) ranges.push_back(r.header("Range"));
  EXPECT_EQ(ranges, row.part3);
  ASSERT_EQ(part3.size(), 2u);
  // The second request must come at least 900 ms after the first, allowing for timer slack below
  // the one-second pause.
  EXPECT_GE(part3[1].time - part3[0].time, std::chrono::milliseconds(900)) << "a repeat waits a second";
}

INSTANTIATE_TEST_SUITE_P(
    Recoveries, VqRecoveryTest,
    ::testing::Values(
        RecoveryRow{"answered_500_then_206", Rule{"/f.bin", "GET", 400, 1, 500}, {Range(400, 599), Range(400, 599)}},
        RecoveryRow{"connection_cut_after_150_bytes",
                    [] {
                      // The connection is cut after 150 bytes of part 3, so the repeat asks for
                      // 550 to 599.
                      Rule r{"/f.bin", "GET", 400, 1};
                      r.cutAfterBytes = 150;
                      return r;
                    }(),
                    {Range(400, 599), Range(550, 599)}}),
    [](const auto& info) { return std::string(info.param.label); });

// A part answered 500 every time is retried until the task is stopped, and the bodies of those 500
// answers are never counted as received bytes.
TEST_F(VqDownloadTest, APartAnswered500IsRepeatedUntilStoppedWithoutCountingItsBody) {
  const std::string content = qztest::RandomBytes(1000, 11);
  m_Server.serve("/f.bin", content);
  m_Server.addRule(Rule{"/f.bin", "GET", 400, -1, 500});
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  auto part3Count = [&] {
    auto r = GetRanges("/f.bin");
    return std::count(r.begin(), r.end(), Range(400, 599));
  };
  // Three requests for part 3 prove at least two repeats.
  ASSERT_TRUE(qztest::WaitUntil([&] { return part3Count() >= 3; }, kWaitMs));
  TVqTaskInfo info = Info(id);
  EXPECT_EQ(info.State, vtsDownloading);
  // 800 = the other four parts × 200 bytes; none of part 3's 500 bodies is counted.
  EXPECT_EQ(int64_t{info.Downloaded}, 800);

  // The stop comes while part 3 waits for its next repeat: the part counts as ended at once.
  EXPECT_EQ(Vq_StopTask(id), VQ_OK);
  // The stop comes during a repeat pause, so the state must already be idle when Vq_StopTask
  // returns.
  EXPECT_EQ(Info(id).State, vtsIdle);
  std::vector<PartRecord> parts = vqtest::ReadResumeFile(m_Dir + "f.bin.vqd.cfg");
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[2].Recv, 0u);
  ExpectResumeMatchesDisk("f.bin", content, parts);
}

// ---- stop and resume ----

TEST_F(VqDownloadTest, StopWritesAResumeFileAndAContinuedTaskFetchesOnlyTheMissingBytes) {
  // 1048579 bytes: parts of 1048579 / 5 = 209715, the last running from 838860 to 1048578.
  const uint64_t size = 1024 * 1024 + 3;
  const std::string content = qztest::RandomBytes(size, 13);
  m_Server.serve("/f.bin", content);
  // The rate limit keeps all five parts unfinished when the stop comes at about 100 KiB.
  m_Server.setRateLimit(64 * 1024);
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Info(id).Downloaded >= 100 * 1024; }, kWaitMs));
  ASSERT_EQ(Vq_StopTask(id), VQ_OK);
  TVqTaskInfo stopped = Info(id);
  EXPECT_EQ(stopped.State, vtsIdle);
  EXPECT_EQ(Vq_StopTask(id), VQ_TASK_NOT_RUNNING);
  EXPECT_FALSE(QFile::exists(m_Dir + "f.bin"));

  std::vector<PartRecord> parts = vqtest::ReadResumeFile(m_Dir + "f.bin.vqd.cfg");
  ASSERT_EQ(parts.size(), 5u);
  const uint64_t partSize = size / 5;
  QByteArray expectedText;
  uint64_t sum = 0;
  for (uint64_t k = 0; k < 5; ++k) {
    EXPECT_EQ(parts[k].Start, k * partSize);
    EXPECT_EQ(parts[k].End, k == 4 ? size - 1 : (k + 1) * partSize - 1);
    EXPECT_LT(parts[k].Recv, parts[k].End - parts[k].Start + 1) << "the rate limit keeps every part open";
    sum += parts[k].Recv;
    // The resume file must be exactly these sections in order, with offsets and counts in
    // upper-case hex and no other lines.
    expectedText += "[PART_" + QByteArray::number(k + 1) + "]\nStartOffset=" +
                    QByteArray::number(parts[k].Start, 16).toUpper() + "\nEndOffset=" +
                    QByteArray::number(parts[k].End, 16).toUpper() + "\nRecv=" +
                    QByteArray::number(parts[k].Recv, 16).toUpper() + "\n";
  }
  EXPECT_EQ(QByteArray::fromStdString(qztest::ReadFile(m_Dir + "f.bin.vqd.cfg")), expectedText);
  EXPECT_EQ(int64_t{stopped.Downloaded}, static_cast<int64_t>(sum));
  ExpectResumeMatchesDisk("f.bin", content, parts);

  m_Server.setRateLimit(0);
  // Clearing the log leaves only the continued task's requests for the checks below.
  m_Server.clearLog();
  int32_t resumed = Create(m_Server.url("/f.bin"), "f.bin", true);
  ASSERT_EQ(Vq_StartTask(resumed), VQ_OK);
  // Right after the start, the counters already come from the resume file, before the probe has
  // answered.
  TVqTaskInfo early = Info(resumed);  // before the probe has answered
  EXPECT_EQ(early.State, vtsProbing);
  EXPECT_EQ(int64_t{early.Downloaded}, static_cast<int64_t>(sum));
  EXPECT_EQ(int64_t{early.FileSize}, static_cast<int64_t>(size));
  ASSERT_TRUE(WaitEnded(resumed));
  EXPECT_EQ(Info(resumed).State, vtsCompleted);
  EXPECT_EQ(int64_t{Info(resumed).Downloaded}, static_cast<int64_t>(size));
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);
  EXPECT_EQ(Files(), QStringList{"f.bin"});
  std::vector<std::string> missing;
  // Each part resumes at Start + Recv, so only the bytes not yet received are requested.
  for (const PartRecord& p : parts) missing.push_back(Range(p.Start + p.Recv, p.End));
  EXPECT_EQ(Sorted(GetRanges("/f.bin")), Sorted(missing));
}

// When the probe reports another size than the resume file's parts cover, the continued task
// discards them and fetches the whole file again.
TEST_F(VqDownloadTest, AResumeWhoseFileChangedSizeStartsOver) {
  const std::string oldContent = qztest::RandomBytes(500000, 15);
  m_Server.serve("/f.bin", oldContent);
  m_Server.setRateLimit(32 * 1024);
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Info(id).Downloaded >= 20000; }, kWaitMs));
  ASSERT_EQ(Vq_StopTask(id), VQ_OK);
  ASSERT_EQ(vqtest::ReadResumeFile(m_Dir + "f.bin.vqd.cfg").size(), 5u);

  const std::string newContent = qztest::RandomBytes(500010, 16);
  m_Server.serve("/f.bin", newContent);
  m_Server.setRateLimit(0);
  m_Server.clearLog();
  int32_t resumed = Create(m_Server.url("/f.bin"), "f.bin", true);
  ASSERT_EQ(Vq_StartTask(resumed), VQ_OK);
  ASSERT_TRUE(WaitEnded(resumed));
  EXPECT_EQ(Info(resumed).State, vtsCompleted);
  EXPECT_EQ(int64_t{Info(resumed).Downloaded}, 500010);
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == newContent);
  // 500010 / 5 = 100002 bytes a part, so the ranges step by 100002 and the last ends at 500009.
  EXPECT_EQ(Sorted(GetRanges("/f.bin")), Sorted({Range(0, 100001), Range(100002, 200003), Range(200004, 300005),
                                                 Range(300006, 400007), Range(400008, 500009)}));
  EXPECT_EQ(Files(), QStringList{"f.bin"});
}

// ---- resuming another version of the file ----

// When the served file changed (same size, another ETag) between the stop and the continued task.
enum class Change { None, BeforeTheProbe, AfterTheProbe };

struct VersionRow {
  const char* label;
  Change change;
};

void PrintTo(const VersionRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqVersionTest : public VqDownloadTest, public ::testing::WithParamInterface<VersionRow> {};

TEST_P(VqVersionTest, AContinuedTaskNeverMixesTwoVersions) {
  const VersionRow& row = GetParam();
  const uint64_t size = 500000;
  const std::string versionA = qztest::RandomBytes(size, 41);
  const std::string versionB = qztest::RandomBytes(size, 42);
  // Both versions share this date, so only the ETag tells them apart.
  const std::string date = "Tue, 01 Oct 2024 10:00:00 GMT";  // the same for both: the ETag decides
  // The fields are content, ranges honoured, length sent, content type, ETag and date.
  m_Server.serve("/f.bin", fakehttp::File{versionA, true, true, "application/octet-stream", "\"a\"", date});
  m_Server.setRateLimit(32 * 1024);
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Info(id).Downloaded >= 20000; }, kWaitMs));
  ASSERT_EQ(Vq_StopTask(id), VQ_OK);
  const std::string cfg = qztest::ReadFile(m_Dir + "f.bin.vqd.cfg");
  // 0x1869F = 99999, the last byte of the first of five 100000-byte parts.
  EXPECT_NE(cfg.find("[PART_1]\nStartOffset=0\nEndOffset=1869F\nRecv="), std::string::npos);
  // The ETag is stored as the Validator line ending the first section, just before [PART_2].
  EXPECT_NE(cfg.find("\nValidator=\"a\"\n[PART_2]"), std::string::npos) << cfg;
  const std::vector<PartRecord> stopped = vqtest::ReadResumeFile(m_Dir + "f.bin.vqd.cfg");

  if (row.change != Change::None) {
    m_Server.serve("/f.bin", fakehttp::File{versionB, true, true, "application/octet-stream", "\"b\"", date});
  }
  if (row.change == Change::AfterTheProbe) {
    // The probe still sees the old version; the parts' requests meet the new one.
    m_Server.addRule(Rule{.path = "/f.bin", .method = "HEAD", .times = 1, .etag = "\"a\""});
  }
  m_Server.setRateLimit(0);
  m_Server.clearLog();
  int32_t resumed = Create(m_Server.url("/f.bin"), "f.bin", true);
  ASSERT_EQ(Vq_StartTask(resumed), VQ_OK);
  ASSERT_TRUE(WaitEnded(resumed));
  EXPECT_EQ(Info(resumed).State, vtsCompleted);
  EXPECT_EQ(int64_t{Info(resumed).Downloaded}, static_cast<int64_t>(size));
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == (row.change == Change::None ? versionA : versionB));
  EXPECT_EQ(Files(), QStringList{"f.bin"});

  // Each request names the version its bytes belong to: A's resumed ones, then B's fresh ones.
  std::vector<std::string> resumedRanges, freshRanges;
  for (const auto& r : m_Server.requests("GET", "/f.bin")) {
    // Every GET carries an If-Range naming a version; a request without one could get bytes of the
    // wrong version.
    EXPECT_TRUE(r.header("If-Range") == "\"a\"" || r.header("If-Range") == "\"b\"") << r.header("If-Range");
    (r.header("If-Range") == "\"a\"" ? resumedRanges : freshRanges).push_back(r.header("Range"));
  }
  std::vector<std::string> missing;
  for (const PartRecord& p : stopped) missing.push_back(Range(p.Start + p.Recv, p.End));
  const std::vector<std::string> fiveParts = {Range(0, 99999), Range(100000, 199999), Range(200000, 299999),
                                              Range(300000, 399999), Range(400000, 499999)};
  // Unchanged: only the missing ranges, all naming A. Changed before the probe: nothing resumed,
  // five fresh parts naming B. Changed after: the resumed requests are answered whole by B and
  // discarded, then the run starts over in five parts naming B.
  switch (row.change) {
    case Change::None:
      EXPECT_EQ(Sorted(resumedRanges), Sorted(missing));
      EXPECT_TRUE(freshRanges.empty());
      break;
    case Change::BeforeTheProbe:
      EXPECT_TRUE(resumedRanges.empty()) << "the probe tells the change: nothing is resumed";
      EXPECT_EQ(Sorted(freshRanges), fiveParts);
      break;
    case Change::AfterTheProbe:
      EXPECT_EQ(Sorted(resumedRanges), Sorted(missing)) << "each answered whole, and none of it kept";
      EXPECT_EQ(Sorted(freshRanges), fiveParts);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, VqVersionTest,
                         ::testing::Values(VersionRow{"unchanged", Change::None},
                                           VersionRow{"changed_before_the_probe", Change::BeforeTheProbe},
                                           VersionRow{"changed_after_the_probe", Change::AfterTheProbe}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- a file that changes during the run ----

struct ChangeRow {
  const char* label;
  bool honoursIfRange;  // else the server serves a range of whatever version it has
  int replacements;     // 1: the file changes once; 2: once more after the run started over
};

void PrintTo(const ChangeRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqChangeTest : public VqDownloadTest, public ::testing::WithParamInterface<ChangeRow> {};

// A (ETag "a") is served when the task starts. Part 3's request is held until the server has put B ("b")
// in A's place, and in the run that starts over until C ("c") has replaced B: the bytes of two versions
// must never make one file.
TEST_P(VqChangeTest, IsFetchedAnewOnceAndNeverMixed) {
  const ChangeRow& row = GetParam();
  const uint64_t size = 1000000;
  const uint64_t part3 = 400000;
  const std::vector<std::string> versions = {qztest::RandomBytes(size, 61), qztest::RandomBytes(size, 62),
                                             qztest::RandomBytes(size, 63)};
  const std::vector<std::string> tags = {"\"a\"", "\"b\"", "\"c\""};
  // Serves version V with its ETag; ifRange sets whether the server honours If-Range or serves a
  // range of whatever version it holds.
  const auto serve = [&](int V) {
    fakehttp::File file{versions[V], true, true, "application/octet-stream", tags[V]};
    file.ifRange = row.honoursIfRange;
    m_Server.serve("/f.bin", file);
  };
  serve(0);
  for (int k = 1; k <= row.replacements; ++k) {
    // One held request per replacement: the k-th request for part 3 waits at gate "v" + k until
    // the test opens it.
    m_Server.addRule(Rule{.path = "/f.bin", .method = "GET", .rangeStart = part3, .times = 1, .gate = "v" + std::to_string(k)});
  }
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  for (int k = 1; k <= row.replacements; ++k) {
    ASSERT_TRUE(qztest::WaitUntil([&] {
      const auto ranges = GetRanges("/f.bin");
      // The k-th request for part 3 has arrived and is held, so the version is swapped under it
      // before it is answered.
      return std::count(ranges.begin(), ranges.end(), Range(part3, 599999)) >= k;
    }, kWaitMs));
    serve(k);
    m_Server.openGate("v" + std::to_string(k));
  }
  ASSERT_TRUE(WaitEnded(id));

  // Every request names the version of the run it belongs to: A's, then B's.
  std::vector<std::string> ofB;
  for (const auto& r : m_Server.requests("GET", "/f.bin")) {
    // No request may name C: after the second change the task fails rather than starting over a
    // second time.
    EXPECT_TRUE(r.header("If-Range") == tags[0] || r.header("If-Range") == tags[1]) << r.header("If-Range");
    if (r.header("If-Range") == tags[1]) ofB.push_back(r.header("Range"));
  }
  // The requests naming B are exactly one full set of five parts of 200000 bytes.
  EXPECT_EQ(Sorted(ofB), Sorted({Range(0, 199999), Range(200000, 399999), Range(400000, 599999),
                                 Range(600000, 799999), Range(800000, 999999)}))
      << "the run starts over once, in five parts";
  if (row.replacements == 1) {
    EXPECT_EQ(Info(id).State, vtsCompleted);
    EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == versions[1]);
    EXPECT_EQ(Files(), QStringList{"f.bin"});
  } else {
    EXPECT_EQ(Info(id).State, vtsFailed);
    EXPECT_FALSE(QFileInfo::exists(m_Dir + "f.bin"));
    // What is kept is B's, named so: a continued task resumes it only while B is served.
    const std::string cfg = qztest::ReadFile(m_Dir + "f.bin.vqd.cfg");
    // The kept resume data names B, so a continued task resumes it only while B is still served.
    EXPECT_NE(cfg.find("\nValidator=\"b\"\n[PART_2]"), std::string::npos) << cfg;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, VqChangeTest,
                         ::testing::Values(ChangeRow{"replaced_once", true, 1},
                                           ChangeRow{"replaced_once_if_range_ignored", false, 1},
                                           ChangeRow{"replaced_twice", true, 2},
                                           ChangeRow{"replaced_twice_if_range_ignored", false, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(VqDownloadTest, AResumeFileWithoutAValidatorStillResumes) {
  // Written before validators were recorded; the server now sends an ETag.
  const std::string content = qztest::RandomBytes(1000, 43);
  m_Server.serve("/f.bin", fakehttp::File{content, true, true, "application/octet-stream", "\"v\""});
  std::string data(900, '\0');
  // The first 100 bytes of each 200-byte part hold content, the rest zeros; the data file ends at
  // 800 + 100 = 900.
  for (int k = 0; k < 5; ++k) data.replace(200 * k, 100, content, 200 * k, 100);
  qztest::WriteFile(m_Dir + "f.bin.vqd", data);
  std::string cfg;
  for (int k = 0; k < 5; ++k) {
    char section[120];
    // Recv=64 is hex for 100 bytes; the sections carry no Validator line.
    std::snprintf(section, sizeof section, "[PART_%d]\nStartOffset=%X\nEndOffset=%X\nRecv=64\n", k + 1, 200 * k,
                  200 * k + 199);
    cfg += section;
  }
  qztest::WriteFile(m_Dir + "f.bin.vqd.cfg", cfg);

  int32_t id = Create(m_Server.url("/f.bin"), "f.bin", true);
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(WaitEnded(id));
  EXPECT_EQ(Info(id).State, vtsCompleted);
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);
  // Each part resumes at its 100th byte: 100-199, 300-399 and so on.
  EXPECT_EQ(Sorted(GetRanges("/f.bin")),
            Sorted({Range(100, 199), Range(300, 399), Range(500, 599), Range(700, 799), Range(900, 999)}));
  // The parts name the version the probe reported.
  for (const auto& r : m_Server.requests("GET", "/f.bin")) EXPECT_EQ(r.header("If-Range"), "\"v\"");
}

TEST_F(VqDownloadTest, AResumeFileWithNothingMissingCompletesWithoutRequestingParts) {
  // Sections in lower case are read; other sections are ignored.
  const std::string content = qztest::RandomBytes(100, 17);
  m_Server.serve("/f.bin", content);
  qztest::WriteFile(m_Dir + "f.bin.vqd", content);
  std::string cfg = "[Root]\nVersion=1\n";
  for (int k = 0; k < 5; ++k) {
    char section[120];
    // Recv=14 is hex for 20, each part's full length, so the resume file claims the whole file.
    std::snprintf(section, sizeof section, "[part_%d]\nStartOffset=%X\nEndOffset=%X\nRecv=14\n", k + 1, 20 * k,
                  20 * k + 19);
    cfg += section;
  }
  qztest::WriteFile(m_Dir + "f.bin.vqd.cfg", cfg);

  int32_t id = Create(m_Server.url("/f.bin"), "f.bin", true);
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  // The counters come from the resume file immediately after the start.
  EXPECT_EQ(int64_t{Info(id).Downloaded}, 100);
  EXPECT_EQ(int64_t{Info(id).FileSize}, 100);
  ASSERT_TRUE(WaitEnded(id));
  EXPECT_EQ(Info(id).State, vtsCompleted);
  // Nothing is missing, so the task completes from the data file without any GET.
  EXPECT_TRUE(GetRanges("/f.bin").empty());
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);
  EXPECT_EQ(Files(), QStringList{"f.bin"});
}

// ---- resume files that do not fit their data file ----

// Five sections of a 1000-byte file, 200 bytes a part; a row changes single values.
struct Section {
  const char* name;
  std::string start, end, recv;
};

std::vector<Section> FiveSections() {
  // Offsets in hex: C7 = 199, C8 = 200, 18F = 399, 190 = 400, 257 = 599, 258 = 600, 31F = 799, 320
  // = 800, 3E7 = 999.
  return {{"PART_1", "0", "C7", "0"},
          {"PART_2", "C8", "18F", "0"},
          {"PART_3", "190", "257", "0"},
          {"PART_4", "258", "31F", "0"},
          {"PART_5", "320", "3E7", "0"}};
}

std::string ResumeText(const std::vector<Section>& Sections) {
  std::string text;
  for (const Section& s : Sections) {
    text += "[" + std::string(s.name) + "]\nStartOffset=" + s.start + "\nEndOffset=" + s.end + "\nRecv=" + s.recv +
            "\n";
  }
  return text;
}

struct BadResumeRow {
  const char* label;
  std::function<void(std::vector<Section>&)> change;
  // The data file is all zeros, so any of its bytes taken as received would corrupt the target and
  // fail the comparison.
  size_t dataSize;  // the data file holds this many zero bytes: any of them trusted shows in the target
};

void PrintTo(const BadResumeRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqBadResumeTest : public VqDownloadTest, public ::testing::WithParamInterface<BadResumeRow> {};

TEST_P(VqBadResumeTest, IsRefusedAndTheContinuedTaskStartsOver) {
  const BadResumeRow& row = GetParam();
  const std::string content = qztest::RandomBytes(1000, 25);
  m_Server.serve("/f.bin", content);
  std::vector<Section> sections = FiveSections();
  row.change(sections);
  qztest::WriteFile(m_Dir + "f.bin.vqd", std::string(row.dataSize, '\0'));
  qztest::WriteFile(m_Dir + "f.bin.vqd.cfg", ResumeText(sections));

  int32_t id = Create(m_Server.url("/f.bin"), "f.bin", true);
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  // A refused resume file counts nothing from the very start.
  EXPECT_EQ(int64_t{Info(id).Downloaded}, 0) << "nothing of the file is counted";
  ASSERT_TRUE(WaitEnded(id));
  TVqTaskInfo info = Info(id);
  EXPECT_EQ(info.State, vtsCompleted);
  EXPECT_EQ(int64_t{info.Downloaded}, 1000);
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);
  EXPECT_EQ(Sorted(GetRanges("/f.bin")),
            Sorted({Range(0, 199), Range(200, 399), Range(400, 599), Range(600, 799), Range(800, 999)}));
  EXPECT_EQ(Files(), QStringList{"f.bin"});
}

// 64 hex = 100 received bytes, yet data files of 50 and of 300 bytes are both refused, so the data
// file's length must equal the end of the received bytes exactly. C9 = 201 is more than a 200-byte
// part. 7D0 = 2000 starts past the last part's end at 999.
INSTANTIATE_TEST_SUITE_P(
    BadResumeFiles, VqBadResumeTest,
    ::testing::Values(
        BadResumeRow{"data_file_shorter_than_the_received_bytes", [](auto& s) { s[0].recv = "64"; }, 50},
        BadResumeRow{"data_file_longer_than_the_received_bytes", [](auto& s) { s[0].recv = "64"; }, 300},
        BadResumeRow{"recv_over_the_part_length", [](auto& s) { s[1].recv = "C9"; }, 401},
        BadResumeRow{"start_offset_past_the_end_offset", [](auto& s) { s[4].start = "7D0"; }, 0},
        BadResumeRow{"gap_between_parts", [](auto& s) { s.erase(s.begin() + 2); }, 0},
        BadResumeRow{"first_part_not_at_byte_0", [](auto& s) { s[0].start = "64"; }, 0},
        BadResumeRow{"recv_near_int64_max", [](auto& s) { s[0].recv = "7FFFFFFFFFFFFFFF"; }, 0},
        BadResumeRow{"end_offset_at_int64_max", [](auto& s) { s[4].end = "7FFFFFFFFFFFFFFF"; }, 0},
        BadResumeRow{"range_begin_past_int64_max",
                     [](auto& s) {
                       // 0x7FFFFFFFFFFFFFF0 + 0x20 passes the largest int64 by 0x10, so a start
                       // plus its received count must not be allowed to wrap.
                       s[4].start = "7FFFFFFFFFFFFFF0";
                       s[4].recv = "20";
                     },
                     0},
        BadResumeRow{"negative_recv", [](auto& s) { s[1].recv = "FFFFFFFFFFFFFFFF"; }, 0},
        BadResumeRow{"negative_start_offset", [](auto& s) { s[0].start = "FFFFFFFFFFFFFF38"; }, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- what is at the data file's name ----

// Another name planted at the data file's name (a link to a file of the user's, or a second name of it) is
// never written through: a new task makes its data file afresh in its place, a continued one refuses to
// resume and fails.
struct PlantedRow {
  const char* label;
  bool continued;
  bool hardLink;
  TVqTaskState state;
};

void PrintTo(const PlantedRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqPlantedTest : public VqDownloadTest, public ::testing::WithParamInterface<PlantedRow> {};

TEST_P(VqPlantedTest, IsNeverWrittenThrough) {
  const PlantedRow& row = GetParam();
  const std::string content = qztest::RandomBytes(1000, 27);
  m_Server.serve("/f.bin", content);
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.path() + "/precious";
  // 100 bytes matches the resume file's Recv of 64 hex, so the size check alone would not refuse
  // the planted file.
  const std::string mine(100, 'm');  // as much as the resume file says the data file holds
  qztest::WriteFile(victim, mine);
  const QString data = m_Dir + "f.bin.vqd";
  // A hard link made with POSIX link() gives the user's file a second name; QFile::link makes a
  // symbolic link instead.
  ASSERT_TRUE(row.hardLink ? ::link(QFile::encodeName(victim).constData(), QFile::encodeName(data).constData()) == 0
                           : QFile::link(victim, data));
  if (row.continued) {
    std::vector<Section> sections = FiveSections();
    sections[0].recv = "64";
    qztest::WriteFile(m_Dir + "f.bin.vqd.cfg", ResumeText(sections));
  }

  int32_t id = Create(m_Server.url("/f.bin"), "f.bin", row.continued);
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(WaitEnded(id));
  EXPECT_EQ(Info(id).State, row.state);
  // Whatever the task did, the user's file must keep its content.
  EXPECT_EQ(qztest::ReadFile(victim), mine);
  if (row.state == vtsCompleted) {
    EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);
    EXPECT_EQ(Files(), QStringList{"f.bin"});
  } else {
    // A refused continued task fails before requesting any part.
    EXPECT_TRUE(GetRanges("/f.bin").empty());
    EXPECT_FALSE(QFile::exists(m_Dir + "f.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, VqPlantedTest,
    ::testing::Values(PlantedRow{"link_new_task", false, false, vtsCompleted},
                      PlantedRow{"second_name_new_task", false, true, vtsCompleted},
                      PlantedRow{"link_continued_task", true, false, vtsFailed},
                      PlantedRow{"second_name_continued_task", true, true, vtsFailed}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- continued tasks whose probe fails ----

struct ContinuedProbeRow {
  const char* label;
  std::function<std::string(FakeHttpServer&, const std::string& Content)> setup;  // the URL to continue from
};

void PrintTo(const ContinuedProbeRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqContinuedProbeTest : public VqDownloadTest, public ::testing::WithParamInterface<ContinuedProbeRow> {};

TEST_P(VqContinuedProbeTest, FailsTheTaskWithoutRequestingParts) {
  const ContinuedProbeRow& row = GetParam();
  const std::string content = qztest::RandomBytes(1000, 27);
  const std::string url = row.setup(m_Server, content);
  std::vector<Section> sections = FiveSections();
  sections[0].recv = "64";
  const std::string resume = ResumeText(sections);
  // The data file and the resume file agree here (100 bytes received in part 1), so only the
  // failing probe can stop the resume.
  qztest::WriteFile(m_Dir + "f.bin.vqd", content.substr(0, 100));
  qztest::WriteFile(m_Dir + "f.bin.vqd.cfg", resume);

  int32_t id = Create(url, "f.bin", true);
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  // A shorter bound than kWaitMs, so a task that keeps retrying the probe shows up as a failure.
  ASSERT_TRUE(WaitForState(id, {vtsCompleted, vtsFailed, vtsIdle}, 10000)) << "the task must not go on for ever";
  EXPECT_EQ(Info(id).State, vtsFailed);
  EXPECT_TRUE(m_Server.requests("GET", "/f.bin").empty());
  // A failed probe must leave both resume files exactly as they were, so a later attempt can still
  // continue.
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin.vqd") == content.substr(0, 100));
  EXPECT_EQ(qztest::ReadFile(m_Dir + "f.bin.vqd.cfg"), resume);
  EXPECT_EQ(Files(), (QStringList{"f.bin.vqd", "f.bin.vqd.cfg"}));
}

INSTANTIATE_TEST_SUITE_P(
    ProbeFailures, VqContinuedProbeTest,
    ::testing::Values(
        ContinuedProbeRow{"server_gone",
                          [](FakeHttpServer&, const std::string&) {
                            FakeHttpServer gone;  // its port is closed once it is destroyed
                            return gone.url("/f.bin");
                          }},
        ContinuedProbeRow{"probe_answered_404",
                          [](FakeHttpServer& s, const std::string& c) {
                            s.serve("/f.bin", c);
                            s.addRule(Rule{"/f.bin", "HEAD", std::nullopt, -1, 404});
                            return s.url("/f.bin");
                          }},
        ContinuedProbeRow{"probe_without_length",
                          [](FakeHttpServer& s, const std::string& c) {
                            s.serve("/f.bin", fakehttp::File{c, true, false});
                            return s.url("/f.bin");
                          }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(VqDownloadTest, StopWhileProbingEndsTheRunAtOnceAndALaterStartIsUnaffected) {
  const std::string content = qztest::RandomBytes(1000, 19);
  m_Server.serve("/f.bin", content);
  // The first HEAD is held back, so the stop below comes while the task is still probing.
  m_Server.addRule(Rule{"/f.bin", "HEAD", std::nullopt, 1, 0, 20000});
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  // While the task runs, a second start and a delete are both refused as busy.
  EXPECT_EQ(Vq_StartTask(id), VQ_TASK_BUSY);
  EXPECT_EQ(Vq_DeleteTask(id), VQ_TASK_BUSY);
  ASSERT_TRUE(qztest::WaitUntil([&] { return !m_Server.requests().empty(); }, kWaitMs));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Vq_StopTask(id), VQ_OK);
  EXPECT_LT(clock.elapsed(), 10000) << "the stop does not wait for the stalled probe";
  // A stop during the probe leaves the task failed with nothing written, unlike a stop during
  // download, which leaves it idle.
  EXPECT_EQ(Info(id).State, vtsFailed);
  EXPECT_EQ(Files(), QStringList{});

  // A second task completes f.bin, so when the first task is started again it must number its name
  // past it, giving f(1).bin.
  TVqTaskInfo again = Run(m_Server.url("/f.bin"));
  EXPECT_EQ(again.State, vtsCompleted);
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  ASSERT_TRUE(WaitEnded(id));
  EXPECT_EQ(Info(id).State, vtsCompleted);
  EXPECT_EQ(std::u16string(Info(id).FileName), u"f(1).bin");
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f(1).bin") == content);
}

TEST_F(VqDownloadTest, StopDoesNotWaitForStalledPartsAndKeepsTheirBytes) {
  const std::string content = qztest::RandomBytes(10000, 21);
  m_Server.serve("/f.bin", content);
  // Every GET stalls after its first 100 bytes.
  Rule stall{"/f.bin", "GET"};
  stall.stallMs = 20000;
  stall.stallAfterBytes = 100;
  m_Server.addRule(stall);
  int32_t id = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(id), VQ_OK);
  // 500 = 5 parts × 100 bytes, so every part has reached its stall.
  ASSERT_TRUE(qztest::WaitUntil([&] { return Info(id).Downloaded >= 500; }, kWaitMs));
  EXPECT_EQ(Vq_StartTask(id), VQ_TASK_BUSY);
  EXPECT_EQ(Vq_DeleteTask(id), VQ_TASK_BUSY);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Vq_StopTask(id), VQ_OK);
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(Info(id).State, vtsIdle);
  std::vector<PartRecord> parts = vqtest::ReadResumeFile(m_Dir + "f.bin.vqd.cfg");
  ASSERT_EQ(parts.size(), 5u);
  // Each part keeps the 100 bytes it had before the stall, and the data file holds them.
  for (const PartRecord& p : parts) EXPECT_EQ(p.Recv, 100u);
  ExpectResumeMatchesDisk("f.bin", content, parts);
}

TEST_F(VqDownloadTest, CompletedTasksAreDeletedWithTheirFileKeptAndUninitCutsRunningTasks) {
  const std::string content = qztest::RandomBytes(3000, 23);
  m_Server.serve("/f.bin", content);
  int32_t done = Create(m_Server.url("/f.bin"));
  ASSERT_EQ(Vq_StartTask(done), VQ_OK);
  ASSERT_TRUE(WaitEnded(done));
  EXPECT_EQ(Vq_StopTask(done), VQ_TASK_NOT_RUNNING);
  // Deleting a completed task keeps its target file.
  EXPECT_EQ(Vq_DeleteTask(done), VQ_OK);
  EXPECT_TRUE(qztest::ReadFile(m_Dir + "f.bin") == content);

  // 1000 bytes a second keeps the 3000-byte download running when Vq_Uninit is called.
  m_Server.setRateLimit(1000);
  int32_t running = Create(m_Server.url("/f.bin"), "cut.bin");
  ASSERT_EQ(Vq_StartTask(running), VQ_OK);
  ASSERT_TRUE(WaitForState(running, {vtsDownloading}));
  // Vq_Uninit cuts running tasks without writing a resume file; TearDown calls it again after the
  // Vq_Init below.
  Vq_Uninit();  // running tasks are cut off: data file kept, no resume file, no target
  EXPECT_TRUE(QFile::exists(m_Dir + "cut.bin.vqd"));
  EXPECT_FALSE(QFile::exists(m_Dir + "cut.bin.vqd.cfg"));
  EXPECT_FALSE(QFile::exists(m_Dir + "cut.bin"));
  Vq_Init();
  // After a fresh Vq_Init, task ids start again at 1.
  EXPECT_EQ(Create(m_Server.url("/f.bin")), 1);
}

}  // namespace
