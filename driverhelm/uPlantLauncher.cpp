#include "uPlantLauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <mutex>
#include <system_error>

#include "QzZipForge.h"
#include "RunAndWait.h"
#include "uDriverExitCode.h"
#include "uStartWorker.h"

namespace driverhelm {

struct TPlantLauncher::TLife {
  std::mutex Mutex;
  bool Alive = true;
};

TPlantLauncher::TPlantLauncher() : m_Life(std::make_shared<TLife>()) {}

TPlantLauncher::~TPlantLauncher() {
  std::lock_guard Lock(m_Life->Mutex);
  m_Life->Alive = false;
}

QString TPlantLauncher::UnpackFolderOf(const QString& Package) {
  const QFileInfo Info(Package);
  const QString Name = Info.fileName();
  const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
  const QString Stem = Dot > 0 ? Name.left(Dot) : Name + QStringLiteral("_unpacked");
  return Info.path() + QLatin1Char('/') + Stem;
}

void TPlantLauncher::Install(const QString& Package) {
  if (!QFileInfo(Package).isFile()) {
    if (OnComplete) OnComplete(DH_EXIT_FAILED);
    return;
  }
  const QString Folder = UnpackFolderOf(Package);
  try {
    // Every entry with its folders, existing files replaced; entries that would leave the folder (".."
    // segments, absolute or drive paths) and symbolic links are skipped. Failures are not reported.
    qz::TQzZipForge Unzip;
    Unzip.Extract(QFile::encodeName(Package).toStdString(), QFile::encodeName(Folder).toStdString(), "*",
                  UnpackLimits);
  } catch (...) {
  }
  if (!QFileInfo(ExePath).isFile()) {
    if (OnComplete) OnComplete(DH_EXIT_FAILED);
    return;
  }
  // The worker gets copies: the scan may change DeviceText while PlantLauncher runs. The values travel
  // as separate arguments, so a quote or blank in the device text stays part of it.
  std::error_code Why;
  auto Work = [Life = m_Life, Program = ExePath, Arguments = QStringList{DeviceText, Folder}, Callback = OnComplete] {
    const int32_t Code = qz::RunAndWait(Program, Arguments);
    std::lock_guard Lock(Life->Mutex);
    if (Life->Alive && Callback) Callback(Code);
  };
  const bool Started = qz::StartWorker(kWorkerName, std::move(Work), &Why);
  // Without a worker no OnComplete follows; the caller learns it from the exception.
  if (!Started) throw std::system_error(Why);
}

}  // namespace driverhelm
