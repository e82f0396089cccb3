#include "uWebAddress.h"

#include <QRegularExpression>

namespace qz {

bool IsLoopbackHost(const QString& Host) {
  const QString host = Host.toLower();
  if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
  // QUrl has already turned every IPv4 form ("127.1", "0x7f000001") into four decimal numbers.
  static const QRegularExpression loopback4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
  return loopback4.match(host).hasMatch();
}

bool IsSecureWebUrl(const QUrl& Url) {
  if (!Url.isValid() || Url.host().isEmpty()) return false;
  const QString scheme = Url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && IsLoopbackHost(Url.host());
}

}  // namespace qz
