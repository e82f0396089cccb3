#include "uHttpClient.h"

#include <QUrl>

#include <arpa/inet.h>
#include <ares.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "uHttpAnswer.h"
#include "uPartRequest.h"

namespace vq {

namespace {

// An answer of the name service is used this long, as a system cache would keep it.
constexpr qint64 kNameLifetimeMs = 60000;

// Set up once per process and never torn down: other users of curl in the host may rely on it.
void GlobalInit() {
  static const bool initialized = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ares_library_init(ARES_LIB_INIT_ALL);
    return true;
  }();
  (void)initialized;
}

struct UrlParts {
  QByteArray Scheme;  // lower case
  QByteArray Host;    // lower case; an IPv6 address in brackets
  long Port = -1;     // -1: none given and the scheme has no default
};

// The parts as curl itself reads the address, so the names looked up are the ones it asks for.
std::optional<UrlParts> ParseUrl(const QByteArray& Url, unsigned int Flags) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> parts;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, Url.constData(), Flags) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    parts = UrlParts{};
    parts->Scheme = QByteArray(scheme).toLower();
    parts->Host = QByteArray(host).toLower();
    if (curl_url_get(u, CURLUPART_PORT, &port, (Flags & CURLU_NON_SUPPORT_SCHEME) ? 0 : CURLU_DEFAULT_PORT) ==
        CURLUE_OK) {
      parts->Port = std::strtol(port, nullptr, 10);
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  // curl converts an international name to its ASCII form before it looks it up.
  if (parts && std::any_of(parts->Host.begin(), parts->Host.end(), [](char C) { return (C & 0x80) != 0; })) {
    parts->Host = QUrl::toAce(QString::fromUtf8(parts->Host)).toLower();
  }
  return parts;
}

bool IsAddress(const QByteArray& Host) {
  if (Host.startsWith('[')) return true;  // IPv6, possibly with a zone that inet_pton does not read
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, Host.constData(), &v4) == 1 || inet_pton(AF_INET6, Host.constData(), &v6) == 1;
}

// no_proxy as curl reads it: "*" for every host, else names (a leading dot allowed) that match the host or
// a domain above it, separated by commas.
bool NoProxyNames(const QByteArray& List, QByteArray Host) {
  if (Host.startsWith('[') && Host.endsWith(']')) Host = Host.mid(1, Host.size() - 2);
  for (QByteArray entry : List.split(',')) {
    entry = entry.trimmed().toLower();
    if (entry == "*") return true;
    while (entry.startsWith('.')) entry.remove(0, 1);
    if (entry.startsWith('[') && entry.endsWith(']')) entry = entry.mid(1, entry.size() - 2);
    if (entry.isEmpty()) continue;
    if (Host == entry || Host.endsWith('.' + entry)) return true;
  }
  return false;
}

// The proxy that the environment names for an address, as curl reads it: http_proxy (lower case only) for
// http, https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY. Empty: connect directly.
QByteArray EnvironmentProxy(const UrlParts& Target) {
  auto env = [](const char* Lower, const char* Upper) {
    QByteArray value = qgetenv(Lower);
    if (value.isEmpty() && Upper) value = qgetenv(Upper);
    return value.trimmed();
  };
  QByteArray proxy = Target.Scheme == "https" ? env("https_proxy", "HTTPS_PROXY") : env("http_proxy", nullptr);
  if (proxy.isEmpty()) proxy = env("all_proxy", "ALL_PROXY");
  if (proxy.isEmpty() || NoProxyNames(env("no_proxy", "NO_PROXY"), Target.Host)) return {};
  if (!proxy.contains("://")) proxy.prepend("http://");
  return proxy;
}

// Relocations are followed here, each looked at first: http and https only, never from https down to http.
constexpr qz::TRelocationRule kRelocationRule{THttpRequest::kMaxRedirects, false, false};

}  // namespace

// ---- THttpClient ----

struct THttpClient::Lookup {
  THttpClient* Client = nullptr;
  QByteArray Host;
  std::vector<THttpRequest*> Waiting;
  bool Starting = true;  // inside ares_getaddrinfo: an answer now is returned by Resolve, not called back
};

