#include "uPrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool StatOf(const QString& Path, struct stat& Info) { return ::stat(QFile::encodeName(Path).constData(), &Info) == 0; }

}  // namespace

bool IsPrivateFolder(const QString& Folder) {
  if (Folder.isEmpty()) return false;
  const QString path = QFileInfo(Folder).canonicalFilePath();
  if (path.isEmpty()) return false;
  const uid_t me = ::geteuid();
  struct stat info {};
  if (!StatOf(path, info) || !S_ISDIR(info.st_mode) || info.st_uid != me || (info.st_mode & kOthersWrite) != 0)
    return false;
  // The canonical path has no links left, so its folders above are the ones the path really passes.
  QString above = path;
  while (above != QLatin1String("/")) {
    above = QFileInfo(above).path();
    if (!StatOf(above, info) || (info.st_uid != me && info.st_uid != 0)) return false;
    if ((info.st_mode & kOthersWrite) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
  }
  return true;
}

QString MakePrivateFolder(const QString& Folder) {
  if (Folder.isEmpty()) return Folder;
  const QString clean = QDir::cleanPath(QDir(Folder).absolutePath());
  QString path;
  for (const QString& name : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST) break;
  }
  return Folder;
}

bool MoveWithoutReplacing(const QString& From, const QString& To) {
  const QByteArray from = QFile::encodeName(From);
  const QByteArray to = QFile::encodeName(To);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link() refuses an existing name as well.
  if (::link(from.constData(), to.constData()) != 0) return false;
  ::unlink(from.constData());
  return true;
}

}  // namespace qz
