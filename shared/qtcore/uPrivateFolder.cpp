#include "uPrivateFolder.h"

#include "uPrivateDir.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qz {

bool IsPrivateFolder(const QString& Folder) { return IsPrivateDir(QFile::encodeName(Folder).toStdString()); }

QString PrivateFolderPath(const QString& Folder) {
  return QFile::decodeName(QByteArray::fromStdString(PrivateDirPath(QFile::encodeName(Folder).toStdString())));
}

QString MakePrivateFolder(const QString& Folder) {
  MakePrivateDir(QFile::encodeName(Folder).toStdString());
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
