#include "uDocumentName.h"

#include <algorithm>

namespace qz {

QString DocumentName(const QUrl& Url, QUrl::ComponentFormattingOptions Form, qsizetype MaxLength) {
  const QString path = Url.path(Form);
  if (path.isEmpty() || path.endsWith(u'/')) return QStringLiteral("document.htm");
  const QString name = path.mid(path.lastIndexOf(u'/') + 1);
  return MaxLength < 0 ? name : name.left(MaxLength);
}

bool IsBadFileNameChar(char16_t C) {
  return C < 32 || C == u'"' || C == u'*' || C == u'/' || C == u':' || C == u'<' || C == u'>' || C == u'?' ||
         C == u'\\' || C == u'|';
}

bool HasBadFileNameChar(const QString& Name) {
  return std::any_of(Name.begin(), Name.end(), [](QChar C) { return IsBadFileNameChar(C.unicode()); });
}

}  // namespace qz
