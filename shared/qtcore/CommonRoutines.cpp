#include "CommonRoutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStorageInfo>

#include "uPrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qz {

namespace {

// Value / 2^Shift with at most Decimals decimals ("###0.#" / "###0.##"): at least one integer digit, no
// thousands separator, ties rounded away from zero, trailing zero decimals and a bare separator dropped.
// The value is a dyadic fraction, so integer arithmetic gives the exactly rounded decimal text that the
// floating-point division of the original would give.
QString FormatScaled(quint64 Value, int Shift, int Decimals) {
  unsigned __int128 scale = 1;
  for (int i = 0; i < Decimals; ++i) scale *= 10;
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (Shift - 1);
  const unsigned __int128 rounded = (static_cast<unsigned __int128>(Value) * scale + half) >> Shift;
  const quint64 whole = static_cast<quint64>(rounded / scale);
  quint64 fraction = static_cast<quint64>(rounded % scale);

  QString text = QString::number(whole);
  if (fraction != 0) {
    int digits = Decimals;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    text += QLocale().decimalPoint();
    text += QStringLiteral("%1").arg(fraction, digits, 10, QLatin1Char('0'));
  }
  return text;
}

QString WithSlash(const QString& Folder) {
  return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

// The kernel's removable flag of a block device, for a partition that of the disk it belongs to.
bool IsRemovableDevice(const QString& Device) {
  const QString name = QFileInfo(QFileInfo(Device).canonicalFilePath()).fileName();
  if (name.isEmpty()) return false;
  QString sysDir = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  if (sysDir.isEmpty()) return false;
  if (QFileInfo::exists(sysDir + QStringLiteral("/partition"))) sysDir = QFileInfo(sysDir).path();
  QFile flag(sysDir + QStringLiteral("/removable"));
  if (!flag.open(QIODevice::ReadOnly)) return false;
  return flag.read(8).trimmed() == "1";
}

// The file system Folder lies on (bind mounts of one share it); 0 when it cannot be asked.
quint64 FileSystemOf(const QString& Folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(Folder).constData(), &info) != 0) return 0;
  return static_cast<quint64>(info.st_dev);
}

}  // namespace

QString FormatSize(quint64 Bytes) {
  static constexpr struct {
    int Shift;
    const char* Unit;
  } kUnits[] = {{10, " KB"}, {20, " MB"}, {30, " GB"}, {40, " TB"}};
  if (Bytes < 1024) return QString::number(Bytes) + QStringLiteral(" B");
  for (const auto& unit : kUnits) {
    if (Bytes < (quint64{1} << (unit.Shift + 10))) return FormatScaled(Bytes, unit.Shift, 2) + QLatin1String(unit.Unit);
  }
  return QStringLiteral("-");
}

QString FormatRate(qint64 BytesPerSecond) {
  if (BytesPerSecond <= 1024) return QString::number(BytesPerSecond) + QStringLiteral(" B/s");
  const auto rate = static_cast<quint64>(BytesPerSecond);
  if (rate <= (quint64{1} << 20)) return FormatScaled(rate, 10, 1) + QStringLiteral(" KB/s");
  if (rate <= (quint64{1} << 30)) return FormatScaled(rate, 20, 1) + QStringLiteral(" MB/s");
  return FormatScaled(rate, 30, 1) + QStringLiteral(" GB/s");
}

QString ChooseDownloadDrive(const QList<TMountedVolume>& Volumes, const QString& Fallback) {
  QString result = WithSlash(Fallback);
  qint64 best = 0;
  QSet<quint64> fileSystems;
  for (const TMountedVolume& volume : Volumes) {
    if (!volume.Fixed || !volume.Writable || !volume.Private || volume.FreeBytes < 0) continue;
    // One disk again (home on the root file system, a bind mount): its free space, read a moment later than
    // the first one's, must not tip the choice.
    if (volume.FileSystem != 0) {
      if (fileSystems.contains(volume.FileSystem)) continue;
      fileSystems.insert(volume.FileSystem);
    }
    if (volume.FreeBytes >= best) {
      result = WithSlash(volume.Root);
      best = volume.FreeBytes;
    }
  }
  return result;
}

bool IsFixedVolume(const QString& Device, bool Removable) {
  return Device.startsWith(QStringLiteral("/dev/")) && !Removable;
}

QList<TMountedVolume> MountedVolumes() {
  QList<TMountedVolume> volumes;
  for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
    TMountedVolume volume;
    volume.Root = storage.rootPath();
    const QString device = QString::fromLocal8Bit(storage.device());
    volume.Fixed = IsFixedVolume(device, IsRemovableDevice(device));
    // Bind-mounted single files (a container's /etc/hosts) are no place for a folder.
    volume.Writable = !storage.isReadOnly() && QFileInfo(volume.Root).isDir() &&
                      ::access(QFile::encodeName(volume.Root).constData(), W_OK) == 0;
    volume.FreeBytes = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
    volume.Private = IsPrivateFolder(volume.Root);
    volume.FileSystem = FileSystemOf(volume.Root);
    volumes.append(volume);
  }
  return volumes;
}

QString DefaultDownloadDrive() {
  const QString home = QDir::homePath();
  TMountedVolume own;
  own.Root = home;
  own.Fixed = true;  // wherever it lies, the home folder is the user's own place
  own.Writable = ::access(QFile::encodeName(home).constData(), W_OK) == 0;
  const QStorageInfo storage(home);
  own.FreeBytes = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
  own.Private = IsPrivateFolder(home);
  own.FileSystem = FileSystemOf(home);
  return ChooseDownloadDrive(QList<TMountedVolume>{own} + MountedVolumes(), home);
}

}  // namespace qz