THttpClient::THttpClient()
    : m_ResolverWatches(this, [this](int Socket, bool Readable) {
        DriveResolver(Readable ? Socket : ARES_SOCKET_BAD, Readable ? ARES_SOCKET_BAD : Socket);
      }) {
  GlobalInit();
  m_Curl = std::make_unique<qz::TCurlMulti>();
  m_Curl->OnTurnEnded = [this] { FlushGathered(); };
  m_Curl->OnDone = [this](CURL* Easy, int Result) { RequestDone(Easy, Result); };
  m_Share = curl_share_init();
  if (m_Share) curl_share_setopt(m_Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  m_ResolverTimer.setSingleShot(true);
  connect(&m_ResolverTimer, &QTimer::timeout, this, [this] { DriveResolver(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
}

THttpClient::~THttpClient() {
  m_Destroying = true;
  m_ResolverTimer.stop();
  if (m_Channel) ares_destroy(m_Channel);  // ends the running look-ups; their callbacks see Destroying
  m_Lookups.clear();
  m_Curl.reset();
  if (m_Share) curl_share_cleanup(m_Share);
}

void THttpClient::OnResolverSocket(void* Client, int Socket, int Readable, int Writable) {
  static_cast<THttpClient*>(Client)->m_ResolverWatches.Watch(Socket, Readable != 0, Writable != 0);
}

void THttpClient::Kick() {
  if (m_Handling == 0) m_Curl->Kick();
}

void THttpClient::FlushGathered() {
  // One at a time: a handler may abort requests further down the list.
  while (!m_Gathering.empty()) {
    THttpRequest* request = m_Gathering.back();
    m_Gathering.pop_back();
    request->m_GatherQueued = false;
    if (request->HandGathered() || request->m_Phase != THttpRequest::kTransferring) continue;
    // Refused: the request ends here, as it would have inside curl.
    Remove(request);
    request->m_Phase = THttpRequest::kIdle;
    long status = 0;
    curl_easy_getinfo(request->m_Easy, CURLINFO_RESPONSE_CODE, &status);
    THttpAnswer answer;
    answer.Status = static_cast<int>(status);
    answer.Cut = true;
    if (request->OnDone) request->OnDone(answer);
  }
}

void THttpClient::RequestDone(CURL* Easy, int Result) {
  char* request = nullptr;
  curl_easy_getinfo(Easy, CURLINFO_PRIVATE, &request);
  auto* r = reinterpret_cast<THttpRequest*>(request);
  if (r && r->m_Phase == THttpRequest::kTransferring) r->Finished(Result);
}

bool THttpClient::Add(THttpRequest* Request) { return Request->m_Easy && m_Curl->Add(Request->m_Easy); }

void THttpClient::Remove(THttpRequest* Request) { m_Curl->Remove(Request->m_Easy); }

const QByteArray* THttpClient::Known(const QByteArray& Host) const {
  auto it = m_Names.find(Host);
  if (it == m_Names.end() || it->second.Age.elapsed() >= kNameLifetimeMs) return nullptr;
  return &it->second.List;
}

THttpClient::TLookupResult THttpClient::Resolve(THttpRequest* Request, const QByteArray& Host) {
  if (Known(Host)) return TLookupResult::Known;
  if (auto it = m_Lookups.find(Host); it != m_Lookups.end()) {
    it->second->Waiting.push_back(Request);
    return TLookupResult::Pending;
  }
  if (!m_Channel) {
    ares_options options{};
    options.sock_state_cb = &THttpClient::OnResolverSocket;
    options.sock_state_cb_data = this;
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) return TLookupResult::Failed;
    m_Channel = channel;
  }
  auto lookup = std::make_unique<Lookup>();
  lookup->Client = this;
  lookup->Host = Host;
  lookup->Waiting.push_back(Request);
  Lookup* started = lookup.get();
  m_Lookups[Host] = std::move(lookup);
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(m_Channel, Host.constData(), nullptr, &hints, &THttpClient::OnResolved, started);
  ArmResolverTimer();
  auto it = m_Lookups.find(Host);
  if (it != m_Lookups.end() && it->second.get() == started) {
    started->Starting = false;
    return TLookupResult::Pending;
  }
  // Answered at once (the hosts file, or a failure): OnResolved has stored the outcome.
  return Known(Host) ? TLookupResult::Known : TLookupResult::Failed;
}

void THttpClient::OnResolved(void* Arg, int Status, int, ares_addrinfo* Result) {
  auto* lookup = static_cast<Lookup*>(Arg);
  THttpClient* self = lookup->Client;
  if (self->m_Destroying) {
    if (Result) ares_freeaddrinfo(Result);
    return;
  }
  QByteArray list;
  if (Status == ARES_SUCCESS && Result) {
    for (const ares_addrinfo_node* node = Result->nodes; node; node = node->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      QByteArray address;
      if (node->ai_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) address = text;
      } else if (node->ai_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(node->ai_addr);
        if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) address = '[' + QByteArray(text) + ']';
      }
      if (address.isEmpty() || list.split(',').contains(address)) continue;
      if (!list.isEmpty()) list += ',';
      list += address;
    }
  }
  if (Result) ares_freeaddrinfo(Result);
  const bool ok = !list.isEmpty();
  if (ok) {
    Addresses& known = self->m_Names[lookup->Host];
    known.List = list;
    known.Age.start();
  }
  const bool starting = lookup->Starting;
  std::vector<THttpRequest*> waiting = std::move(lookup->Waiting);
  const QByteArray host = lookup->Host;
  self->m_Lookups.erase(host);  // frees lookup
  if (starting) return;
  for (THttpRequest* request : waiting) {
    // A request may have been aborted by an earlier one's handler meanwhile; it left no trace then.
    if (request->m_Phase == THttpRequest::kResolving) request->NameResolved(ok);
  }
}

void THttpClient::CancelResolve(THttpRequest* Request) {
  for (auto& [host, lookup] : m_Lookups) std::erase(lookup->Waiting, Request);
}

void THttpClient::DriveResolver(int ReadSocket, int WriteSocket) {
  if (!m_Channel) return;
  ++m_Handling;
  ares_process_fd(m_Channel, ReadSocket, WriteSocket);
  ArmResolverTimer();
  --m_Handling;
}

void THttpClient::ArmResolverTimer() {
  if (!m_Channel) return;
  timeval room{};
  const timeval* next = ares_timeout(m_Channel, nullptr, &room);
  if (!next) {
    m_ResolverTimer.stop();
    return;
  }
  const long long ms = static_cast<long long>(next->tv_sec) * 1000 + (next->tv_usec + 999) / 1000;
  m_ResolverTimer.start(static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX)));
}

