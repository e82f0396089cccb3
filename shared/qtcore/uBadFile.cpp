#include "uBadFile.h"

#include <QFile>

namespace qz {

QString BadFileAsideName(const QString& FileName) { return FileName + QStringLiteral(".corrupt"); }

bool PutBadFileAside(const QString& FileName) {
  const QString Aside = BadFileAsideName(FileName);
  QFile::remove(Aside);
  return QFile::rename(FileName, Aside);
}

}  // namespace qz
