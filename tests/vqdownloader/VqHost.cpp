// A small host of the download library for the tests that need a process of their own.
//   VqHost download <url> <saveDir> <fileName>   downloads, prints "started" once the task runs, then the
//                                                 final state; exit code 0 when completed
//   VqHost measure <url> <saveDir> <fileName>    downloads as "download" does, with the thread busy three
//                                                 quarters of the time, then prints what the process held:
//                                                 "threads=<before Vq_Init> <most seen while running>",
//                                                 "hwm_kib=<peak before the start> <peak at the end>"
//   VqHost noapp <saveDir>                        calls the library without a QCoreApplication and prints
//                                                 the codes it gets
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "VqDownloader.h"

namespace {

std::u16string U(const char* Utf8) { return QString::fromUtf8(Utf8).toStdU16String(); }

int NoApp(const char* SaveDir) {
  Vq_Init();
  std::u16string dir = U(SaveDir);
  int32_t id = 0;
  int create = Vq_CreateNewTask(u"http://127.0.0.1:9/f.bin", nullptr, dir.c_str(), u"f.bin", &id);
  int start = Vq_StartTask(1);
  std::u16string target = dir + u"f.bin";
  std::printf("create=%d start=%d istemp=%d\n", create, start, Vq_IsTempFileExist(target.c_str()));
  Vq_Uninit();
  return 0;
}

// The process's threads, as /proc lists them.
int ThreadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// VmHWM: the highest resident memory of the process so far, in KiB; -1 when unreadable.
long PeakKib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

int Download(int argc, char** argv, bool Measure) {
  QCoreApplication app(argc, argv);
  const int threadsBefore = ThreadCount();
  int threadsMost = threadsBefore;
  Vq_Init();
  std::u16string url = U(argv[2]), dir = U(argv[3]), name = U(argv[4]);
  int32_t id = 0;
  if (Vq_CreateNewTask(url.c_str(), nullptr, dir.c_str(), name.c_str(), &id) != VQ_OK) return 10;
  const long peakBefore = PeakKib();
  if (Vq_StartTask(id) != VQ_OK) return 11;
  std::printf("started\n");
  std::fflush(stdout);
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    TVqTaskInfo info{};
    Vq_QueryTaskInfo(id, &info);
    if (Measure) {
      threadsMost = std::max(threadsMost, ThreadCount());
      // A host whose thread is busy with its own work most of the time, as drawing its windows keeps it.
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 6) {
      }
    }
    bool ended = info.State == vtsCompleted || info.State == vtsFailed || info.State == vtsIdle;
    if (ended || clock.elapsed() > 120000) {
      std::printf("state=%d\n", static_cast<int>(info.State));
      if (Measure) std::printf("threads=%d %d\nhwm_kib=%ld %ld\n", threadsBefore, threadsMost, peakBefore, PeakKib());
      app.exit(info.State == vtsCompleted ? 0 : 1);
    }
  });
  poll.start(Measure ? 2 : 20);
  int rc = app.exec();
  Vq_Uninit();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "noapp") == 0) return NoApp(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "download") == 0) return Download(argc, argv, false);
  if (argc == 5 && std::strcmp(argv[1], "measure") == 0) return Download(argc, argv, true);
  std::fprintf(stderr, "usage: VqHost download|measure <url> <saveDir> <fileName> | VqHost noapp <saveDir>\n");
  return 2;
}
