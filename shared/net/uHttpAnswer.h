#pragma once
// Reading an HTTP answer to a part's request: its Content-Range, and whether it relocates the request.

#include <QByteArray>

#include <cstdint>

namespace qz {

// "bytes <first>-<last>/<total>" (letter case and blanks around free, at most 18 digits each); total is -1
// for "*". False when the text is not of that form.
bool ParseContentRange(const QByteArray& text, int64_t& first, int64_t& total);

// Whether status relocates the request to its Location: 301, 302, 303, 307 and 308, and 305 when
// withUseProxy (one downloader follows a "use proxy" answer's Location as well).
bool IsRelocation(long status, bool withUseProxy);

}  // namespace qz
