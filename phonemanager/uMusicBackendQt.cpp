#include "uMusicBackendQt.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <future>
#include <map>
#include <mutex>
#include <utility>

namespace phonemanager {

struct TQtMusicBackend::TState {
  QThread Thread;
  QObject* Home = nullptr;  // lives on Thread; parent of every player
  std::map<THandle, QMediaPlayer*> Players;  // touched on Thread only
  THandle Last = 0;

  // Runs Work on the backend's thread and returns its result, or Fallback when it did not finish in time.
  template <typename T>
  T Run(const std::function<T()>& Work, T Fallback, int TimeoutMs = kCallTimeoutMs) {
    if (QThread::currentThread() == &Thread) return Work();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(Home, [promise, Work] { promise->set_value(Work()); });
    if (future.wait_for(std::chrono::milliseconds(TimeoutMs)) != std::future_status::ready) return Fallback;
    return future.get();
  }

  QMediaPlayer* Find(THandle Stream) const {
    const auto it = Players.find(Stream);
    return it == Players.end() ? nullptr : it->second;
  }
};

TQtMusicBackend::TQtMusicBackend() : m_State(std::make_unique<TState>()) {
  m_State->Home = new QObject;
  m_State->Home->moveToThread(&m_State->Thread);
  m_State->Thread.start();
}

TQtMusicBackend::~TQtMusicBackend() {
  m_State->Run<bool>(
      [this] {
        for (auto& [handle, player] : m_State->Players) delete player;
        m_State->Players.clear();
        return true;
      },
      false);
  m_State->Thread.quit();
  // A thread that does not end in time keeps its object rather than have it deleted under it.
  if (m_State->Thread.wait(kCallTimeoutMs)) delete m_State->Home;
}

// One opening: its result is settled once, by the player's first verdict or by giving up, whichever comes
// first; a player is either registered or deleted, never both.
struct TQtMusicBackend::TOpening {
  std::mutex Lock;
  bool Settled = false;
  std::promise<THandle> Result;
  QMediaPlayer* Player = nullptr;  // on the backend's thread only: made, not yet registered or deleted

  // True when this call settled it.
  bool Settle(THandle Handle) {
    std::lock_guard lock(Lock);
    if (Settled) return false;
    Settled = true;
    Result.set_value(Handle);
    return true;
  }
  bool IsSettled() {
    std::lock_guard lock(Lock);
    return Settled;
  }
};

IMusicBackend::THandle TQtMusicBackend::CreateFile(const QString& FileName) {
  return Open(QUrl::fromLocalFile(FileName), {});
}

IMusicBackend::THandle TQtMusicBackend::CreateURL(const QByteArray& Url, std::stop_token Overtaken) {
  const QUrl source(QString::fromLocal8Bit(Url));
  const QString scheme = source.scheme().toLower();
  if (!source.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return 0;
  return Open(source, std::move(Overtaken));
}

IMusicBackend::THandle TQtMusicBackend::Open(const QUrl& Source, std::stop_token Overtaken) {
  auto opening = std::make_shared<TOpening>();
  auto future = opening->Result.get_future();
  // The player is made on the backend's thread; the answer comes when the media has loaded or failed.
  const bool queued = QMetaObject::invokeMethod(m_State->Home, [this, Source, opening] {
    if (opening->IsSettled()) return;  // given up before it began
    auto* player = new QMediaPlayer(m_State->Home);
    auto* output = new QAudioOutput(player);
    player->setAudioOutput(output);
    opening->Player = player;
    const THandle handle = ++m_State->Last;
    // The first of loaded, invalid or failed decides; later signals do not change it.
    const auto decide = [this, player, handle, opening](bool Loaded) {
      if (opening->Player != player) return;  // decided already, or given up and deleted
      opening->Player = nullptr;
      if (Loaded && opening->Settle(handle)) {
        m_State->Players[handle] = player;
        return;
      }
      opening->Settle(0);
      player->deleteLater();
    };
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [decide](auto Status) {
      if (Status == QMediaPlayer::LoadedMedia || Status == QMediaPlayer::BufferedMedia) decide(true);
      if (Status == QMediaPlayer::InvalidMedia) decide(false);
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [decide] { decide(false); });
    player->setSource(Source);
  });
  if (!queued) return 0;
  {
    // Runs at once when the opening was overtaken before it got here.
    const std::stop_callback onOvertaken(Overtaken, [this, opening] { GiveUp(opening); });
    if (future.wait_for(std::chrono::milliseconds(kOpenTimeoutMs)) != std::future_status::ready) GiveUp(opening);
  }
  // Settled now; a stream that loaded just before it was given up is handed out all the same.
  return future.get();
}

void TQtMusicBackend::GiveUp(const std::shared_ptr<TOpening>& Opening) {
  if (!Opening->Settle(0)) return;
  QMetaObject::invokeMethod(m_State->Home, [Opening] { delete std::exchange(Opening->Player, nullptr); });
}

void TQtMusicBackend::SetLoop(THandle Stream, bool Loop) {
  m_State->Run<bool>(
      [this, Stream, Loop] {
        if (QMediaPlayer* player = m_State->Find(Stream)) player->setLoops(Loop ? QMediaPlayer::Infinite : 1);
        return true;
      },
      false);
}

void TQtMusicBackend::SetSyncs(THandle Stream, std::function<void()> AtStart, std::function<void()> AtEnd) {
  m_State->Run<bool>(
      [this, Stream, AtStart, AtEnd] {
        QMediaPlayer* player = m_State->Find(Stream);
        if (!player) return false;
        // Position 0: the start, and a loop's restart shows as the position going back.
        auto last = std::make_shared<qint64>(-1);
        QObject::connect(player, &QMediaPlayer::positionChanged, player, [last, AtStart](qint64 Position) {
          if (*last < 0 || Position < *last) {
            if (AtStart) AtStart();
          }
          *last = Position;
        });
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [AtEnd](auto Status) {
          if (Status == QMediaPlayer::EndOfMedia && AtEnd) AtEnd();
        });
        return true;
      },
      false);
}

bool TQtMusicBackend::Play(THandle Stream) {
  return m_State->Run<bool>(
      [this, Stream] {
        QMediaPlayer* player = m_State->Find(Stream);
        if (!player) return false;
        player->play();
        return player->error() == QMediaPlayer::NoError;
      },
      false);
}

bool TQtMusicBackend::IsActive(THandle Stream) {
  return m_State->Run<bool>(
      [this, Stream] {
        QMediaPlayer* player = m_State->Find(Stream);
        return player && player->playbackState() != QMediaPlayer::StoppedState;
      },
      false);
}

bool TQtMusicBackend::Free(THandle Stream) {
  return m_State->Run<bool>(
      [this, Stream] {
        QMediaPlayer* player = m_State->Find(Stream);
        if (!player) return false;
        m_State->Players.erase(Stream);
        player->stop();
        delete player;
        return true;
      },
      false);
}

}  // namespace phonemanager

namespace phonemanager {

namespace {
std::mutex g_PlayerLock;
TMusicPlayer* g_Player = nullptr;
}  // namespace

TMusicPlayer& MusicPlayer() {
  std::lock_guard lock(g_PlayerLock);
  if (!g_Player) g_Player = new TMusicPlayer(std::make_unique<TQtMusicBackend>());
  return *g_Player;
}

void ReleaseMusicPlayer() {
  std::lock_guard lock(g_PlayerLock);
  delete g_Player;
  g_Player = nullptr;
}

}  // namespace phonemanager
