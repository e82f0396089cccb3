// VqFetch <url> <saveDir> <fileName>: downloads one file through libVqDownloader as a host does
// (Vq_Init, create, start, poll on the event loop) and exits 0 when the task completed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <string>

#include "VqDownloader.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: VqFetch <url> <saveDir/> <fileName>\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  Vq_Init();
  std::u16string url = QString::fromUtf8(argv[1]).toStdU16String();
  std::u16string dir = QString::fromUtf8(argv[2]).toStdU16String();
  std::u16string name = QString::fromUtf8(argv[3]).toStdU16String();
  int32_t id = 0;
  if (Vq_CreateNewTask(url.c_str(), nullptr, dir.c_str(), name.c_str(), &id) != VQ_OK ||
      Vq_StartTask(id) != VQ_OK) {
    std::fprintf(stderr, "VqFetch: the task was refused\n");
    return 3;
  }
  QElapsedTimer clock;
  clock.start();
  TVqTaskInfo info{};
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    Vq_QueryTaskInfo(id, &info);
    if (info.State == vtsCompleted || info.State == vtsFailed) app.quit();
  });
  poll.start(20);
  app.exec();
  std::printf("state=%d bytes=%lld seconds=%.3f\n", static_cast<int>(info.State),
              static_cast<long long>(info.Downloaded), clock.elapsed() / 1000.0);
  Vq_Uninit();
  return info.State == vtsCompleted ? 0 : 1;
}
