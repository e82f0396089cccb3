#include "uHttpAnswer.h"

#include <QRegularExpression>
#include <QString>

namespace qz {

bool ParseContentRange(const QByteArray& text, int64_t& first, int64_t& total) {
  static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
  if (!m.hasMatch()) return false;
  first = m.captured(1).toLongLong();
  total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
  return true;
}

bool IsRelocation(long status, bool withUseProxy) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308 ||
         (withUseProxy && status == 305);
}

}  // namespace qz
