// DriverHelm: the driver wizard. Its result is the process exit code (TDriverHelmExitCode).

#include <QApplication>
#include <QStringList>

#include <cstdint>

#include "fmMain.h"
#include "uAppData.h"
#include "uDeviceScan.h"
#include "uDriverDownloader.h"
#include "uDriverExitCode.h"
#include "uQtTranslations.h"
#include "uSiblingFiles.h"
#include "uSingleInstance.h"

namespace {

// The wizard's single-instance lock (the original's mutex name).
const char kInstanceName[] = "{5743121F-7E03-4F43-B5F6-06182B0D34E9}";

}  // namespace

int main(int argc, char* argv[]) {
  int32_t ExitCode = DH_EXIT_FAILED;
  // Held until the process ends; a second instance ends at once, showing nothing.
  const qz::TSingleInstance Instance(QString::fromLatin1(kInstanceName));
  if (!Instance.IsFirst()) return ExitCode;

  QApplication App(argc, argv);
  qz::InstallQtTranslations(App);
  QApplication::setApplicationName(QStringLiteral("DriverHelm"));
  QGuiApplication::setDesktopFileName(QStringLiteral("net.qz6183.DriverHelm"));
  QApplication::setApplicationDisplayName(driverhelm::AppTitle());

  driverhelm::TWizardOptions Options;
  Options.ExitSwitch = driverhelm::HasExitSwitch(QApplication::arguments().mid(1));
  Options.CatalogueHost = driverhelm::ReadCatalogueHost(qz::FindSiblingFile(QStringLiteral("Endpoints.ini")));
  Options.PlantLauncherPath = qz::FindSiblingFile(QStringLiteral("PlantLauncher"));
  if (Options.PlantLauncherPath.isEmpty()) Options.PlantLauncherPath = qz::SiblingPath(QStringLiteral("PlantLauncher"));
  {
    driverhelm::TMainForm MainForm(ExitCode, Options);
    MainForm.show();
    QApplication::exec();
  }
  driverhelm::TRoamingPath::ClearCache();
  return ExitCode;
}