void THttpClient::FailLater(THttpRequest* Request) {
  m_Failed.push_back(Request);
  if (m_FailReportQueued) return;
  m_FailReportQueued = true;
  QMetaObject::invokeMethod(this, [this] { ReportFailed(); }, Qt::QueuedConnection);
}

void THttpClient::CancelFail(THttpRequest* Request) { std::erase(m_Failed, Request); }

void THttpClient::ReportFailed() {
  m_FailReportQueued = false;
  ++m_Handling;
  // One at a time: a handler may abort requests that wait further down the list.
  while (!m_Failed.empty()) {
    THttpRequest* request = m_Failed.front();
    m_Failed.erase(m_Failed.begin());
    if (request->m_Phase != THttpRequest::kFailing) continue;
    request->m_Phase = THttpRequest::kIdle;
    THttpAnswer answer;
    answer.NetworkError = true;
    if (request->OnDone) request->OnDone(answer);
  }
  --m_Handling;
}

// ---- THttpRequest ----

THttpRequest::THttpRequest(THttpClient& Client) : m_Client(Client) {
  qz::TPartRequestSetup setup;
  setup.HeaderLine = &THttpRequest::OnHeaderLine;
  setup.Body = &THttpRequest::OnBody;
  setup.User = this;
  setup.Cookies = true;  // for the task's session
  setup.Share = m_Client.m_Share;
  m_Easy = qz::NewPartRequest(setup);
}

THttpRequest::~THttpRequest() {
  Abort();
  if (m_Easy) curl_easy_cleanup(m_Easy);
  curl_slist_free_all(m_Headers);
  curl_slist_free_all(m_ResolveList);
}

