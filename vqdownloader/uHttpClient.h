#pragma once
// The HTTP client of a download task: libcurl's multi interface driven by the owning thread's Qt event loop
// (a socket notifier per socket, one timer), with host names looked up by c-ares on the same loop.
//
// Threads: none. Everything runs on the thread that created the client: from its event loop, and inside
// THttpRequest::Send, which lets curl connect and send at once. curl is handed the addresses of every name
// it needs (CURLOPT_RESOLVE), so its own resolver, which would start a thread per look-up, never runs.
//
// Memory: each request keeps one curl handle, with its receive buffer, and one buffer that gathers the body
// into large blocks, for all its redirects and repeats; nothing is allocated per block, and body bytes are
// handed over by the end of the event's handling that brought them. A loop that runs late slows the
// transfer (the kernel's socket buffers fill and the server waits) instead of piling data up in memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "uCurlMulti.h"
#include "uHttpAnswer.h"
#include "uSocketWatches.h"

typedef void CURL;
typedef void CURLSH;
struct curl_slist;
struct ares_channeldata;
struct ares_addrinfo;

namespace vq {

class THttpRequest;

// How a request ended.
struct THttpAnswer {
  int Status = 0;             // status of the last response; 0 when none came
  bool NetworkError = false;  // connection, name look-up or protocol failure: not a status the server gave
  bool Cut = false;           // a handler of the request ended it
};

class THttpClient : public QObject {
 public:
  THttpClient();
  // Every request of the client must be gone first.
  ~THttpClient() override;

 private:
  friend class THttpRequest;

  struct Lookup;
  struct Addresses {
    QByteArray List;  // "a.b.c.d,[v6],..." as CURLOPT_RESOLVE takes it
    QElapsedTimer Age;
  };
  enum class TLookupResult { Known, Pending, Failed };

  static void OnResolverSocket(void* Client, int Socket, int Readable, int Writable);
  static void OnResolved(void* Lookup, int Status, int Timeouts, ares_addrinfo* Result);

  void RequestDone(CURL* Easy, int Result);
  // Lets curl start a request that Send() handed it (connect, send) before Send() returns.
  void Kick();
  bool Add(THttpRequest* Request);
  void Remove(THttpRequest* Request);

  // Known: the addresses of host are at hand (Known() gives them). Pending: the request's NameResolved
  // follows from the event loop, never from inside this call. Failed: no look-up could be started, or it
  // failed at once.
  TLookupResult Resolve(THttpRequest* Request, const QByteArray& Host);
  const QByteArray* Known(const QByteArray& Host) const;
  void CancelResolve(THttpRequest* Request);
  void DriveResolver(int ReadSocket, int WriteSocket);
  void ArmResolverTimer();

  // A request that fails before curl has it reports its end from the event loop, never inside Send().
  void FailLater(THttpRequest* Request);
  void CancelFail(THttpRequest* Request);
  void ReportFailed();

  // Hands the gathered body bytes of every request over, so none are held when control returns to the
  // event loop; a request whose handler refuses them ends as cut.
  void FlushGathered();

  std::unique_ptr<qz::TCurlMulti> m_Curl;
  CURLSH* m_Share = nullptr;  // cookies, shared by the task's requests as one browser session would
  ares_channeldata* m_Channel = nullptr;
  QTimer m_ResolverTimer;
  qz::TSocketWatches m_ResolverWatches;
  std::map<QByteArray, std::unique_ptr<Lookup>> m_Lookups;  // running look-ups by host
  std::map<QByteArray, Addresses> m_Names;
  std::vector<THttpRequest*> m_Failed;
  std::vector<THttpRequest*> m_Gathering;  // requests holding body bytes not yet handed over
  bool m_FailReportQueued = false;
  bool m_Destroying = false;
  int m_Handling = 0;  // inside the handling of a resolver event or a failure: handlers may run, no kick
};

// One request (the probe, or the ranged GET of a part): sent again for every repeat, redirects followed.
class THttpRequest {
 public:
  explicit THttpRequest(THttpClient& Client);
  // Ends a running request; no handler is called.
  ~THttpRequest();
  THttpRequest(const THttpRequest&) = delete;
  THttpRequest& operator=(const THttpRequest&) = delete;

  // Settings kept for every redirect and every later Send.
  void SetHead(bool Head);
  // IfRange: sent as If-Range (the version a part's bytes belong to); empty: none.
  void SetHeaders(const QByteArray& UserAgent, const QByteArray& Referer, const QByteArray& IfRange = {});
  void SetReceiveBuffer(long Bytes);
  // curl hands the body over in pieces of 16 KiB; with a block size set, they are gathered into blocks of
  // up to that size (or what one pass of the event loop brought) before OnData sees them.
  void SetBlockSize(size_t Bytes);
  void SetRange(const QByteArray& Range);  // "first-last"; empty: no Range header

  // OnHeaderEnd: once per response header, redirect answers included; OnData: every block of a response
  // body. Either ends the request by returning false (the answer then says Cut); both may be called inside
  // Send, which lets curl connect and send at once. OnDone: once per Send, from the client's event handling,
  // never inside Send or Abort; it may send the request again but must not destroy it.
  std::function<bool(int Status, int64_t ContentLength)> OnHeaderEnd;
  std::function<bool(const char* Data, size_t Size)> OnData;
  std::function<void(const THttpAnswer& Answer)> OnDone;

  // Starts the request for url (an encoded absolute http or https address); a running one ends first.
  // When the host's address is at hand, the request is on its way when Send returns.
  void Send(const QByteArray& Url);
  // Ends the running request at once, without OnDone.
  void Abort();
  bool Running() const { return m_Phase != kIdle; }
  // The address of the latest redirect hop: the one that answers.
  const QByteArray& Url() const { return m_HopUrl; }
  // The latest response's head.
  const qz::TAnswerHead& Head() const { return m_Head; }

  static constexpr int kMaxRedirects = 50;

 private:
  friend class THttpClient;
  enum TPhase { kIdle, kResolving, kTransferring, kFailing };

  static size_t OnHeaderLine(char* Data, size_t Size, size_t Count, void* Request);
  static size_t OnBody(char* Data, size_t Size, size_t Count, void* Request);

  void StartHop();
  void NameResolved(bool Ok);
  void Transfer();
  void Finished(int Result);
  void Fail();
  bool Hand(const char* Data, size_t Size);
  bool HandGathered();

  THttpClient& m_Client;
  CURL* m_Easy = nullptr;
  curl_slist* m_Headers = nullptr;
  curl_slist* m_ResolveList = nullptr;
  QByteArray m_HopUrl;
  int m_Hops = 0;
  TPhase m_Phase = kIdle;
  std::vector<std::pair<QByteArray, long>> m_HopNames;  // host and port that the hop needs addresses for
  int m_NamesPending = 0;
  bool m_NameFailed = false;
  qz::TAnswerHead m_Head;  // of the latest response
  bool m_CutByHandler = false;
  std::unique_ptr<char[]> m_Gathered;  // allocated once, at the first body byte
  size_t m_GatherCapacity = 0;
  size_t m_GatheredSize = 0;
  bool m_GatherQueued = false;  // listed in the client's Gathering
};

}  // namespace vq
