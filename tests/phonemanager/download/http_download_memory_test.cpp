// The multi-part downloader's memory while a document far larger than its buffers streams in from the
// loopback HTTP server: the process's peak resident size may grow by much less than the document, however
// fast the server sends. A program of its own, so that no other test's memory comes and goes meanwhile.

#include "DownloadTestSupport.h"
#include "FakeHttpServer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using phonemanager::THttpDownload;

constexpr int64_t kMiB = 1024 * 1024;

// A "Vm...:" line of /proc/self/status in bytes; -1 when it is missing.
int64_t StatusBytes(const std::string& Key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(Key + ":", 0) == 0) return std::stoll(line.substr(Key.size() + 1)) * 1024;  // "... kB"
  }
  return -1;
}

// Sets the peak resident size back to the current one.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

TEST(HttpDownloadMemory, ADocumentLargerThanTheBuffersKeepsThePeakBounded) {
  const int64_t size = 64 * kMiB;
  // Well below the document: buffering a good part of it in memory cannot pass.
  const int64_t bound = 16 * kMiB;
  const std::string small = qztest::RandomBytes(300000, 20);
  const std::string content = qztest::RandomBytes(static_cast<size_t>(size), 21);
  fakehttp::FakeHttpServer server;
  server.serve("/small.bin", small);
  server.serve("/big.bin", content);
  dltest::TFolder folder;
  THttpDownload download;
  download.SetPartCount(THttpDownload::kMaxParts);
  download.SetSavePath(folder.Path());
  dltest::TEnds ends;
  download.OnDownloadDone = [&ends](THttpDownload*, bool Success) {
    ++ends.Count;
    ends.Success = Success;
  };
  const auto run = [&](const std::string& Target) {
    const int before = ends.Count;
    download.URL = QString::fromStdString(server.url(Target));
    download.SaveDocName.clear();
    ASSERT_EQ(download.Start(dltest::ProbeAndWait(download.URL)), 200);
    ASSERT_TRUE(qztest::WaitUntil([&] { return ends.Count > before; }, 120000));
    EXPECT_TRUE(ends.Success);
  };

  // A first, small download sets up what lives once per process (the network libraries' own state).
  run("/small.bin");
  ASSERT_TRUE(ResetPeak()) << "the peak resident size cannot be reset here";
  const int64_t before = StatusBytes("VmRSS");
  ASSERT_GT(before, 0);
  run("/big.bin");
  const int64_t growth = StatusBytes("VmHWM") - before;

  EXPECT_LT(growth, bound) << "peak grew by " << growth / kMiB << " MiB for a " << size / kMiB << " MiB document";
  EXPECT_TRUE(qztest::ReadFile(download.TargetFile()) == content);
}

}  // namespace
