#pragma once
// The libcurl request of a download part (or its probe), set up the same way by both downloaders: HTTP/1.1
// over http or https only, a new connection per request, no signals, relocations left to the caller (each
// downloader follows them itself, so that it can refuse a less safe one), header lines and body bytes
// handed to the caller's functions. What differs between the downloaders is asked for in TPartRequestSetup.

#include <QByteArray>

#include <curl/curl.h>

namespace qz {

struct TPartRequestSetup {
  // libcurl's header and write functions; user is handed to both and kept as the request's private pointer.
  curl_write_callback HeaderLine = nullptr;
  curl_write_callback Body = nullptr;
  void* User = nullptr;
  long ReceiveBuffer = 0;            // bytes; 0: libcurl's own
  const char* UserAgent = nullptr;   // nullptr: set later, or none
  curl_slist* Headers = nullptr;     // extra header lines, owned by the caller; nullptr: set later, or none
  bool AsItStands = false;           // the path as given (no folding of "." and ".."), through no proxy
  curl_sockopt_callback SocketOptions = nullptr;  // before each connection
  bool Cookies = false;              // keeps the cookies it receives in memory ...
  CURLSH* Share = nullptr;           // ... in this share when one is given
};

// The header lines both downloaders send with every request besides its range: "Accept-Encoding:
// identity" (the body must be the document's bytes at their offsets, never a compressed stream),
// "Connection: Close", and "If-Range: <IfRange>" when IfRange is not empty (the version the part's
// bytes belong to). Freed with curl_slist_free_all; nullptr when libcurl has no memory for them.
curl_slist* NewPartHeaders(const QByteArray& IfRange = {});

// A new request handle set up for parts, or nullptr when libcurl has none to give; freed with
// curl_easy_cleanup.
CURL* NewPartRequest(const TPartRequestSetup& Setup);

}  // namespace qz
