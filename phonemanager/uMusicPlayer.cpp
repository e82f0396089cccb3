#include "uMusicPlayer.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace phonemanager {

namespace {

bool IsAacName(const QString& Extension) { return Extension.compare(QLatin1String(".aac"), Qt::CaseInsensitive) == 0; }

bool IsWebAddress(const QByteArray& Url) {
  const QByteArray lower = Url.left(8).toLower();
  return lower.startsWith("http://") || lower.startsWith("https://");
}

}  // namespace

QString UrlExtension(const QByteArray& Url) {
  const QString text = QString::fromLocal8Bit(Url);
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  const qsizetype stop = std::max(text.lastIndexOf(QLatin1Char('\\')), text.lastIndexOf(QLatin1Char(':')));
  if (dot < 0 || dot < stop) return {};
  return text.mid(dot);
}

TMusicPlayer::TMusicPlayer(std::unique_ptr<IMusicBackend> Backend) : m_Backend(std::move(Backend)) {}

TMusicPlayer::~TMusicPlayer() = default;

IMusicBackend::THandle TMusicPlayer::Stream() const {
  QMutexLocker lock(&m_Lock);
  return m_Stream;
}

bool TMusicPlayer::PlayFile(const QString& FileName) {
  return PlayWith([this, FileName] { return OpenFile(FileName); });
}

bool TMusicPlayer::PlayURL(const QByteArray& Url) {
  if (!IsWebAddress(Url)) {
    // Still a request: it stops what plays, as any play call does.
    Stop();
    return false;
  }
  return PlayWith([this, Url] { return OpenURL(Url); });
}

bool TMusicPlayer::Stop() {
  QMutexLocker lock(&m_Lock);
  ++m_Request;
  return StopLocked();
}

std::uint64_t TMusicPlayer::NewRequest() {
  QMutexLocker lock(&m_Lock);
  return ++m_Request;
}

bool TMusicPlayer::PlayURL(const QByteArray& Url, std::uint64_t Ticket) {
  if (!IsWebAddress(Url)) {
    Stop(Ticket);
    return false;
  }
  return PlayWith([this, Url] { return OpenURL(Url); }, Ticket);
}

bool TMusicPlayer::Stop(std::uint64_t Ticket) {
  QMutexLocker lock(&m_Lock);
  if (Ticket != m_Request) return false;  // a newer request came after this one
  return StopLocked();
}

bool TMusicPlayer::StopLocked() {
  if (!m_Backend->Free(m_Stream)) return false;
  m_Stream = 0;
  return true;
}

bool TMusicPlayer::PlayWith(const std::function<IMusicBackend::THandle()>& Open, std::uint64_t Ticket) {
  std::uint64_t ticket = Ticket;
  {
    QMutexLocker lock(&m_Lock);
    if (ticket == 0) ticket = ++m_Request;
    if (ticket != m_Request) return false;  // numbered earlier, overtaken before it ran
    StopLocked();
    // Only when the stop failed while a stream still plays.
    if (m_Stream != 0 && m_Backend->IsActive(m_Stream)) return false;
  }
  const IMusicBackend::THandle opened = Open();  // may take seconds: without the lock
  if (opened == 0) return false;
  QMutexLocker lock(&m_Lock);
  if (ticket != m_Request) {
    // A newer play or stop came while this one opened.
    m_Backend->Free(opened);
    return false;
  }
  m_Stream = opened;
  m_Backend->SetLoop(opened, Loop);
  m_Backend->SetSyncs(
      opened, [this] { if (OnStart) OnStart(this); }, [this] { if (OnEnd) OnEnd(this); });
  return m_Backend->Play(opened);
}

IMusicBackend::THandle TMusicPlayer::OpenFile(const QString& FileName) {
  IMusicBackend::THandle handle = 0;
  if (IsAacName(QLatin1Char('.') + QFileInfo(FileName).suffix())) handle = m_Backend->AacCreateFile(FileName);
  if (handle == 0) handle = m_Backend->CreateFile(FileName);
  return handle;
}

IMusicBackend::THandle TMusicPlayer::OpenURL(const QByteArray& Url) {
  IMusicBackend::THandle handle = 0;
  if (IsAacName(UrlExtension(Url))) handle = m_Backend->AacCreateURL(Url);
  if (handle == 0) handle = m_Backend->CreateURL(Url);
  return handle;
}

}  // namespace phonemanager
