#include "uXmlFile.h"

#include <QFile>

#include "uBadFile.h"

namespace phonemanager {

TXmlLoad LoadXmlKeepingBadAside(const QString& FileName, qint64 MaxSize, QDomDocument& Doc, QString& Error) {
  Error.clear();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    // Nothing says the content is bad: the user's file must not be taken for a broken one.
    Error = file.errorString();
    return TXmlLoad::Unreadable;
  }
  QDomDocument loaded;
  const QByteArray bytes = file.read(MaxSize + 1);
  int line = 0;
  if (bytes.size() > MaxSize)
    Error = QStringLiteral("larger than %1 bytes").arg(MaxSize);
  else if (!loaded.setContent(bytes, &Error, &line))
    Error = QStringLiteral("line %1: %2").arg(line).arg(Error);
  else if (loaded.documentElement().isNull())
    Error = QStringLiteral("no root element");
  file.close();
  if (Error.isEmpty()) {
    Doc = loaded;
    return TXmlLoad::Loaded;
  }
  qz::PutBadFileAside(FileName);
  return TXmlLoad::KeptAside;
}

QString XmlSafeText(const QString& Text) {
  QString out;
  out.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
      out += c;
      out += Text[++i];
      continue;
    }
    if (c.isSurrogate()) continue;
    if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') continue;
    if (u == 0xFFFE || u == 0xFFFF) continue;
    out += c;
  }
  return out;
}

}  // namespace phonemanager
