#include "uMusicPlayer.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include "uWebAddress.h"

namespace phonemanager {

namespace {

bool IsAacName(const QString& Extension) { return Extension.compare(QLatin1String(".aac"), Qt::CaseInsensitive) == 0; }

bool IsPreviewAddress(const QByteArray& Url) { return qz::IsSecureWebUrl(QUrl(QString::fromLocal8Bit(Url))); }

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
  return PlayWith([this, FileName](std::stop_token) { return OpenFile(FileName); });
}

bool TMusicPlayer::PlayURL(const QByteArray& Url) {
  if (!IsPreviewAddress(Url)) {
    // Still a request: it stops what plays, as any play call does.
    Stop();
    return false;
  }
  return PlayWith([this, Url](std::stop_token Overtaken) { return OpenURL(Url, std::move(Overtaken)); });
}

bool TMusicPlayer::Stop() {
  QMutexLocker lock(&m_Lock);
  NumberLocked();
  return StopLocked();
}

std::uint64_t TMusicPlayer::NewRequest() {
  QMutexLocker lock(&m_Lock);
  return NumberLocked();
}

std::uint64_t TMusicPlayer::NumberLocked() {
  // The backend's callbacks only hand the opening back to its thread: cheap under the lock.
  m_Overtaken.request_stop();
  m_Overtaken = std::stop_source();
  return ++m_Request;
}

bool TMusicPlayer::PlayURL(const QByteArray& Url, std::uint64_t Ticket) {
  if (!IsPreviewAddress(Url)) {
    Stop(Ticket);
    return false;
  }
  return PlayWith([this, Url](std::stop_token Overtaken) { return OpenURL(Url, std::move(Overtaken)); }, Ticket);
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

bool TMusicPlayer::PlayWith(const TOpener& Open, std::uint64_t Ticket) {
  std::uint64_t ticket = Ticket;
  std::stop_token overtaken;
  {
    QMutexLocker lock(&m_Lock);
    if (ticket == 0) ticket = NumberLocked();
    if (ticket != m_Request) return false;  // numbered earlier, overtaken before it ran
    overtaken = m_Overtaken.get_token();
    StopLocked();
    // Only when the stop failed while a stream still plays.
    if (m_Stream != 0 && m_Backend->IsActive(m_Stream)) return false;
  }
  const IMusicBackend::THandle opened = Open(overtaken);  // may take seconds: without the lock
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

IMusicBackend::THandle TMusicPlayer::OpenURL(const QByteArray& Url, std::stop_token Overtaken) {
  IMusicBackend::THandle handle = 0;
  if (IsAacName(UrlExtension(Url))) handle = m_Backend->AacCreateURL(Url, Overtaken);
  // An overtaken opening does not go on to the second opener.
  if (handle == 0 && !Overtaken.stop_requested()) handle = m_Backend->CreateURL(Url, Overtaken);
  return handle;
}

}  // namespace phonemanager
