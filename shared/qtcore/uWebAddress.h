#pragma once
// Which web addresses the suite trusts with what they serve: a store page that may call into the program,
// a file that goes onto the phone. Only https carries that trust, except on this machine itself, where
// plain http to a loopback host cannot be read or changed on the way (tests and local servers use it).

#include <QUrl>

namespace qz {

// Whether Host (as QUrl gives it: lower case, IPv4 in dotted form, IPv6 without brackets) is this machine:
// "localhost", an address of 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const QString& Host);

// Whether Url may be trusted: https with a host, or http to a loopback host.
bool IsSecureWebUrl(const QUrl& Url);

}  // namespace qz
