#pragma once
// TMusicPlayer: the one process-wide ring-tone preview player. It plays one stream at a time, from a local
// file or an http(s) address, through an IMusicBackend. Every failure is silent: the calls return false.
//
// Play and stop requests may come from several threads at once (page-object workers, the main thread). The
// latest play request wins unless a stop came after it: requests are numbered under a lock, the lock is held
// only while the current stream is freed or replaced, never while a stream opens, and an opening that ends
// after a newer request frees its own stream instead of playing it. So at most one stream plays, Stream
// names it, and the main thread never waits for a web address to open. A newer request also tells an
// address still opening that it was overtaken, so the backend can give it up at once (a silent server).
//
// Addresses follow the store's rule (qz::IsSecureWebUrl): https, or http to this machine; plain http from
// elsewhere would let anyone on the way feed the media decoders.

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace phonemanager {

// The audio layer under the player. Handles are non-zero; 0 means "no stream". The openers may block
// (a web address can take seconds) and are called without the player's lock; the callbacks given to
// SetSyncs run on the backend's own thread. A web opener whose Overtaken is stopped (from another thread,
// also before it began) should give up and return 0 soon; a stream it still hands out is freed by the player.
class IMusicBackend {
 public:
  using THandle = std::uint32_t;
  virtual ~IMusicBackend() = default;

  // The AAC/MP4 openers; the player tries them first for ".aac" names and falls back to the general ones.
  virtual THandle AacCreateFile(const QString& FileName) = 0;
  virtual THandle AacCreateURL(const QByteArray& Url, std::stop_token Overtaken) = 0;
  virtual THandle CreateFile(const QString& FileName) = 0;
  virtual THandle CreateURL(const QByteArray& Url, std::stop_token Overtaken) = 0;

  virtual void SetLoop(THandle Stream, bool Loop) = 0;
  // AtStart fires whenever playback reaches position 0 (its start and each restart of a loop), AtEnd when
  // the stream reaches its end.
  virtual void SetSyncs(THandle Stream, std::function<void()> AtStart, std::function<void()> AtEnd) = 0;
  virtual bool Play(THandle Stream) = 0;
  // False when the stream is stopped (or unknown).
  virtual bool IsActive(THandle Stream) = 0;
  // Frees the stream, which ends its playback; false for 0 or an unknown handle.
  virtual bool Free(THandle Stream) = 0;
};

class TMusicPlayer {
 public:
  using TNotifyEvent = std::function<void(TMusicPlayer* Sender)>;

  explicit TMusicPlayer(std::unique_ptr<IMusicBackend> Backend);
  // Frees the backend, which ends what it plays; no Stop of its own.
  ~TMusicPlayer();

  TMusicPlayer(const TMusicPlayer&) = delete;
  TMusicPlayer& operator=(const TMusicPlayer&) = delete;

  // Stops what plays and plays the local file FileName once (in a loop when Loop is set).
  bool PlayFile(const QString& FileName);
  // The same for a web address (8-bit text) that the store's rule accepts (https, or http to this machine);
  // any other is refused with false (and still stops what plays).
  bool PlayURL(const QByteArray& Url);
  // Frees the current stream; false when there was none or the backend refused.
  bool Stop();

  // Requests that arrive on one thread and run later on others: NewRequest numbers a request as it arrives
  // (cheap, never waits for an opening); the play or stop given that number then acts only if no newer
  // request has been numbered meanwhile, so the order of arrival decides, not the order of the workers.
  std::uint64_t NewRequest();
  bool PlayURL(const QByteArray& Url, std::uint64_t Ticket);
  bool Stop(std::uint64_t Ticket);

  // The stream being played, 0 when there is none. A stream that ended by itself keeps its handle until the
  // next Stop or play call.
  IMusicBackend::THandle Stream() const;

  // Set these before the first play; they are read when a stream starts. The events fire on the backend's
  // thread and must not touch windows directly.
  bool Loop = false;
  TNotifyEvent OnStart;
  TNotifyEvent OnEnd;

 private:
  using TOpener = std::function<IMusicBackend::THandle(std::stop_token Overtaken)>;
  // Ticket 0: numbered now.
  bool PlayWith(const TOpener& Open, std::uint64_t Ticket = 0);
  bool StopLocked();
  // Numbers a new request and tells the openings under way that they were overtaken; under m_Lock.
  std::uint64_t NumberLocked();
  IMusicBackend::THandle OpenFile(const QString& FileName);
  IMusicBackend::THandle OpenURL(const QByteArray& Url, std::stop_token Overtaken);

  std::unique_ptr<IMusicBackend> m_Backend;
  mutable QMutex m_Lock;
  IMusicBackend::THandle m_Stream = 0;
  std::uint64_t m_Request = 0;  // number of the latest play or stop request
  std::stop_source m_Overtaken;  // stopped when the next request is numbered
};

// The extension of an address: the text from its last "." on, where a "." before the last "\" or ":" does
// not count; empty when there is none. A query text is part of it (".aac?x=1").
QString UrlExtension(const QByteArray& Url);

}  // namespace phonemanager
