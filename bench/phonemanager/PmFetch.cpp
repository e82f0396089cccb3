// PmFetch <url> <output folder> [parts]: downloads one document with the phone manager's THttpDownload as
// a download row does (THttpProbe, then Start with its answer, the event loop until OnDownloadDone). The file takes the name
// the probe gives; parts defaults to 10, the most the downloader runs. Exits 0 when the target holds the
// document, 1 when the download failed, 2 for a bad command line.
#include "HttpDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <string>

using phonemanager::THttpDownload;

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: PmFetch <url> <output folder> [parts 1-10]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  const QString url = QString::fromLocal8Bit(argv[1]);
  THttpDownload download;
  try {
    download.SetPartCount(argc == 4 ? std::stoi(argv[3]) : THttpDownload::kMaxParts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PmFetch: %s\n", e.what());
    return 2;
  }
  // The downloader takes only absolute folders.
  download.SetSavePath(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());

  QElapsedTimer clock;
  clock.start();
  phonemanager::THttpProbe probe;
  QObject::connect(&probe, &phonemanager::THttpProbe::Answered, &app, &QCoreApplication::quit);
  probe.Start(url);
  app.exec();
  const phonemanager::TProbeAnswer answer = probe.Answer();
  if (answer.Status != 200 || answer.Size <= 0) {
    std::fprintf(stderr, "PmFetch: probe answered %d, size %lld %s\n", answer.Status,
                 static_cast<long long>(answer.Size), answer.Refused.toLocal8Bit().constData());
    return 1;
  }
  download.URL = answer.FinalUrl;
  download.SaveDocName = phonemanager::CleanDocName(answer.DocName);

  bool success = false;
  download.OnDownloadDone = [&](THttpDownload*, bool Success) {
    success = Success;
    // Quit from the event loop, after the downloader has finished its own handling.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
  };
  int result = 0;
  try {
    result = download.Start(answer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PmFetch: %s\n", e.what());
    return 1;
  }
  if (result != 200) {
    std::fprintf(stderr, "PmFetch: start answered %d\n", result);
    return 1;
  }
  app.exec();
  std::printf("success=%d bytes=%lld seconds=%.3f file=%s\n", success ? 1 : 0,
              static_cast<long long>(download.TotalRcvd()), clock.elapsed() / 1000.0,
              download.TargetFile().toLocal8Bit().constData());
  return success ? 0 : 1;
}
