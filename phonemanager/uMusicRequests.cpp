#include "uMusicRequests.h"

#include "uMusicBackendQt.h"
#include "uMusicPlayer.h"

#include <QLoggingCategory>

#include <memory>
#include <system_error>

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
  m_Idle.wait(lock, [this] { return m_Running == 0; });
}

int TMusicRequests::Running() const {
  std::lock_guard lock(m_Lock);
  return m_Running;
}

void TMusicRequests::Run(std::function<void(TMusicPlayer&, std::uint64_t Ticket)> Work) {
  {
    std::lock_guard lock(m_Lock);
    if (m_Ended) return;
    ++m_Running;
  }
  TMusicPlayer& Player = m_Player();
  const std::uint64_t Ticket = Player.NewRequest();
  std::error_code Why;
  const bool Started = qz::StartWorker("qz-preview", [this, &Player, Ticket, Work = std::move(Work)] {
    Work(Player, Ticket);
    // Nothing of this object is touched once the lock is given back: End may return then.
    std::lock_guard lock(m_Lock);
    --m_Running;
    m_Idle.notify_all();
  }, &Why);
  if (!Started) {
    qCWarning(lcMusic) << "preview request not started:" << Why.message().c_str();
    std::lock_guard lock(m_Lock);
    --m_Running;
    m_Idle.notify_all();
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
