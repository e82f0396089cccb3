#include "uPartRequest.h"

namespace qz {

curl_slist* NewPartHeaders(const QByteArray& IfRange) {
  curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
  const auto add = [&headers](const QByteArray& Line) {
    if (!headers) return;
    curl_slist* next = curl_slist_append(headers, Line.constData());
    if (!next) curl_slist_free_all(headers);
    headers = next;
  };
  add("Connection: Close");
  if (!IfRange.isEmpty()) add("If-Range: " + IfRange);
  return headers;
}

CURL* NewPartRequest(const TPartRequestSetup& Setup) {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, Setup.User);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);  // every request asks the server to close
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is no response
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, Setup.HeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, Setup.User);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Setup.Body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, Setup.User);
  if (Setup.ReceiveBuffer > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, Setup.ReceiveBuffer);
  if (Setup.UserAgent) curl_easy_setopt(easy, CURLOPT_USERAGENT, Setup.UserAgent);
  if (Setup.Headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, Setup.Headers);
  if (Setup.AsItStands) {
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
  if (Setup.SocketOptions) curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, Setup.SocketOptions);
  if (Setup.Share) curl_easy_setopt(easy, CURLOPT_SHARE, Setup.Share);
  if (Setup.Cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  return easy;
}

}  // namespace qz
