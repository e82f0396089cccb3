// A host process killed in the middle of a download (SIGKILL): no partial file becomes the target, the
// continued task fails cleanly for want of a resume file, and a new task then ends with the identical file.
// A resume file left by an earlier stopped run is never taken for a killed new run's.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "VqDownloader.h"
#include "VqTestSupport.h"

namespace {

TEST(VqKillTest, AKilledDownloadNeverBecomesTheTargetAndIsFetchedAgainByANewTask) {
  fakehttp::FakeHttpServer server;
  const std::string content = qztest::RandomBytes(2 * 1024 * 1024, 41);
  server.serve("/f.bin", content);
  server.setRateLimit(100 * 1024);
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString dir = tmp.path() + "/";

  QProcess host;
  host.start(VQ_HOST_PATH, {"download", QString::fromStdString(server.url("/f.bin")), dir, "f.bin"});
  ASSERT_TRUE(host.waitForStarted(10000));
  bool targetSeen = false;
  ASSERT_TRUE(qztest::WaitUntil(
      [&] {
        targetSeen = targetSeen || QFile::exists(dir + "f.bin");
        return server.bytesSent() >= 300 * 1024 && QFile::exists(dir + "f.bin.vqd");
      },
      30000));
  host.kill();  // SIGKILL
  ASSERT_TRUE(host.waitForFinished(10000));
  EXPECT_EQ(host.exitStatus(), QProcess::CrashExit);
  EXPECT_FALSE(targetSeen);
  EXPECT_FALSE(QFile::exists(dir + "f.bin"));
  EXPECT_TRUE(QFile::exists(dir + "f.bin.vqd"));
  EXPECT_FALSE(QFile::exists(dir + "f.bin.vqd.cfg"));

  server.setRateLimit(0);
  Vq_Init();
  std::u16string url = QString::fromStdString(server.url("/f.bin")).toStdU16String();
  std::u16string d = dir.toStdU16String();
  int32_t continued = 0;
  ASSERT_EQ(Vq_CreateContinuedTask(url.c_str(), nullptr, d.c_str(), u"f.bin", &continued), VQ_OK);
  EXPECT_EQ(Vq_StartTask(continued), VQ_TEMP_FILE_MISSING);
  TVqTaskInfo info{};
  ASSERT_EQ(Vq_QueryTaskInfo(continued, &info), VQ_OK);
  EXPECT_EQ(info.State, vtsFailed);
  EXPECT_EQ(Vq_DeleteTask(continued), VQ_OK);

  int32_t fresh = 0;
  ASSERT_EQ(Vq_CreateNewTask(url.c_str(), nullptr, d.c_str(), u"f.bin", &fresh), VQ_OK);
  ASSERT_EQ(Vq_StartTask(fresh), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil(
      [&] {
        Vq_QueryTaskInfo(fresh, &info);
        return info.State == vtsCompleted || info.State == vtsFailed;
      },
      30000));
  EXPECT_EQ(info.State, vtsCompleted);
  EXPECT_TRUE(qztest::ReadFile(dir + "f.bin") == content);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"f.bin"});
  Vq_Uninit();
}

TEST(VqKillTest, AResumeFileOfAnEarlierRunIsNotTakenForAKilledNewRun) {
  fakehttp::FakeHttpServer server;
  const std::string content = qztest::RandomBytes(2 * 1024 * 1024, 43);
  server.serve("/f.bin", content);
  server.setRateLimit(200 * 1024);
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString dir = tmp.path() + "/";
  std::u16string url = QString::fromStdString(server.url("/f.bin")).toStdU16String();
  std::u16string d = dir.toStdU16String();
  TVqTaskInfo info{};

  // An earlier run gets far in every part and is stopped: its resume file stays.
  Vq_Init();
  int32_t first = 0;
  ASSERT_EQ(Vq_CreateNewTask(url.c_str(), nullptr, d.c_str(), u"f.bin", &first), VQ_OK);
  ASSERT_EQ(Vq_StartTask(first), VQ_OK);
  ASSERT_TRUE(qztest::WaitUntil(
      [&] {
        Vq_QueryTaskInfo(first, &info);
        return info.Downloaded >= 1024 * 1024;
      },
      30000));
  ASSERT_EQ(Vq_StopTask(first), VQ_OK);
  Vq_Uninit();
  ASSERT_EQ(vqtest::ReadResumeFile(dir + "f.bin.vqd.cfg").size(), 5u);

  // A new run of the same target, killed early: every part holds fewer bytes than the old file says.
  const uint64_t sentBefore = server.bytesSent();
  QProcess host;
  host.start(VQ_HOST_PATH, {"download", QString::fromStdString(server.url("/f.bin")), dir, "f.bin"});
  ASSERT_TRUE(host.waitForStarted(10000));
  ASSERT_TRUE(qztest::WaitUntil([&] { return server.bytesSent() >= sentBefore + 100 * 1024; }, 30000));
  host.kill();  // SIGKILL
  ASSERT_TRUE(host.waitForFinished(10000));
  EXPECT_FALSE(QFile::exists(dir + "f.bin.vqd.cfg")) << "the new run's data has no resume file";

  server.setRateLimit(0);
  Vq_Init();
  int32_t continued = 0;
  ASSERT_EQ(Vq_CreateContinuedTask(url.c_str(), nullptr, d.c_str(), u"f.bin", &continued), VQ_OK);
  if (Vq_StartTask(continued) == VQ_OK) {
    ASSERT_TRUE(qztest::WaitUntil(
        [&] {
          Vq_QueryTaskInfo(continued, &info);
          return info.State == vtsCompleted || info.State == vtsFailed;
        },
        30000));
  }
  ASSERT_EQ(Vq_QueryTaskInfo(continued, &info), VQ_OK);
  if (info.State == vtsCompleted) {
    EXPECT_TRUE(qztest::ReadFile(dir + "f.bin") == content) << "the target holds bytes the server never sent";
  } else {
    EXPECT_EQ(info.State, vtsFailed);
    EXPECT_FALSE(QFile::exists(dir + "f.bin"));
  }
  Vq_Uninit();
}

}  // namespace