void THttpRequest::SetHead(bool Head) {
  if (m_Easy) curl_easy_setopt(m_Easy, CURLOPT_NOBODY, Head ? 1L : 0L);
}

void THttpRequest::SetHeaders(const QByteArray& UserAgent, const QByteArray& Referer, const QByteArray& IfRange) {
  if (!m_Easy) return;
  curl_slist* headers = qz::NewPartHeaders(IfRange);
  curl_easy_setopt(m_Easy, CURLOPT_HTTPHEADER, headers);
  curl_slist_free_all(m_Headers);
  m_Headers = headers;
  curl_easy_setopt(m_Easy, CURLOPT_USERAGENT, UserAgent.constData());
  curl_easy_setopt(m_Easy, CURLOPT_REFERER, Referer.isEmpty() ? nullptr : Referer.constData());
}

void THttpRequest::SetReceiveBuffer(long Bytes) {
  if (m_Easy) curl_easy_setopt(m_Easy, CURLOPT_BUFFERSIZE, Bytes);
}

void THttpRequest::SetBlockSize(size_t Bytes) {
  if (Bytes == m_GatherCapacity) return;
  m_Gathered.reset();
  m_GatheredSize = 0;
  m_GatherCapacity = Bytes;
}

void THttpRequest::SetRange(const QByteArray& Range) {
  if (m_Easy) curl_easy_setopt(m_Easy, CURLOPT_RANGE, Range.isEmpty() ? nullptr : Range.constData());
}

void THttpRequest::Send(const QByteArray& Url) {
  Abort();
  m_HopUrl = Url;
  m_Hops = 0;
  m_CutByHandler = false;
  StartHop();
  if (m_Phase == kTransferring) m_Client.Kick();
}

void THttpRequest::Abort() {
  m_GatheredSize = 0;  // nothing is gathered outside the client's handling of events
  if (m_GatherQueued) {
    std::erase(m_Client.m_Gathering, this);
    m_GatherQueued = false;
  }
  switch (m_Phase) {
    case kTransferring:
      m_Client.Remove(this);
      break;
    case kResolving:
      m_Client.CancelResolve(this);
      break;
    case kFailing:
      m_Client.CancelFail(this);
      break;
    case kIdle:
      break;
  }
  m_Phase = kIdle;
}

void THttpRequest::StartHop() {
  m_Head = {};
  m_HopNames.clear();
  m_NamesPending = 0;
  m_NameFailed = false;
  const std::optional<UrlParts> target = ParseUrl(m_HopUrl, 0);
  if (!m_Easy || !target || (target->Scheme != "http" && target->Scheme != "https")) {
    Fail();
    return;
  }
  // The proxy is decided here, so curl never reads the environment and never looks a name up itself.
  const QByteArray proxy = EnvironmentProxy(*target);
  bool direct = true;
  if (!proxy.isEmpty()) {
    const std::optional<UrlParts> via = ParseUrl(proxy, CURLU_NON_SUPPORT_SCHEME);
    if (!via) {
      Fail();
      return;
    }
    // Only these proxies have curl look the target up on this side.
    direct = via->Scheme == "socks4" || via->Scheme == "socks5";
    m_HopNames.emplace_back(via->Host, via->Port >= 0 ? via->Port : (via->Scheme == "https" ? 443 : 1080));
  }
  if (direct) m_HopNames.emplace_back(target->Host, target->Port);
  std::erase_if(m_HopNames, [](const auto& Name) { return IsAddress(Name.first); });
  curl_easy_setopt(m_Easy, CURLOPT_PROXY, proxy.constData());
  m_Phase = kResolving;
  for (const auto& [host, port] : m_HopNames) {
    switch (m_Client.Resolve(this, host)) {
      case THttpClient::TLookupResult::Pending:
        ++m_NamesPending;
        break;
      case THttpClient::TLookupResult::Failed:
        m_NameFailed = true;
        break;
      case THttpClient::TLookupResult::Known:
        break;
    }
  }
  if (m_NameFailed) {
    m_Client.CancelResolve(this);
    Fail();
  } else if (m_NamesPending == 0) {
    Transfer();
  }
}

