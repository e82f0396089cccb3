#pragma once
// A scriptable HTTP/1.1 server on an ephemeral loopback port, for the downloaders' tests.
// Plain C++ and POSIX sockets: no Qt, so any test can use it. It runs on its own threads (one accepting,
// one per connection) from construction until destruction; the destructor wakes every wait, closes every
// connection and joins. All public methods may be called from any thread.
//
// Files are served from memory, with an ETag and a Last-Modified when given, which If-Range is compared
// with. Scripted rules bend single answers: a status code instead of the file, a stall, a connection cut
// after some body bytes, another ETag. Everything is bounded: header size, connections,
// keep-alive idle time, the request log.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fakehttp {

struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // target without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  int status = 0;            // status answered; 0 when no answer was sent
  uint64_t connection = 0;   // number of the connection that carried it, from 1
  std::chrono::steady_clock::time_point time;  // when its header was complete

  // First header of that name (ASCII case ignored); empty when absent.
  std::string header(std::string_view Name) const;
  bool hasHeader(std::string_view Name) const;
};

struct File {
  std::string body;
  bool ranges = true;         // false: Range is ignored and every GET gets 200 with the whole body
  bool contentLength = true;  // false: no Content-Length; a GET body ends with the connection
  std::string contentType = "application/octet-stream";  // "text/html; charset=utf-8" for a page
  // Sent as they are when not empty. A ranged request whose If-Range equals neither (a weak ETag never
  // matches) gets the whole file with 200.
  std::string etag{};
  std::string lastModified{};
  bool ifRange = true;  // false: If-Range is ignored, a range is served whatever version it names
};

// A scripted answer. Rules are tried in the order added; the first that matches a request applies and
// uses up one of its times. Matching: path (without query), method when set, and the first byte of the
// request's Range when rangeStart is set (a request without Range begins at 0 for this purpose).
struct Rule {
  std::string path{};
  std::string method{};                 // empty: any
  std::optional<uint64_t> rangeStart{};  // only requests whose range begins here
  int times = -1;                       // how many matching requests it takes; -1 without limit
  int status = 0;                       // nonzero: answer this status with an empty body instead
  int stallMs = 0;                      // send nothing for this long ...
  uint64_t stallAfterBytes = 0;         // ... once this many body bytes are out (0: before the headers)
  std::optional<uint64_t> cutAfterBytes{};  // close the connection after this many body bytes
  std::string gate{};  // not empty: send nothing until openGate(gate) (the request is logged at once; the
                       // answer is of the file served when the gate opens)
  std::optional<std::string> etag{};    // the ETag this answer shows instead of the file's (If-Range is
                                        // still compared with the file's own)
};

class FakeHttpServer {
 public:
  FakeHttpServer();  // listens on 127.0.0.1 at an ephemeral port; throws std::runtime_error when it cannot
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return m_Port; }
  std::string url(std::string_view Target) const;  // "http://127.0.0.1:<port>" + target

  void serve(const std::string& Path, File Served);
  void serve(const std::string& Path, std::string Body) { serve(Path, File{std::move(Body)}); }
  void remove(const std::string& Path);
  // Answers every request for path with status and "Location: location" (absolute or relative).
  void redirect(const std::string& Path, const std::string& Location, int Status = 302);
  void addRule(Rule Rule);
  void clearRules();
  // Lets the answers held by rules with this gate go, and every later one at once.
  void openGate(const std::string& Gate);
  // Body bytes per second on each connection; 0 (the default) for no limit.
  void setRateLimit(uint64_t BytesPerSecond);

  // The log of requests in arrival order (the first kMaxLog are kept).
  std::vector<Request> requests() const;
  std::vector<Request> requests(std::string_view Method, std::string_view Path) const;
  void clearLog();
  // Waits until the log holds at least count requests; false on timeout.
  bool waitForRequests(size_t Count, std::chrono::milliseconds Timeout) const;
  // Body bytes sent so far over all connections.
  uint64_t bytesSent() const;

  static constexpr size_t kMaxLog = 10000;
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxConnections = 64;
  static constexpr int kKeepAliveIdleMs = 5000;

 private:
  struct Connection;

  void acceptLoop();
  void serveConnection(Connection* Connection);
  bool readRequest(Connection& C, Request& Request, std::string& Buffer);
  bool answer(Connection& C, const Request& Request, bool KeepAlive);
  bool sendAll(Connection& C, const char* Data, size_t Size);
  bool sendBody(Connection& C, const std::string& Body, uint64_t Begin, uint64_t Count, const Rule* Rule);
  bool pause(std::chrono::steady_clock::time_point Until) const;
  size_t logRequest(const Request& Request);
  void setLoggedStatus(size_t Index, int Status);
  void reapFinished();

  int m_ListenFd = -1;
  int m_WakeFd = -1;  // eventfd written once at shutdown; every poll watches it
  uint16_t m_Port = 0;

  mutable std::mutex m_Mutex;
  mutable std::condition_variable m_Changed;
  bool m_Stopping = false;
  std::map<std::string, std::shared_ptr<const File>> m_Files;
  std::map<std::string, std::pair<std::string, int>> m_Redirects;
  std::vector<Rule> m_Rules;
  std::set<std::string> m_OpenGates;
  uint64_t m_RateLimit = 0;
  std::vector<Request> m_Log;
  uint64_t m_BytesSent = 0;
  uint64_t m_ConnectionCount = 0;
  std::vector<std::unique_ptr<Connection>> m_Connections;
  std::thread m_AcceptThread;
};

}  // namespace fakehttp
