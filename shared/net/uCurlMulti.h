#pragma once
// libcurl's multi interface driven by the owner thread's Qt event loop: a read and a write notifier for
// each socket that libcurl watches and one timer for its time-outs. Every request runs on that thread,
// without a thread of libcurl's transfers or of a network manager.
//
// After each turn of libcurl (a socket or the timer), OnTurnEnded runs first; then OnDone for each request
// that ended, each taken out of the multi handle before. Both run on the owner thread from the event loop
// (or from Kick), never from inside libcurl; they may add and remove requests, and may destroy this object.

#include <QObject>
#include <QTimer>

#include <functional>

#include "uSocketWatches.h"

typedef void CURL;
typedef void CURLM;

namespace qz {

class TCurlMulti : public QObject {
 public:
  TCurlMulti();
  // Every request must have been removed.
  ~TCurlMulti() override;
  TCurlMulti(const TCurlMulti&) = delete;
  TCurlMulti& operator=(const TCurlMulti&) = delete;

  // False when libcurl refuses the request (or has no multi handle).
  bool Add(CURL* Easy);
  // Ends a request without a word to OnDone.
  void Remove(CURL* Easy);

  // Lets libcurl start a request that was just added (connect, send on a connection already up) before
  // this returns; whatever that brought is handed over from the event loop. Does nothing while a turn is
  // handled.
  void Kick();
  // Inside a turn: OnTurnEnded or OnDone runs.
  bool Handling() const { return m_Handling > 0; }

  std::function<void()> OnTurnEnded;
  // result is libcurl's CURLcode for the request's end.
  std::function<void(CURL* Easy, int Result)> OnDone;

 private:
  static int OnSocket(CURL* Easy, int Socket, int What, void* User, void* SocketData);
  static int OnTimer(CURLM* Multi, long TimeoutMs, void* User);
  void Act(int Socket, int Events);

  CURLM* m_Multi = nullptr;
  QTimer m_Timer;
  TSocketWatches m_Watches;
  int m_Handling = 0;
};

}  // namespace qz
