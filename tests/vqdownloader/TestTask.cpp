// The task class with its stall time and retry pause shortened, so stalls can be shown in a test:
// a request that receives nothing for the stall time is cut, and a part is then repeated from its last byte.
// Also what a start has done by the time it returns, before any event loop runs.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "VqTestSupport.h"
#include "uVqDownloader.h"

namespace {

using fakehttp::Rule;

constexpr int kStallMs = 300;
constexpr int kServerStallMs = 20000;  // far beyond every wait below: only the cut can end it in time

struct StallRow {
  const char* label;
  uint64_t stallAfterBytes;
  std::vector<std::string> part3;
};

void PrintTo(const StallRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqStallTest : public ::testing::TestWithParam<StallRow> {};

TEST_P(VqStallTest, AStalledPartIsCutAndRepeatedFromItsLastByte) {
  const StallRow& row = GetParam();
  fakehttp::FakeHttpServer server;
  const std::string content = qztest::RandomBytes(1000, 31);
  server.serve("/f.bin", content);
  Rule stall{"/f.bin", "GET", 400, 1};
  stall.stallMs = kServerStallMs;
  stall.stallAfterBytes = row.stallAfterBytes;
  server.addRule(stall);
  QTemporaryDir tmp;
  vq::TVqDownloader task;
  task.Url = QString::fromStdString(server.url("/f.bin"));
  task.SaveDir = tmp.path() + "/";
  task.StallTimeoutMs = kStallMs;
  task.RetryDelayMs = 20;

  ASSERT_EQ(task.Start(), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil([&] { return task.State == vtsCompleted || task.State == vtsFailed; }, 10000));
  EXPECT_EQ(task.State, vtsCompleted);
  EXPECT_TRUE(qztest::ReadFile(task.SaveDir + "f.bin") == content);
  std::vector<std::string> part3;
  for (const auto& r : server.requests("GET", "/f.bin")) {
    std::string range = r.header("Range");
    if (range != "bytes=0-199" && range != "bytes=200-399" && range != "bytes=600-799" && range != "bytes=800-999") {
      part3.push_back(range);
    }
  }
  EXPECT_EQ(part3, row.part3);
}

INSTANTIATE_TEST_SUITE_P(Stalls, VqStallTest,
                         ::testing::Values(StallRow{"before_the_answer", 0, {"bytes=400-599", "bytes=400-599"}},
                                           StallRow{"after_100_bytes", 100, {"bytes=400-599", "bytes=500-599"}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(VqTaskTest, AStalledProbeFailsTheTaskWithoutFiles) {
  fakehttp::FakeHttpServer server;
  server.serve("/f.bin", qztest::RandomBytes(1000, 1));
  server.addRule(Rule{"/f.bin", "HEAD", std::nullopt, -1, 0, kServerStallMs});
  QTemporaryDir tmp;
  vq::TVqDownloader task;
  task.Url = QString::fromStdString(server.url("/f.bin"));
  task.SaveDir = tmp.path() + "/";
  task.StallTimeoutMs = kStallMs;
  ASSERT_EQ(task.Start(), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil([&] { return task.State != vtsProbing; }, 10000));
  EXPECT_EQ(task.State, vtsFailed);
  EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

TEST(VqTaskTest, DestroyingARunningTaskKeepsTheDataFileAndWritesNothingElse) {
  fakehttp::FakeHttpServer server;
  server.serve("/f.bin", qztest::RandomBytes(100000, 1));
  server.setRateLimit(2000);
  QTemporaryDir tmp;
  {
    vq::TVqDownloader task;
    task.Url = QString::fromStdString(server.url("/f.bin"));
    task.SaveDir = tmp.path() + "/";
    ASSERT_EQ(task.Start(), VQ_OK);
    ASSERT_TRUE(qztest::WaitUntil([&] { return task.Downloaded > 0; }, 10000));
  }
  // No callback may reach the destroyed task; whatever is queued runs now.
  qztest::RunQueuedEvents();
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"f.bin.vqd"});
}

TEST(VqTaskTest, StartSendsTheProbeBeforeItReturns) {
  fakehttp::FakeHttpServer server;
  server.serve("/f.bin", qztest::RandomBytes(1000, 1));
  QTemporaryDir tmp;
  vq::TVqDownloader task;
  task.Url = QString::fromStdString(server.url("/f.bin"));
  task.SaveDir = tmp.path() + "/";
  ASSERT_EQ(task.Start(), VQ_OK);
  // No event loop runs here: the request must already be on its way.
  EXPECT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
  EXPECT_EQ(task.State, vtsProbing);
}

// A save folder reached through a link in a shared folder: the link's owner (another user where the test
// runs as root) points it at a folder of theirs while tasks run. Each task keeps to the folder the link led
// to when it started: its resume file, data file and finished file land there, and nothing of the other
// folder is taken or touched.
TEST(VqTaskTest, ALinkRepointedDuringTheDownloadLeadsNowhereElse) {
  fakehttp::FakeHttpServer server;
  const std::string content = qztest::RandomBytes(100000, 7);
  server.serve("/f.bin", content);
  server.setRateLimit(2000);
  QTemporaryDir tmp;
  const qztest::TRelinkedFolder folder(tmp.path(), {{"f.bin.vqd", "someone else's"}, {"f.bin.vqd.cfg", "[PART_1]"}});

  // Stopped: the resume file goes where the data file is.
  vq::TVqDownloader task;
  task.Url = QString::fromStdString(server.url("/f.bin"));
  task.SaveDir = folder.Link + "/";
  ASSERT_EQ(task.Start(), VQ_OK);
  folder.PointAtOther();
  ASSERT_TRUE(qztest::WaitUntil([&] { return task.Downloaded > 0; }, 10000));
  ASSERT_EQ(task.Stop(), VQ_OK);
  EXPECT_EQ(task.State, vtsIdle);
  EXPECT_EQ(QDir(folder.Real).entryList(QDir::Files), (QStringList{"f.bin.vqd", "f.bin.vqd.cfg"}));

  // Finished: the file is moved within the folder the continued task started in.
  server.setRateLimit(0);
  folder.PointAtReal();
  vq::TVqDownloader continued;
  continued.Url = task.Url;
  continued.SaveDir = task.SaveDir;
  continued.FileName = "f.bin";
  continued.Continued = true;
  ASSERT_EQ(continued.Start(), VQ_OK);
  folder.PointAtOther();
  ASSERT_TRUE(
      qztest::WaitUntil([&] { return continued.State == vtsCompleted || continued.State == vtsFailed; }, 10000));
  EXPECT_EQ(continued.State, vtsCompleted);
  EXPECT_TRUE(qztest::ReadFile(folder.Real + "f.bin") == content);
  EXPECT_EQ(QDir(folder.Real).entryList(QDir::Files), QStringList{"f.bin"});
  EXPECT_TRUE(folder.OtherUntouched());
}

}  // namespace
