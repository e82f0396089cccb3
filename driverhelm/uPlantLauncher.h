#pragma once
// TPlantLauncher: unpacks a downloaded driver package into a folder beside it and hands it to the outside
// driver installer PlantLauncher, whose exit code becomes the install result.
//
// Install runs on the main thread, the unpacking included; PlantLauncher runs and is waited for (without
// a time limit) on a worker thread of its own. OnComplete is called exactly once per Install: on the
// calling thread when the package or PlantLauncher is missing, otherwise on the worker. No call follows
// the launcher's destruction: the destructor waits only for a call that is under way, never for the run.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "QzZipForge.h"

namespace driverhelm {

using TInstallCompleteEvent = std::function<void(int32_t Code)>;

// The name of the worker threads that run PlantLauncher and wait for it.
inline constexpr char kWorkerName[] = "qz-plantlaunch";

class TPlantLauncher {
 public:
  TPlantLauncher();
  ~TPlantLauncher();
  TPlantLauncher(const TPlantLauncher&) = delete;
  TPlantLauncher& operator=(const TPlantLauncher&) = delete;

  // Package: full path of the downloaded zip archive. OnComplete gets 1 (DH_EXIT_FAILED) when the package
  // or ExePath is missing; otherwise PlantLauncher's exit code, or -1 (RunAndWaitFailed) when it could not
  // be started or did not run to its end. A package that is no zip archive, or only partly extractable, is
  // not an error: PlantLauncher runs all the same. So is one past UnpackLimits, which stops the unpacking
  // there, before the folder holds more than the limits allow.
  void Install(const QString& Package);

  // The package's folder followed by its file name without the extension (the part from the last dot
  // on). A name without extension (or one that is all extension) gets "_unpacked" appended instead, so
  // the folder never is the package itself.
  static QString UnpackFolderOf(const QString& Package);

  QString ExePath;     // full path of the PlantLauncher program
  QString DeviceText;  // the DeviceId of the phone without driver
  TInstallCompleteEvent OnComplete;
  // Bounds what the unpacking may write; it runs on the main thread, so a package past them ends it soon.
  qz::TZipLimits UnpackLimits = qz::kDriverPackageLimits;

 private:
  struct TLife;
  std::shared_ptr<TLife> m_Life;  // shared with the workers: tells them whether the launcher still exists
};

}  // namespace driverhelm
