// What a host's own process holds while the library downloads: the received bytes go straight to the data
// file, so the peak memory grows far less than the file's size, also when the host's thread is busy with its
// own work much of the time; and the library starts no thread, also when the address holds a host name that
// must be looked up. The download runs in a host process of its own (VqHost), so the server's threads and
// its copy of the file do not count.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "FakeHttpServer.h"
#include "VqTestSupport.h"

namespace {

constexpr size_t kFileSize = 64 * 1024 * 1024;
constexpr long kPeakGrowthBoundKib = 16 * 1024;  // a quarter of the file

struct HostRow {
  const char* label;
  const char* host;  // how the address names the loopback server
};

void PrintTo(const HostRow& Row, std::ostream* Os) { *Os << Row.label; }

class VqHostProcessTest : public ::testing::TestWithParam<HostRow> {};

TEST_P(VqHostProcessTest, ALargeDownloadKeepsThePeakMemoryBoundedAndStartsNoThread) {
  static const std::string content = qztest::RandomBytes(kFileSize, 51);
  fakehttp::FakeHttpServer server;
  server.serve("/big.bin", content);
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString dir = tmp.path() + "/";
  const QString url = QStringLiteral("http://%1:%2/big.bin").arg(GetParam().host).arg(server.port());

  QProcess host;
  host.start(VQ_HOST_PATH, {"measure", url, dir, "big.bin"});
  ASSERT_TRUE(host.waitForFinished(120000));
  const QByteArray out = host.readAllStandardOutput();
  ASSERT_EQ(host.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(qztest::ReadFile(dir + "big.bin") == content);

  long threadsBefore = -1, threadsMost = -1, peakBefore = -1, peakAfter = -1;
  for (const QByteArray& line : out.split('\n')) {
    const QList<QByteArray> values = line.mid(line.indexOf('=') + 1).split(' ');
    if (line.startsWith("threads=") && values.size() == 2) {
      threadsBefore = values[0].toLong();
      threadsMost = values[1].toLong();
    } else if (line.startsWith("hwm_kib=") && values.size() == 2) {
      peakBefore = values[0].toLong();
      peakAfter = values[1].toLong();
    }
  }
  ASSERT_GT(threadsBefore, 0) << out.toStdString();
  ASSERT_GT(peakBefore, 0) << out.toStdString();
  EXPECT_EQ(threadsMost, threadsBefore) << "the library started a thread";
  EXPECT_LT(peakAfter - peakBefore, kPeakGrowthBoundKib) << "peak memory grew with the file";
}

INSTANTIATE_TEST_SUITE_P(Hosts, VqHostProcessTest,
                         ::testing::Values(HostRow{"by_address", "127.0.0.1"}, HostRow{"by_name", "localhost"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
