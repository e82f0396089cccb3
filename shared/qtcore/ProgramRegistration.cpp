#include "ProgramRegistration.h"

#include "ShellFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace qz {

QString SystemConfigFolder() {
  const QStringList entries = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& entry : entries) {
    if (QDir::isAbsolutePath(entry)) return QDir::cleanPath(entry);
  }
  return QStringLiteral("/etc/xdg");
}

QString RunningProgramFile() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

void RegisterProgram(const QString& ProgramKey, quint32 VersionCode, const QString& VersionName) {
  try {
    const QString folder = SystemConfigFolder() + QLatin1Char('/') + QLatin1String(VendorFolder);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return;
    const QString program = RunningProgramFile();
    QSettings record(folder + QLatin1Char('/') + ProgramKey + QStringLiteral(".ini"), QSettings::IniFormat);
    record.setValue(QStringLiteral("Default"), program);
    record.setValue(QStringLiteral("Path"), QFileInfo(program).path() + QLatin1Char('/'));
    record.setValue(QStringLiteral("VersionCode"), VersionCode);
    record.setValue(QStringLiteral("VersionName"), VersionName);
    record.sync();
  } catch (...) {
    // A registration that cannot be written is skipped; start-up goes on.
  }
}

}  // namespace qz
