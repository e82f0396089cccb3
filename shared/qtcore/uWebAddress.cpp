#include "uWebAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace qz {

bool IsLoopbackHost(const QString& Host) {
  const QString host = Host.toLower();
  if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
  // QUrl has already turned every IPv4 form ("127.1", "0x7f000001") into four decimal numbers, so only
  // that form is taken; anything else ("127.999.0.1", "127.0.0.1.") is a name the resolver may send anywhere.
  const QByteArray text = host.toLatin1();
  in_addr address{};
  if (text.contains('\0') || ::inet_pton(AF_INET, text.constData(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

bool IsSecureWebUrl(const QUrl& Url) {
  if (!Url.isValid() || Url.host().isEmpty()) return false;
  const QString scheme = Url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && IsLoopbackHost(Url.host());
}

}  // namespace qz
