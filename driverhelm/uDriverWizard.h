#pragma once
// TDriverWizard: the driver wizard's flow without its window. It scans the phones and tells which page to
// show, downloads the driver package of a phone without driver, unpacks it and hands it to PlantLauncher
// (uPlantLauncher.h), and keeps the process exit code (TDriverHelmExitCode) on the way. The window shows
// what the signals say and passes its buttons on.
//
// Main thread only, except InstallComplete. Signals are emitted on the main thread.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "HandsetUnit.h"

class QTimer;

namespace driverhelm {

class TDriverDownloader;
class TPlantLauncher;

// One line on standard error, the debugger output of this platform.
void OutputDebugLine(const QString& Line);

// Fills up to 8 caller-allocated, zero-filled records with the attached phones and returns how many it
// found (less than 1: none), as GetADBDevices does.
using TListDevices = std::function<int32_t(TADBDeviceInfo* Records)>;

struct TWizardOptions {
  bool ExitSwitch = false;    // "-Exit" on the command line: close after an install result
  QString CatalogueHost;      // "host[:port]" of the driver catalogue; empty: none set
  QString PlantLauncherPath;  // full path of the PlantLauncher program
  std::chrono::milliseconds ScanDelay{1000};
  std::chrono::milliseconds PollInterval{1000};
};

// The download's progress bar at one poll: FileSize is the maximum and Downloaded the value, clamped to
// 0 .. FileSize. The bar counts in int, so sizes past its range are scaled down together. An unknown size
// (0 or less) gives an empty bar with the maximum 1, never 0, which would make the bar a busy indicator.
struct TDownloadBar {
  int Value = 0;
  int Maximum = 1;
};
TDownloadBar DownloadBar(int64_t FileSize, int64_t Downloaded);

class TDriverWizard : public QObject {
  Q_OBJECT

 public:
  // The pages, in the numbering PageChanged carries.
  enum TPage { pgHome = 0, pgDownload = 1, pgNotconnected = 2, pgConnected = 3, pgReady = 4 };

  // ExitCode is the process's exit code, which the wizard sets; it must outlive the wizard. ListDevices is
  // asked at every scan. Makes the downloader (which initialises the download library; the application
  // object must exist), saving into the drivers folder, and the launcher. Nothing is shown until Rescan.
  TDriverWizard(int32_t& ExitCode, const TWizardOptions& Options, TListDevices ListDevices,
                QObject* Owner = nullptr);
  // No install result arrives after this (a PlantLauncher run goes on by itself); then writes
  // "DriverHelm ExitCode = <code>" to the debugger output.
  ~TDriverWizard() override;

  // The home page, and a scan one ScanDelay later ("重新检查", and the start).
  void Rescan();
  // The scan: the page of what it found. A phone with its driver sets the exit code 0; for phones that all
  // lack theirs, the last one's ids go to the downloader and its device text to the launcher.
  void ScanDevices();
  // "安装驱动": the download page and the download of the scanned phone's driver package.
  void Download();
  // The download completed: unpacks ZipPath and runs PlantLauncher on it.
  void InstallDriver();
  // The launcher's result; may be called on any thread. Writes its debugger line there and hands the rest
  // to the main thread: the exit code becomes Code, then CloseRequested with the exit switch, else Rescan.
  // DH_EXIT_HELPER_NOT_INSTALLED instead keeps the download page with a status line that says to install
  // the package.
  void InstallComplete(int32_t Code);
  // "取消": stops and deletes the download, exit code 1, CloseRequested.
  void Cancel();
  // "完成": exit code 0, CloseRequested.
  void Done();

  TDriverDownloader& Downloader() const { return *m_Downloader; }
  TPlantLauncher& Launcher() const { return *m_Launcher; }

  // Full path of the downloaded driver package, taken from the downloader when the download completes.
  QString ZipPath;

 signals:
  void PageChanged(int Page);
  // The download page's status line.
  void StatusChanged(const QString& Text);
  // The download page's bar (DownloadBar), at every poll.
  void ProgressChanged(int Value, int Maximum);
  // The wizard is done: the window closes, which ends the program.
  void CloseRequested();

 private:
  void DownloadProgress(int32_t State, int64_t FileSize, int64_t Downloaded);

  int32_t& m_ExitCode;
  const TWizardOptions m_Options;
  const TListDevices m_ListDevices;
  TDriverDownloader* m_Downloader = nullptr;  // a child of the wizard
  std::unique_ptr<TPlantLauncher> m_Launcher;
  QTimer* m_TimerOnce = nullptr;              // a child of the wizard: the scan's delay
};

}  // namespace driverhelm
