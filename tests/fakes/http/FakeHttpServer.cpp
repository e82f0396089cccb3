/*
 * Implements the fake server's threads and answers. The accept thread polls the listening socket
 * and the eventfd, and starts one thread per accepted connection. Each connection thread reads
 * requests off a buffer kept between requests, then answers. An answer chooses a rule, redirect or
 * file under m_Mutex, logs the request, may wait on a gate, and writes headers and a paced body.
 * All scripted state, the log and the stop flag share m_Mutex; m_Changed wakes gate waits, pauses
 * and waitForRequests. The destructor stops in a fixed order: flag and notify, eventfd, join
 * accept, shut sockets, join connections.
 */
#include "FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fakehttp {

namespace {

// A Content-Length above this ends the connection without an answer.
constexpr size_t kMaxRequestBody = 1024 * 1024;
// Upper bound for one body send(); the rate limit can make sends smaller.
constexpr size_t kMaxChunk = 64 * 1024;
// Counts from the start of the header read and applies once bytes are buffered. For the body, it
// is the wait for each further piece of data.
constexpr int kReadTimeoutMs = 5000;  // a started request must be complete within this

// ASCII only: bytes outside A-Z are left as they are, so other bytes must match exactly.
char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// Length is compared first, so texts of different sizes never match.
bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return Lower(X) == Lower(Y);
         });
}

// A trailing '\r' is stripped too, along with spaces and tabs at both ends.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

// Digits only, with no sign or spaces, and an empty text fails. At most 19 digits keeps the value
// below 10^19, which fits in uint64_t without overflow. For example, "007" gives 7 and "-1" fails.
bool ParseNumber(std::string_view S, uint64_t& Value) {
  if (S.empty() || S.size() > 19) return false;
  Value = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// A single byte range of "bytes=a-b", "bytes=a-" or "bytes=-n". first/last are inclusive; suffix ranges
// set suffix and leave first unset.
struct RangeSpec {
  // When false, the request is answered as if it had no Range header.
  bool present = false;  // a Range header that parsed
  // When set, last holds the suffix length n of "bytes=-n", not an end offset.
  bool suffix = false;
  uint64_t first = 0;
  std::optional<uint64_t> last;
};

// Examples: "bytes=100-199" gives first 100 and last 199. "bytes=500-" gives first 500 with no
// last. "bytes=-300" gives suffix with last 300. The prefix is matched ignoring case.
RangeSpec ParseRange(std::string_view Value) {
  RangeSpec r;
  Value = Trim(Value);
  if (Value.size() < 6 || !SameText(Value.substr(0, 6), "bytes=")) return r;
  Value.remove_prefix(6);
  if (Value.find(',') != std::string_view::npos) return r;  // multiple ranges: treated as none
  size_t dash = Value.find('-');
  if (dash == std::string_view::npos) return r;
  std::string_view a = Trim(Value.substr(0, dash));
  std::string_view b = Trim(Value.substr(dash + 1));
  uint64_t n = 0;
  if (a.empty()) {
    if (!ParseNumber(b, n)) return r;
    r.suffix = true;
    r.last = n;
  } else {
    if (!ParseNumber(a, r.first)) return r;
    if (!b.empty()) {
      // An end before the start, such as "bytes=9-3", leaves present false, so the whole file is
      // served with 200.
      if (!ParseNumber(b, n) || n < r.first) return r;
      r.last = n;
    }
  }
  r.present = true;
  return r;
}

// Codes not listed here, 405 among them, get the reason text "Status".
const char* Reason(int Status) {
  switch (Status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

// A header that is present with an empty value also returns empty; hasHeader tells the two apart.
std::string Request::header(std::string_view Name) const {
  for (const auto& [key, value] : headers) {
    if (SameText(key, Name)) return value;
  }
  return {};
}

bool Request::hasHeader(std::string_view Name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& H) { return SameText(H.first, Name); });
}

// The destructor joins before it closes, so the thread never touches a closed or reused
// descriptor. Destroying a Connection whose thread still runs blocks until that thread returns.
struct FakeHttpServer::Connection {
  int fd = -1;
  uint64_t id = 0;
  std::thread thread;
  // Set by the thread as its last step; reapFinished only destroys connections with this flag set.
  std::atomic<bool> finished{false};
  ~Connection() {
    if (thread.joinable()) thread.join();
    if (fd >= 0) ::close(fd);
  }
};

// Port 0 lets the kernel pick a free port, and getsockname then reads which one it was. Each
// failure closes what was opened before throwing. The accept thread starts last, once both
// descriptors are valid.
FakeHttpServer::FakeHttpServer() {
  m_ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_ListenFd < 0) throw std::runtime_error("fakehttp: socket failed");
  int one = 1;
  ::setsockopt(m_ListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(m_ListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_ListenFd, 64) != 0 ||
      ::getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(m_ListenFd);
    throw std::runtime_error("fakehttp: cannot listen on loopback");
  }
  m_Port = ntohs(addr.sin_port);
  m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_WakeFd < 0) {
    ::close(m_ListenFd);
    throw std::runtime_error("fakehttp: eventfd failed");
  }
  m_AcceptThread = std::thread([this] { acceptLoop(); });
}

