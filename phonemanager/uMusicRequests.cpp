#include "uMusicRequests.h"

#include "uMusicBackendQt.h"
#include "uMusicPlayer.h"

#include <QLoggingCategory>

#include <memory>
#include <system_error>
#include <utility>

#include "uStartWorker.h"

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcMusic, "qz.phonemanager.music")

std::mutex g_RequestsLock;
std::unique_ptr<TMusicRequests> g_Requests;

}  // namespace

TMusicRequests::~TMusicRequests() { End(); }

void TMusicRequests::Play(const QString& Url) {
  Run([Bytes = Url.toUtf8()](TMusicPlayer& Player, std::uint64_t Ticket) { Player.PlayURL(Bytes, Ticket); });
}

void TMusicRequests::Stop() {
  Run([](TMusicPlayer& Player, std::uint64_t Ticket) { Player.Stop(Ticket); });
}

void TMusicRequests::End() {
  std::unique_lock lock(m_Lock);
  m_Ended = true;
  m_Idle.wait(lock, [this] { return !m_Running; });
}

int TMusicRequests::Running() const {
  std::lock_guard lock(m_Lock);
  return m_Running ? 1 : 0;
}

void TMusicRequests::Run(const std::function<void(TMusicPlayer&, std::uint64_t Ticket)>& Work) {
  std::lock_guard lock(m_Lock);
  if (m_Ended) return;
  TMusicPlayer& Player = m_Player();
  // Numbered under this lock, so the request left waiting is always the latest one.
  const std::uint64_t Ticket = Player.NewRequest();
  m_Waiting = [Work, Ticket](TMusicPlayer& To) { Work(To, Ticket); };
  if (m_Running) return;  // the worker takes it when it is done
  m_Running = true;
  std::error_code Why;
  if (!qz::StartWorker("qz-preview", [this, &Player] { Drain(Player); }, &Why)) {
    qCWarning(lcMusic) << "preview request not started:" << Why.message().c_str();
    m_Waiting = nullptr;
    m_Running = false;
    m_Idle.notify_all();
  }
}

void TMusicRequests::Drain(TMusicPlayer& Player) {
  for (;;) {
    TWork Work;
    {
      std::lock_guard lock(m_Lock);
      if (!m_Waiting) {
        // Nothing of this object is touched once the lock is given back: End may return then.
        m_Running = false;
        m_Idle.notify_all();
        return;
      }
      Work = std::exchange(m_Waiting, nullptr);
    }
    Work(Player);
  }
}

TMusicRequests& MusicRequests() {
  std::lock_guard lock(g_RequestsLock);
  if (!g_Requests) g_Requests = std::make_unique<TMusicRequests>([]() -> TMusicPlayer& { return MusicPlayer(); });
  return *g_Requests;
}

void EndMusicRequests() {
  std::unique_ptr<TMusicRequests> requests;
  {
    std::lock_guard lock(g_RequestsLock);
    requests = std::move(g_Requests);
  }
  if (requests) requests->End();
}

}  // namespace phonemanager
