#pragma once
// The preview player's audio backend on Qt Multimedia: one QMediaPlayer with its QAudioOutput per stream,
// all living on a thread of the backend's own, so streams keep playing whichever thread asked for them.
// Calls from other threads wait for that thread with a bound; an opening waits up to kOpenTimeoutMs for
// the media to load. An opening given up (overtaken or out of time) deletes its player at once, so a
// server that never answers keeps no player, connection or thread alive. Without a usable audio backend
// every opening fails (returns 0).

#include "uMusicPlayer.h"

#include <QUrl>

#include <memory>

namespace phonemanager {

class TQtMusicBackend : public IMusicBackend {
 public:
  static constexpr int kOpenTimeoutMs = 20000;
  static constexpr int kCallTimeoutMs = 5000;

  TQtMusicBackend();
  // Ends every stream and the backend's thread.
  ~TQtMusicBackend() override;

  // Qt Multimedia picks the decoder itself: the AAC openers are the general ones.
  THandle AacCreateFile(const QString& FileName) override { return CreateFile(FileName); }
  THandle AacCreateURL(const QByteArray& Url, std::stop_token Overtaken) override {
    return CreateURL(Url, std::move(Overtaken));
  }
  THandle CreateFile(const QString& FileName) override;
  THandle CreateURL(const QByteArray& Url, std::stop_token Overtaken) override;
  void SetLoop(THandle Stream, bool Loop) override;
  void SetSyncs(THandle Stream, std::function<void()> AtStart, std::function<void()> AtEnd) override;
  bool Play(THandle Stream) override;
  bool IsActive(THandle Stream) override;
  bool Free(THandle Stream) override;

  struct TState;
  struct TOpening;

 private:
  THandle Open(const QUrl& Source, std::stop_token Overtaken);
  // Settles Opening with 0 unless it is settled already, and deletes its player if it has one by then.
  void GiveUp(const std::shared_ptr<TOpening>& Opening);
  std::unique_ptr<TState> m_State;
};

// The process-wide preview player on this backend, created by the first call. The start-up releases it
// after the windows are gone and before the settings (no Stop of its own: freeing the backend ends playback).
TMusicPlayer& MusicPlayer();
void ReleaseMusicPlayer();

}  // namespace phonemanager