void THttpRequest::NameResolved(bool Ok) {
  if (!Ok) {
    m_Client.CancelResolve(this);
    Fail();
  } else if (--m_NamesPending == 0) {
    Transfer();
  }
}

void THttpRequest::Transfer() {
  // Every name the hop needs, with the addresses looked up: curl takes them from here. The old entry is
  // dropped first so that a newer answer replaces it.
  curl_slist* resolve = nullptr;
  for (const auto& [host, port] : m_HopNames) {
    const QByteArray* addresses = m_Client.Known(host);
    if (!addresses) {
      curl_slist_free_all(resolve);
      Fail();
      return;
    }
    const QByteArray key = host + ':' + QByteArray::number(port);
    for (const QByteArray& entry : {'-' + key, key + ':' + *addresses}) {
      curl_slist* next = curl_slist_append(resolve, entry.constData());
      if (!next) {
        curl_slist_free_all(resolve);
        Fail();
        return;
      }
      resolve = next;
    }
  }
  curl_easy_setopt(m_Easy, CURLOPT_RESOLVE, resolve);
  curl_slist_free_all(m_ResolveList);
  m_ResolveList = resolve;
  curl_easy_setopt(m_Easy, CURLOPT_URL, m_HopUrl.constData());
  m_Phase = kTransferring;
  if (!m_Client.Add(this)) Fail();
}

void THttpRequest::Fail() {
  m_Phase = kFailing;
  m_Client.FailLater(this);
}

void THttpRequest::Finished(int Result) {
  m_Client.Remove(this);
  m_Phase = kIdle;
  long status = 0;
  curl_easy_getinfo(m_Easy, CURLINFO_RESPONSE_CODE, &status);
  if (Result == CURLE_OK) {
    if (const qz::TRelocation next = qz::JudgeRelocation(m_Easy, m_Hops, kRelocationRule);
        next.Verdict == qz::TRelocation::Follow) {
      m_HopUrl = next.Url;
      ++m_Hops;
      StartHop();
      return;
    }
  }
  THttpAnswer answer;
  answer.Status = static_cast<int>(status);
  answer.Cut = m_CutByHandler;
  answer.NetworkError = Result != CURLE_OK && !m_CutByHandler;
  if (OnDone) OnDone(answer);
}

size_t THttpRequest::OnHeaderLine(char* Data, size_t Size, size_t Count, void* Request) {
  auto* self = static_cast<THttpRequest*>(Request);
  const size_t length = Size * Count;
  if (self->m_Head.Take(Data, length) && self->OnHeaderEnd &&
      !self->OnHeaderEnd(self->m_Head.Status, self->m_Head.ContentLength)) {
    self->m_CutByHandler = true;
    return 0;
  }
  return length;
}

size_t THttpRequest::OnBody(char* Data, size_t Size, size_t Count, void* Request) {
  auto* self = static_cast<THttpRequest*>(Request);
  const size_t length = Size * Count;
  if (length == 0) return 0;
  if (self->m_GatheredSize + length > self->m_GatherCapacity && !self->HandGathered()) return CURL_WRITEFUNC_ERROR;
  if (length >= self->m_GatherCapacity) return self->Hand(Data, length) ? length : CURL_WRITEFUNC_ERROR;
  if (!self->m_Gathered) self->m_Gathered = std::make_unique_for_overwrite<char[]>(self->m_GatherCapacity);
  std::memcpy(self->m_Gathered.get() + self->m_GatheredSize, Data, length);
  self->m_GatheredSize += length;
  if (!self->m_GatherQueued) {
    self->m_GatherQueued = true;
    self->m_Client.m_Gathering.push_back(self);
  }
  return length;
}

bool THttpRequest::Hand(const char* Data, size_t Size) {
  if (!OnData || OnData(Data, Size)) return true;
  m_CutByHandler = true;
  return false;
}

bool THttpRequest::HandGathered() {
  const size_t size = m_GatheredSize;
  m_GatheredSize = 0;
  return size == 0 || Hand(m_Gathered.get(), size);
}

}  // namespace vq
