#pragma once
// The driver wizard's window (TMainForm): the device scan, the five pages, the download and the install,
// and the exit code. Main thread only, except InstallComplete.

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace driverhelm {

class TDriverDownloader;
class TPlantLauncher;

// "6183手机驱动安装向导": the application title and the window's caption.
QString AppTitle();

// One line on standard error, the debugger output of this platform.
void OutputDebugLine(const QString& Line);

// The window's messages to itself, sent synchronously.
inline constexpr int WM_USER = 1024;
inline constexpr int WM_SCAN_DEVICES = WM_USER;
inline constexpr int WM_INSTALL_DRIVER = WM_USER + 1;

struct TMainFormOptions {
  bool ExitSwitch = false;    // "-Exit" on the command line: close after an install result
  QString CatalogueHost;      // "host[:port]" of the driver catalogue; empty: none set
  QString PlantLauncherPath;  // full path of the PlantLauncher program
  std::chrono::milliseconds ScanDelay{1000};
  std::chrono::milliseconds PollInterval{1000};
};

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // The pages, in the numbering ShowLayout takes.
  enum TPage { pgHome = 0, pgDownload = 1, pgNotconnected = 2, pgConnected = 3, pgReady = 4 };

  // ExitCode is the process's exit code, which the window sets; it must outlive the window.
  TMainForm(int32_t& ExitCode, const TMainFormOptions& Options);
  ~TMainForm() override;

  void ShowLayout(int Page);
  // The home page, and a scan one ScanDelay later.
  void Rescan();
  void ScanDevices();
  // The launcher's result; may be called on any thread. Writes its debugger line there and hands the
  // rest to the main thread.
  void InstallComplete(int32_t Code);

  TDriverDownloader& Downloader() const { return *m_Downloader; }
  TPlantLauncher& Launcher() const { return *m_Launcher; }

  // Full path of the downloaded driver package, taken from the downloader when the download completes.
  QString ZipPath;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  void BuildPages();
  void SendMessage(int Message);
  void DownloadProgress(int32_t State, int64_t FileSize, int64_t Downloaded);
  void BtnDownloadClick();
  void BtnCancelClick();
  void BtnCloseClick();
  void BtnDoneClick();

  int32_t& m_ExitCode;
  const TMainFormOptions m_Options;
  TDriverDownloader* m_Downloader = nullptr;  // a child of the window
  std::unique_ptr<TPlantLauncher> m_Launcher;

  QTimer* TimerOnce = nullptr;
  QLabel* TxtTitle = nullptr;
  QPushButton* BtnClose = nullptr;
  QWidget* Layouts[5] = {};  // by TPage
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* TxtStatus = nullptr;
};

}  // namespace driverhelm
