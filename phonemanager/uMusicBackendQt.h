#pragma once
// The preview player's audio backend on Qt Multimedia: one QMediaPlayer with its QAudioOutput per stream,
// all living on a thread of the backend's own, so streams keep playing whichever thread asked for them.
// Calls from other threads wait for that thread with a bound; an opening waits up to kOpenTimeoutMs for
// the media to load. Without a usable audio backend every opening fails (returns 0).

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
  THandle AacCreateURL(const QByteArray& Url) override { return CreateURL(Url); }
  THandle CreateFile(const QString& FileName) override;
  THandle CreateURL(const QByteArray& Url) override;
  void SetLoop(THandle Stream, bool Loop) override;
  void SetSyncs(THandle Stream, std::function<void()> AtStart, std::function<void()> AtEnd) override;
  bool Play(THandle Stream) override;
  bool IsActive(THandle Stream) override;
  bool Free(THandle Stream) override;

  struct TState;

 private:
  THandle Open(const QUrl& Source);
  std::unique_ptr<TState> m_State;
};

// The process-wide preview player on this backend, created by the first call. The start-up releases it
// after the windows are gone and before the settings (no Stop of its own: freeing the backend ends playback).
TMusicPlayer& MusicPlayer();
void ReleaseMusicPlayer();

}  // namespace phonemanager
