#include "uXmlFile.h"

#include <QFile>

namespace phonemanager {

bool LoadXmlKeepingBadAside(const QString& FileName, qint64 MaxSize, QDomDocument& Doc, QString& Error) {
  Error.clear();
  QFile file(FileName);
  QDomDocument loaded;
  if (!file.open(QIODevice::ReadOnly)) {
    Error = file.errorString();
  } else {
    const QByteArray bytes = file.read(MaxSize + 1);
    int line = 0;
    if (bytes.size() > MaxSize)
      Error = QStringLiteral("larger than %1 bytes").arg(MaxSize);
    else if (!loaded.setContent(bytes, &Error, &line))
      Error = QStringLiteral("line %1: %2").arg(line).arg(Error);
    else if (loaded.documentElement().isNull())
      Error = QStringLiteral("no root element");
  }
  file.close();
  if (Error.isEmpty()) {
    Doc = loaded;
    return true;
  }
  const QString aside = FileName + QStringLiteral(".corrupt");
  QFile::remove(aside);
  QFile::rename(FileName, aside);
  return false;
}

}  // namespace phonemanager