// m_Stopping with notify_all releases gate waits and pauses. The eventfd write makes every poll
// that watches m_WakeFd return, and it stays readable because nothing reads it. Joining the accept
// thread first means no connection can be added after the swap below.
FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(m_Mutex);
    m_Stopping = true;
  }
  m_Changed.notify_all();
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
  if (m_AcceptThread.joinable()) m_AcceptThread.join();
  std::vector<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(m_Mutex);
    connections.swap(m_Connections);
  }
  // Unblocks a connection thread that sits in send() towards a peer that does not read.
  for (auto& c : connections) ::shutdown(c->fd, SHUT_RDWR);
  connections.clear();  // joins
  ::close(m_ListenFd);
  ::close(m_WakeFd);
}

// Target is appended as it is, so it should begin with "/".
std::string FakeHttpServer::url(std::string_view Target) const {
  return "http://127.0.0.1:" + std::to_string(m_Port) + std::string(Target);
}

void FakeHttpServer::serve(const std::string& Path, File Served) {
  std::lock_guard lock(m_Mutex);
  // Held through a shared_ptr, so an answer already in progress keeps the old body alive when the
  // path is replaced or removed.
  m_Files[Path] = std::make_shared<const File>(std::move(Served));
}

void FakeHttpServer::remove(const std::string& Path) {
  std::lock_guard lock(m_Mutex);
  m_Files.erase(Path);
}

void FakeHttpServer::redirect(const std::string& Path, const std::string& Location, int Status) {
  std::lock_guard lock(m_Mutex);
  // In answer, a matching rule with a status takes precedence over this, and this takes precedence
  // over a file on the same path.
  m_Redirects[Path] = {Location, Status};
}

void FakeHttpServer::addRule(Rule Rule) {
  std::lock_guard lock(m_Mutex);
  m_Rules.push_back(std::move(Rule));
}

void FakeHttpServer::clearRules() {
  std::lock_guard lock(m_Mutex);
  m_Rules.clear();
}

void FakeHttpServer::openGate(const std::string& Gate) {
  {
    std::lock_guard lock(m_Mutex);
    // A gate stays open for the rest of the server's life.
    m_OpenGates.insert(Gate);
  }
  m_Changed.notify_all();
}

void FakeHttpServer::setRateLimit(uint64_t BytesPerSecond) {
  std::lock_guard lock(m_Mutex);
  m_RateLimit = BytesPerSecond;
}

std::vector<Request> FakeHttpServer::requests() const {
  std::lock_guard lock(m_Mutex);
  return m_Log;
}

std::vector<Request> FakeHttpServer::requests(std::string_view Method, std::string_view Path) const {
  std::lock_guard lock(m_Mutex);
  std::vector<Request> out;
  for (const Request& r : m_Log) {
    if (r.method == Method && r.path == Path) out.push_back(r);
  }
  return out;
}

void FakeHttpServer::clearLog() {
  std::lock_guard lock(m_Mutex);
  m_Log.clear();
}

// Woken by logRequest. Requests past kMaxLog are not logged, so a Count above kMaxLog waits until
// the timeout.
bool FakeHttpServer::waitForRequests(size_t Count, std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(m_Mutex);
  return m_Changed.wait_for(lock, Timeout, [&] { return m_Log.size() >= Count; });
}

uint64_t FakeHttpServer::bytesSent() const {
  std::lock_guard lock(m_Mutex);
  return m_BytesSent;
}

// Returns the new entry's index, or SIZE_MAX when the log is full. setLoggedStatus ignores
// SIZE_MAX, so requests past the cap get no status. Notifying after the lock is released lets
// waiters take the mutex at once.
size_t FakeHttpServer::logRequest(const Request& Request) {
  size_t index = SIZE_MAX;
  {
    std::lock_guard lock(m_Mutex);
    if (m_Log.size() < kMaxLog) {
      index = m_Log.size();
      m_Log.push_back(Request);
    }
  }
  m_Changed.notify_all();
  return index;
}

