#include "ShellFolders.h"

#include "uWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace qz {

namespace {

// Held by pointer so that no destructor runs at process exit; ClearCache frees it.
std::mutex g_CacheLock;
QString* g_DataPath = nullptr;

}  // namespace

QString EnsureFolder(const QString& Folder) {
  if (!QFileInfo(Folder).isDir() && !IsOtherUsersFolder(QFile::encodeName(Folder).toStdString())) QDir().mkpath(Folder);
  return Folder;
}

QString TShellFolders::GetFolderPath(QStandardPaths::StandardLocation Location) {
  QString path = QStandardPaths::writableLocation(Location);
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

QString TShellFolders::GetFolderDir(QStandardPaths::StandardLocation Location) {
  const QString path = GetFolderPath(Location);
  if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
  return path + QLatin1Char('/');
}

QString TShellFolders::AppData() { return GetFolderDir(QStandardPaths::GenericDataLocation); }

QString TShellFolders::DataPath() {
  QString path;
  {
    std::lock_guard lock(g_CacheLock);
    if (!g_DataPath)
      g_DataPath = new QString(AppData() + QLatin1String(VendorFolder) + QStringLiteral("/6183PhoneManager/"));
    path = *g_DataPath;
  }
  return EnsureFolder(path);
}

QString TShellFolders::IconPath() { return EnsureFolder(DataPath() + QStringLiteral("Icon/")); }

QString TShellFolders::PhoneHelperPath() { return QStringLiteral("sdcard/") + QStringLiteral("6183Helper/"); }

QString TShellFolders::PhoneRingtonePath() { return PhoneHelperPath() + QStringLiteral("Ringtone/"); }

QString TShellFolders::PhonePicturePath() { return PhoneHelperPath() + QStringLiteral("Picture/"); }

void TShellFolders::ClearCache() {
  std::lock_guard lock(g_CacheLock);
  delete g_DataPath;
  g_DataPath = nullptr;
}

}  // namespace qz
