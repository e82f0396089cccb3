// A small host of the download library for the tests that need a process of their own.
//   VqHost download <url> <saveDir> <fileName>   downloads, prints "started" once the task runs, then the
//                                                 final state; exit code 0 when completed
//   VqHost noapp <saveDir>                        calls the library without a QCoreApplication and prints
//                                                 the codes it gets
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "VqDownloader.h"

namespace {

std::u16string U(const char* utf8) { return QString::fromUtf8(utf8).toStdU16String(); }

int NoApp(const char* saveDir) {
  Vq_Init();
  std::u16string dir = U(saveDir);
  int32_t id = 0;
  int create = Vq_CreateNewTask(u"http://127.0.0.1:9/f.bin", nullptr, dir.c_str(), u"f.bin", &id);
  int start = Vq_StartTask(1);
  std::u16string target = dir + u"f.bin";
  std::printf("create=%d start=%d istemp=%d\n", create, start, Vq_IsTempFileExist(target.c_str()));
  Vq_Uninit();
  return 0;
}

int Download(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Vq_Init();
  std::u16string url = U(argv[2]), dir = U(argv[3]), name = U(argv[4]);
  int32_t id = 0;
  if (Vq_CreateNewTask(url.c_str(), nullptr, dir.c_str(), name.c_str(), &id) != VQ_OK) return 10;
  if (Vq_StartTask(id) != VQ_OK) return 11;
  std::printf("started\n");
  std::fflush(stdout);
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    TVqTaskInfo info{};
    Vq_QueryTaskInfo(id, &info);
    bool ended = info.State == vtsCompleted || info.State == vtsFailed || info.State == vtsIdle;
    if (ended || clock.elapsed() > 120000) {
      std::printf("state=%d\n", static_cast<int>(info.State));
      app.exit(info.State == vtsCompleted ? 0 : 1);
    }
  });
  poll.start(20);
  int rc = app.exec();
  Vq_Uninit();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "noapp") == 0) return NoApp(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "download") == 0) return Download(argc, argv);
  std::fprintf(stderr, "usage: VqHost download <url> <saveDir> <fileName> | VqHost noapp <saveDir>\n");
  return 2;
}
