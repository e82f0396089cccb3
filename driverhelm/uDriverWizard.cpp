#include "uDriverWizard.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "DeviceList.h"
#include "VqTypes.h"
#include "uAppData.h"
#include "uDeviceScan.h"
#include "uDriverDownloader.h"
#include "uDriverExitCode.h"
#include "uMainThread.h"
#include "uPlantLauncher.h"

namespace driverhelm {

void OutputDebugLine(const QString& Line) {
  const QByteArray Bytes = Line.toUtf8() + '\n';
  std::fwrite(Bytes.constData(), 1, static_cast<size_t>(Bytes.size()), stderr);
  std::fflush(stderr);
}

TDownloadBar DownloadBar(int64_t FileSize, int64_t Downloaded) {
  const double Maximum = static_cast<double>(std::max<int64_t>(FileSize, 0));
  const double Scale = Maximum > 2147483647.0 ? Maximum / 2147483647.0 : 1.0;
  TDownloadBar Bar;
  Bar.Maximum = std::max(static_cast<int>(Maximum / Scale), 1);
  Bar.Value = static_cast<int>(std::clamp(static_cast<double>(Downloaded) / Scale, 0.0, Maximum / Scale));
  return Bar;
}

TDriverWizard::TDriverWizard(int32_t& ExitCode, const TWizardOptions& Options, TListDevices ListDevices,
                             QObject* Owner)
    : QObject(Owner), m_ExitCode(ExitCode), m_Options(Options), m_ListDevices(std::move(ListDevices)) {
  m_Downloader = new TDriverDownloader(this, Options.PollInterval);
  m_Downloader->OnProgress = [this](int32_t State, int64_t FileSize, int64_t Downloaded) {
    DownloadProgress(State, FileSize, Downloaded);
  };
  m_Downloader->CatalogueHost = Options.CatalogueHost;
  m_Downloader->SetSaveDir(TRoamingPath::DriversPath());

  m_Launcher = std::make_unique<TPlantLauncher>();
  m_Launcher->ExePath = Options.PlantLauncherPath;
  m_Launcher->OnComplete = [this](int32_t Code) { InstallComplete(Code); };

  m_TimerOnce = new QTimer(this);
  m_TimerOnce->setObjectName(QStringLiteral("TimerOnce"));
  m_TimerOnce->setSingleShot(true);
  m_TimerOnce->setInterval(Options.ScanDelay);
  connect(m_TimerOnce, &QTimer::timeout, this, &TDriverWizard::ScanDevices);
}

TDriverWizard::~TDriverWizard() {
  m_Launcher.reset();
  OutputDebugLine(QStringLiteral("DriverHelm ExitCode = %1").arg(m_ExitCode));
}

void TDriverWizard::Rescan() {
  emit PageChanged(pgHome);
  m_TimerOnce->start();
}

void TDriverWizard::ScanDevices() {
  TDeviceListBlock<TADBDeviceInfo> Devices;
  const int Answered = m_ListDevices(Devices.First());
  const TScanOutcome Outcome = ScanDeviceRecords(Devices.First(), Answered);
  switch (Outcome.Kind) {
    case TScanOutcome::NoDevice:
      emit PageChanged(pgNotconnected);
      break;
    case TScanOutcome::DriverPresent:
      m_ExitCode = DH_EXIT_OK;
      emit PageChanged(pgConnected);
      break;
    case TScanOutcome::DriverMissing:
      m_Downloader->Vid = Outcome.Vid;
      m_Downloader->Pid = Outcome.Pid;
      m_Launcher->DeviceText = Outcome.DeviceText;
      emit PageChanged(pgReady);
      break;
  }
}

void TDriverWizard::Download() {
  emit PageChanged(pgDownload);
  // Without a catalogue the start is refused; the page says why instead of waiting for nothing.
  if (m_Downloader->CatalogueHost.isEmpty())
    emit StatusChanged(QString::fromUtf8("未设置驱动下载服务器，无法下载驱动"));
  m_Downloader->Start();
}

void TDriverWizard::DownloadProgress(int32_t State, int64_t FileSize, int64_t Downloaded) {
  const TDownloadBar Bar = DownloadBar(FileSize, Downloaded);
  emit ProgressChanged(Bar.Value, Bar.Maximum);
  switch (State) {
    case vtsDownloading:
      emit StatusChanged(QString::fromUtf8("正在很努力地下载，请稍后 ^_^"));
      break;
    case vtsCompleted:
      ZipPath = m_Downloader->FilePath();
      emit StatusChanged(QString::fromUtf8("下载完成"));
      InstallDriver();
      break;
    case vtsFailed:
      emit StatusChanged(QString::fromUtf8("额，下载失败了 -_-!"));
      break;
    default:
      break;
  }
}

void TDriverWizard::InstallDriver() {
  emit StatusChanged(QString::fromUtf8("正在安装驱动程序..."));
  m_Launcher->Install(ZipPath);
}

void TDriverWizard::InstallComplete(int32_t Code) {
  OutputDebugLine(QStringLiteral("DriverHelm InstallComplete. Code = %1").arg(Code));
  qz::HandOver(this, [this, Code] {
    m_ExitCode = Code;
    // Nothing will install until the package is: the page keeps saying so instead of closing or leading
    // back to "安装驱动", which would hide the reason.
    if (Code == DH_EXIT_HELPER_NOT_INSTALLED) {
      emit StatusChanged(QString::fromUtf8("驱动安装程序未以管理员身份安装，请安装软件包后重试"));
      return;
    }
    if (m_Options.ExitSwitch)
      emit CloseRequested();
    else
      Rescan();
  });
}

void TDriverWizard::Cancel() {
  m_Downloader->Cancel();
  m_ExitCode = DH_EXIT_FAILED;
  emit CloseRequested();
}

void TDriverWizard::Done() {
  m_ExitCode = DH_EXIT_OK;
  emit CloseRequested();
}

}  // namespace driverhelm
