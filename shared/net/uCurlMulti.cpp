#include "uCurlMulti.h"

#include <QPointer>

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <climits>

namespace qz {

namespace {

// Set up once per process and never torn down: other users of libcurl in the process may rely on it.
void GlobalInit() {
  static const bool initialized = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialized;
}

}  // namespace

TCurlMulti::TCurlMulti()
    : m_Watches(this,
                [this](int Socket, bool Readable) { Act(Socket, Readable ? CURL_CSELECT_IN : CURL_CSELECT_OUT); }) {
  GlobalInit();
  m_Multi = curl_multi_init();
  if (m_Multi) {
    curl_multi_setopt(m_Multi, CURLMOPT_SOCKETFUNCTION, &TCurlMulti::OnSocket);
    curl_multi_setopt(m_Multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_Multi, CURLMOPT_TIMERFUNCTION, &TCurlMulti::OnTimer);
    curl_multi_setopt(m_Multi, CURLMOPT_TIMERDATA, this);
  }
  m_Timer.setSingleShot(true);
  connect(&m_Timer, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlMulti::~TCurlMulti() {
  m_Timer.stop();
  if (m_Multi) {
    curl_multi_setopt(m_Multi, CURLMOPT_SOCKETFUNCTION, static_cast<curl_socket_callback>(nullptr));
    curl_multi_setopt(m_Multi, CURLMOPT_TIMERFUNCTION, static_cast<curl_multi_timer_callback>(nullptr));
    curl_multi_cleanup(m_Multi);
  }
}

bool TCurlMulti::Add(CURL* Easy) { return m_Multi && Easy && curl_multi_add_handle(m_Multi, Easy) == CURLM_OK; }

void TCurlMulti::Remove(CURL* Easy) {
  if (m_Multi && Easy) curl_multi_remove_handle(m_Multi, Easy);
}

int TCurlMulti::OnSocket(CURL*, int Socket, int What, void* User, void*) {
  auto* self = static_cast<TCurlMulti*>(User);
  const bool read = What == CURL_POLL_IN || What == CURL_POLL_INOUT;
  const bool write = What == CURL_POLL_OUT || What == CURL_POLL_INOUT;
  self->m_Watches.Watch(Socket, read, write);
  return 0;
}

int TCurlMulti::OnTimer(CURLM*, long TimeoutMs, void* User) {
  auto* self = static_cast<TCurlMulti*>(User);
  // libcurl must not be called back from inside itself: even "now" goes through the event loop.
  if (TimeoutMs < 0) {
    self->m_Timer.stop();
  } else {
    self->m_Timer.start(static_cast<int>(std::min<long>(TimeoutMs, INT_MAX)));
  }
  return 0;
}

void TCurlMulti::Act(int Socket, int Events) {
  if (!m_Multi) return;
  const QPointer<TCurlMulti> self(this);
  ++m_Handling;
  int running = 0;
  curl_multi_socket_action(m_Multi, Socket, Events, &running);
  if (OnTurnEnded) OnTurnEnded();
  int queued = 0;
  while (self) {
    CURLMsg* message = curl_multi_info_read(m_Multi, &queued);
    if (!message) break;
    if (message->msg != CURLMSG_DONE) continue;
    // The message dies with the handle's removal: take what it says first.
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    curl_multi_remove_handle(m_Multi, easy);
    if (OnDone) OnDone(easy, static_cast<int>(result));
  }
  if (self) --m_Handling;
}

void TCurlMulti::Kick() {
  if (!m_Multi || m_Handling > 0) return;
  ++m_Handling;
  int running = 0;
  curl_multi_socket_action(m_Multi, CURL_SOCKET_TIMEOUT, 0, &running);
  // A connection to a near host is often up by now: libcurl may send on it at once. Nothing waits here.
  for (const int socket : m_Watches.Writers()) {
    pollfd ready{};
    ready.fd = socket;
    ready.events = POLLOUT;
    if (::poll(&ready, 1, 0) == 1) curl_multi_socket_action(m_Multi, socket, CURL_CSELECT_OUT, &running);
  }
  --m_Handling;
  m_Timer.start(0);
}

}  // namespace qz