void FakeHttpServer::setLoggedStatus(size_t Index, int Status) {
  std::lock_guard lock(m_Mutex);
  if (Index < m_Log.size()) m_Log[Index].status = Status;
}

// stable_partition keeps running connections in their order. Finished ones are destroyed outside
// the lock; their threads have already returned, so the join is immediate and never holds m_Mutex.
void FakeHttpServer::reapFinished() {
  std::vector<std::unique_ptr<Connection>> done;
  {
    std::lock_guard lock(m_Mutex);
    auto it = std::stable_partition(m_Connections.begin(), m_Connections.end(),
                                    [](const auto& C) { return !C->finished.load(); });
    std::move(it, m_Connections.end(), std::back_inserter(done));
    m_Connections.erase(it, m_Connections.end());
  }
  done.clear();  // joins threads that have already returned
}

void FakeHttpServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{m_ListenFd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    // The 200 ms timeout makes finished connections get reaped even when no client connects.
    int n = ::poll(fds, 2, 200);
    // The wake fd is checked before the listen socket, so shutdown wins over a pending accept.
    if (fds[1].revents != 0) return;
    reapFinished();
    if (n <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(m_Mutex);
    if (m_Stopping || m_Connections.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->id = ++m_ConnectionCount;
    Connection* raw = c.get();
    m_Connections.push_back(std::move(c));
    // The thread is assigned while m_Mutex is held, so reapFinished cannot destroy the Connection
    // before its thread member is set.
    raw->thread = std::thread([this, raw] {
      serveConnection(raw);
      ::shutdown(raw->fd, SHUT_RDWR);
      raw->finished = true;
    });
  }
}

// The buffer outlives each request, so bytes a client sent beyond one request become the start of
// the next.
void FakeHttpServer::serveConnection(Connection* C) {
  std::string buffer;
  for (;;) {
    Request request;
    request.connection = C->id;
    if (!readRequest(*C, request, buffer)) return;
    // HTTP/1.1 keeps the connection unless the client asks to close it.
    bool keepAlive = !SameText(Trim(request.header("Connection")), "close");
    if (!answer(*C, request, keepAlive) || !keepAlive) return;
  }
}

// Fails on a full buffer without a header end, on a timeout, on shutdown, on a closed peer or on a
// malformed request line. Each failure makes serveConnection return.
bool FakeHttpServer::readRequest(Connection& C, Request& Request, std::string& Buffer) {
  auto started = std::chrono::steady_clock::now();
  size_t end = std::string::npos;
  while ((end = Buffer.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each read, so the buffer can exceed the limit by up to one 4096-byte read
    // before failing.
    if (Buffer.size() > kMaxHeaderBytes) return false;
    int timeout = Buffer.empty() ? kKeepAliveIdleMs : kReadTimeoutMs;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started).count();
    if (waited >= timeout) return false;
    pollfd fds[2] = {{C.fd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(timeout - waited));
    if (n <= 0 || fds[1].revents != 0) return false;
    char chunk[4096];
    ssize_t got = ::recv(C.fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    Buffer.append(chunk, static_cast<size_t>(got));
  }
  std::string_view head(Buffer.data(), end);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  // The target lies between the first and the last space. "GET /a?x=1 HTTP/1.1" gives method GET,
  // target "/a?x=1" and path "/a"; the version is not checked.
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  Request.method = std::string(line.substr(0, sp1));
  Request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  Request.path = Request.target.substr(0, Request.target.find('?'));
  while (lineEnd != std::string_view::npos) {
    size_t from = lineEnd + 2;
    lineEnd = head.find("\r\n", from);
    std::string_view h = head.substr(from, lineEnd == std::string_view::npos ? head.npos : lineEnd - from);
    size_t colon = h.find(':');
    // Lines without a colon are skipped.
    if (colon == std::string_view::npos) continue;
    Request.headers.emplace_back(std::string(Trim(h.substr(0, colon))), std::string(Trim(h.substr(colon + 1))));
  }
  // Removes the header together with its blank line, which is the 4 bytes of "\r\n\r\n".
  Buffer.erase(0, end + 4);
  Request.time = std::chrono::steady_clock::now();
  uint64_t bodyLength = 0;
  // Without Content-Length the body is taken as empty. A body is consumed and discarded, never
  // stored in the Request.
  if (std::string cl = Request.header("Content-Length"); !cl.empty()) {
    if (!ParseNumber(Trim(cl), bodyLength) || bodyLength > kMaxRequestBody) return false;
  }
  while (Buffer.size() < bodyLength) {
    pollfd fds[2] = {{C.fd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    if (::poll(fds, 2, kReadTimeoutMs) <= 0 || fds[1].revents != 0) return false;
    char chunk[4096];
    ssize_t got = ::recv(C.fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    Buffer.append(chunk, static_cast<size_t>(got));
  }
  Buffer.erase(0, bodyLength);
  return true;
}

// Returns false only when stopping. Other notifications on m_Changed fail the predicate and the
// wait goes on until Until.
bool FakeHttpServer::pause(std::chrono::steady_clock::time_point Until) const {
  std::unique_lock lock(m_Mutex);
  m_Changed.wait_until(lock, Until, [&] { return m_Stopping; });
  return !m_Stopping;
}

bool FakeHttpServer::sendAll(Connection& C, const char* Data, size_t Size) {
  while (Size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE; only EINTR is retried.
    ssize_t n = ::send(C.fd, Data, Size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

// Sends Count bytes of Body from Begin. A false result makes answer end the connection: a failed
// send, stopping, or a cut.
bool FakeHttpServer::sendBody(Connection& C, const std::string& Body, uint64_t Begin, uint64_t Count,
                              const Rule* Rule) {
  uint64_t rate;
  {
    std::lock_guard lock(m_Mutex);
    rate = m_RateLimit;
  }
  uint64_t chunkSize = kMaxChunk;
  // Aims at about 50 sends a second. 1,000,000 B/s gives 20,000 bytes, 10,000,000 is clamped to
  // 65,536, and 10 is clamped to 1.
  if (rate > 0) chunkSize = std::clamp<uint64_t>(rate / 50, 1, kMaxChunk);
  uint64_t limit = Count;
  bool cut = false;
  // cutAfterBytes 0 sends no body bytes at all: the headers go out and then the connection closes.
  if (Rule && Rule->cutAfterBytes && *Rule->cutAfterBytes < Count) {
    limit = *Rule->cutAfterBytes;
    cut = true;
  }
  // A stall at 0 bytes is handled in answer, before the headers. A stall at or past the limit is
  // never reached.
  bool stallPending = Rule && Rule->stallMs > 0 && Rule->stallAfterBytes > 0;
  auto started = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while (sent < limit) {
    uint64_t n = std::min(chunkSize, limit - sent);
    if (stallPending) {
      if (sent >= Rule->stallAfterBytes) {
        stallPending = false;
        if (!pause(std::chrono::steady_clock::now() + std::chrono::milliseconds(Rule->stallMs))) return false;
        started = std::chrono::steady_clock::now();
        // Rebasing Begin, limit and Count and restarting the clock keeps the stall's time out of
        // the rate pacing that follows.
        Begin += sent;
        limit -= sent;
        Count -= sent;
        sent = 0;
        continue;
      }
      // Shortens the chunk so it ends exactly at the stall offset. With stallAfterBytes 1000 and
      // 65,536-byte chunks, the first send is 1000 bytes.
      n = std::min(n, Rule->stallAfterBytes - sent);
    }
    if (!sendAll(C, Body.data() + Begin + sent, n)) return false;
    sent += n;
    {
      std::lock_guard lock(m_Mutex);
      m_BytesSent += n;
    }
    if (rate > 0) {
      // Each chunk is due at its place on the rate line. At 1000 B/s with 20-byte chunks, the
      // chunk that ends at byte 100 waits until 100 ms after started.
      auto due = started + std::chrono::microseconds(sent * 1000000 / rate);
      if (!pause(due)) return false;
    }
  }
  return !cut;
}

bool FakeHttpServer::answer(Connection& C, const Request& Request, bool KeepAlive) {
  RangeSpec range = ParseRange(Request.header("Range"));
  std::optional<Rule> rule;
  std::shared_ptr<const File> file;
  std::optional<std::pair<std::string, int>> redirect;
  {
    std::lock_guard lock(m_Mutex);
    // The start of a suffix range isn't known here, so a rule with rangeStart never matches a
    // suffix range.
    uint64_t first = range.present && !range.suffix ? range.first : 0;
    for (auto it = m_Rules.begin(); it != m_Rules.end(); ++it) {
      if (it->path != Request.path) continue;
      if (!it->method.empty() && it->method != Request.method) continue;
      if (it->rangeStart && (*it->rangeStart != first || (range.present && range.suffix))) continue;
      rule = *it;
      // Only a positive times is used up; 0 or -1 never erases the rule. With times 2, the second
      // match erases it.
      if (it->times > 0 && --it->times == 0) m_Rules.erase(it);
      break;
    }
    if (auto r = m_Redirects.find(Request.path); r != m_Redirects.end()) redirect = r->second;
    if (auto f = m_Files.find(Request.path); f != m_Files.end()) file = f->second;
  }
  // Logged before any gate wait, so a test sees a request while its answer is still held.
  size_t logIndex = logRequest(Request);
  if (rule && !rule->gate.empty()) {
    std::unique_lock lock(m_Mutex);
    // This wait does not watch the socket; only openGate or the destructor's notify ends it, and
    // stopping ends the connection without an answer.
    m_Changed.wait(lock, [&] { return m_Stopping || m_OpenGates.count(rule->gate) > 0; });
    if (m_Stopping) return false;
    // The answer is of what is served when the gate opens: a file replaced meanwhile is the new one.
    auto f = m_Files.find(Request.path);
    // A file removed while the gate was closed gets 404.
    file = f != m_Files.end() ? f->second : nullptr;
  }
  if (rule && rule->stallMs > 0 && rule->stallAfterBytes == 0) {
    if (!pause(std::chrono::steady_clock::now() + std::chrono::milliseconds(rule->stallMs))) return false;
  }
  const char* connectionHeader = KeepAlive ? "keep-alive" : "close";
  auto simple = [&](int Status, const std::string& Extra) {
    setLoggedStatus(logIndex, Status);
    std::string head = "HTTP/1.1 " + std::to_string(Status) + " " + Reason(Status) + "\r\n" + Extra +
                       "Content-Length: 0\r\nConnection: " + connectionHeader + "\r\n\r\n";
    return sendAll(C, head.data(), head.size());
  };
  if (rule && rule->status != 0) return simple(rule->status, "");
  if (redirect) return simple(redirect->second, "Location: " + redirect->first + "\r\n");
  // A served path asked with another method gets 405; a path with no file gets 404.
  if (!file || (Request.method != "GET" && Request.method != "HEAD")) return simple(file ? 405 : 404, "");

  const uint64_t size = file->body.size();
  int status = 200;
  uint64_t first = 0;
  uint64_t count = size;
  std::string extra;
  // Only the ETag header sent changes; If-Range below is still compared with file->etag.
  const std::string& etag = rule && rule->etag ? *rule->etag : file->etag;
  if (!etag.empty()) extra += "ETag: " + etag + "\r\n";
  if (!file->lastModified.empty()) extra += "Last-Modified: " + file->lastModified + "\r\n";
  // A range is served only for the version the client names in If-Range (a strong ETag, or the date).
  if (range.present && file->ifRange && Request.hasHeader("If-Range")) {
    const std::string ifRange(Trim(Request.header("If-Range")));
    // A weak tag never matches, and dates must equal the Last-Modified text exactly. On a mismatch
    // the Range is dropped and the whole file goes out with 200.
    const bool strongTag = !file->etag.empty() && file->etag.rfind("W/", 0) != 0;
    const bool same = (strongTag && ifRange == file->etag) || (!file->lastModified.empty() && ifRange == file->lastModified);
    if (!same) range.present = false;
  }
  if (file->ranges) {
    extra += "Accept-Ranges: bytes\r\n";
    if (range.present) {
      // For a 1000-byte file, "bytes=-300" gives first 700 and count 300, which is "bytes
      // 700-999/1000". A suffix longer than the file gives the whole file with 206.
      if (range.suffix) {
        count = std::min(*range.last, size);
        first = size - count;
      } else {
        // For a 1000-byte file, "bytes=900-2000" clips last to 999, so count is 100.
        first = range.first;
        uint64_t last = range.last ? std::min(*range.last, size - 1) : size - 1;
        count = last - first + 1;
      }
      // A start at or past the end, or a suffix of 0, gets 416; an empty file gets 416 for any
      // range.
      if (range.suffix ? count == 0 : range.first >= size) {
        return simple(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
      }
      status = 206;
      extra += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) +
               "/" + std::to_string(size) + "\r\n";
    }
  }
  if (file->contentLength) {
    extra += "Content-Length: " + std::to_string(count) + "\r\n";
  } else if (Request.method == "GET") {
    KeepAlive = false;  // the body ends with the connection
    connectionHeader = "close";
  }
  setLoggedStatus(logIndex, status);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" +
                     "Content-Type: " + file->contentType + "\r\n" + extra + "Connection: " +
                     connectionHeader + "\r\n\r\n";
  if (!sendAll(C, head.data(), head.size())) return false;
  if (Request.method == "HEAD") return KeepAlive;
  // A cut or failed body ends the connection, so the client sees the body end early.
  if (!sendBody(C, file->body, first, count, rule ? &*rule : nullptr)) return false;
  return KeepAlive;
}

}  // namespace fakehttp
