#include "HttpDownload.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcDownload, "qz.phonemanager.download")

constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)";
constexpr int kMaxRedirects = 5;
constexpr qint64 kBufferSize = 256 * 1024;
// The program writes a few hundred bytes; anything larger is not its state file.
constexpr qint64 kMaxStateFileSize = 64 * 1024;
constexpr int kMaxFileNameBytes = 255;

bool IsForbiddenNameChar(char16_t u) {
  return u < 32 || u == 127 || u == u'"' || u == u'*' || u == u'/' || u == u':' || u == u'<' || u == u'>' ||
         u == u'?' || u == u'\\' || u == u'|';
}

QNetworkRequest MakeRequest(const QString& Url) {
  QNetworkRequest request{QUrl(Url)};
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
  request.setRawHeader("Connection", "Close");
  // The body must be the document's bytes at their offsets, never a compressed stream.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  return request;
}

bool IsHttpUrl(const QUrl& Url) {
  const QString scheme = Url.scheme().toLower();
  return Url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !Url.host().isEmpty();
}

int StatusOf(const QNetworkReply* Reply) {
  return Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// "bytes <first>-<last>/<total>"; total is -1 for "*". False when the text is not of that form.
bool ParseContentRange(const QByteArray& Text, int64_t& First, int64_t& Total) {
  static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = form.match(QString::fromLatin1(Text));
  if (!m.hasMatch()) return false;
  First = m.captured(1).toLongLong();
  Total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
  return true;
}

// The state file as the INI reader sees it: sections in file order, keys matched without letter case.
struct TIniSection {
  QString Name;
  std::vector<std::pair<QString, QString>> Keys;

  const QString* Find(QLatin1String Key) const {
    for (const auto& [k, v] : Keys)
      if (k.compare(Key, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
  }
};

std::vector<TIniSection> ParseIni(const QByteArray& Text) {
  std::vector<TIniSection> sections;
  for (const QByteArray& raw : Text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      sections.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || sections.empty()) continue;
    sections.back().Keys.emplace_back(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return sections;
}

bool ReadOffset(const TIniSection& Section, QLatin1String Key, int64_t& Value) {
  const QString* text = Section.Find(Key);
  if (!text) {
    Value = 0;  // a missing key reads as 0, as the profile functions give it
    return true;
  }
  bool ok = false;
  Value = text->toLongLong(&ok, 10);
  return ok;
}

}  // namespace

// ---- files ----

bool TFastFileStream::Open(const QString& Name) {
  FileName = Name;
  m_File.close();
  m_File.setFileName(Name);
  if (!m_File.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) return false;
  FileSize = m_File.size();
  return true;
}

bool TFastFileStream::WriteAt(const char* Buffer, qint64 Count, int64_t Offset) {
  if (!m_File.isOpen() || Count < 0 || Offset < 0) return false;
  if (!m_File.seek(Offset)) return false;
  return m_File.write(Buffer, Count) == Count;
}

bool CreateSizedFile(const QString& FileName, int64_t Size) {
  QFile file(FileName);
  if (Size < 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.resize(Size);
}

QString DocumentName(const QUrl& Url) {
  const QString path = Url.path(QUrl::FullyDecoded);
  if (path.isEmpty() || path.endsWith(u'/')) return QStringLiteral("document.htm");
  return path.mid(path.lastIndexOf(u'/') + 1);
}

bool IsValidDocName(const QString& Name) {
  if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..")) return false;
  for (QChar c : Name) {
    const char16_t u = c.unicode();
    if (IsForbiddenNameChar(u)) return false;
  }
  return Name.toUtf8().size() + static_cast<qsizetype>(sizeof(".~vqdl2") - 1) <= kMaxFileNameBytes;
}

namespace {

// Cuts Stem, never inside a surrogate pair, until Stem + Tail fits the file system with the state suffix.
QString FitName(QString Stem, const QString& Tail) {
  const auto fits = [&Tail](const QString& Stem) {
    return (Stem + Tail).toUtf8().size() + static_cast<qsizetype>(sizeof(".~vqdl2") - 1) <= kMaxFileNameBytes;
  };
  while (!Stem.isEmpty() && !fits(Stem)) {
    Stem.chop(1);
    if (!Stem.isEmpty() && Stem.back().isHighSurrogate()) Stem.chop(1);
  }
  return Stem + Tail;
}

}  // namespace

QString CleanDocName(const QString& Name) {
  QString clean;
  clean.reserve(Name.size());
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const QChar c = Name[i];
    if (c.isHighSurrogate() && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
      clean += c;
      clean += Name[++i];
    } else if (c.isSurrogate() || IsForbiddenNameChar(c.unicode())) {
      clean += u'_';
    } else {
      clean += c;
    }
  }
  clean = clean.trimmed();
  if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")) clean = QStringLiteral("download");
  if (IsValidDocName(clean)) return clean;
  // Too long: keep a short extension and cut the stem.
  const qsizetype dot = clean.lastIndexOf(u'.');
  const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
  const QString fitted = FitName(clean.left(clean.size() - extension.size()), extension);
  return IsValidDocName(fitted) ? fitted : QStringLiteral("download");
}

QString NumberedDocName(const QString& Name, int Number) {
  if (Number <= 1) return Name;
  const qsizetype dot = Name.lastIndexOf(u'.');
  const QString extension = dot > 0 ? Name.mid(dot) : QString();
  return FitName(Name.left(Name.size() - extension.size()), QStringLiteral(" (%1)").arg(Number) + extension);
}

// ---- verdict ----

TPartVerdict PartVerdict(QNetworkReply::NetworkError Error, int Status, TPartCut Cut, bool Complete) {
  switch (Cut) {
    case TPartCut::Complete: return TPartVerdict::Finished;
    case TPartCut::Idle: return TPartVerdict::Retry;
    case TPartCut::RangesIgnored:
    case TPartCut::BadRange:
    case TPartCut::WriteFailed: return TPartVerdict::Fatal;
    case TPartCut::None: break;
  }
  // Relocations the client refused to follow (too many, to a less safe or an unknown scheme) stay refused.
  if (Error == QNetworkReply::TooManyRedirectsError || Error == QNetworkReply::InsecureRedirectError ||
      Error == QNetworkReply::ProtocolUnknownError)
    return TPartVerdict::Fatal;
  // No answer, or the connection broke during the body (the status of a begun answer may be set).
  const int e = static_cast<int>(Error);
  const bool connectionFailed = Error != QNetworkReply::NoError && (e < 200 || (e >= 300 && e < 400));
  if (Status == 0 || connectionFailed) return TPartVerdict::Retry;
  if (Status == 200 || Status == 206) return Complete ? TPartVerdict::Finished : TPartVerdict::Retry;
  if (Status == 408 || Status == 429 || (Status >= 500 && Status <= 599)) return TPartVerdict::Retry;
  return TPartVerdict::Fatal;
}

// ---- TPartHttp ----

TPartHttp::TPartHttp(THttpDownload* Owner, int NumberIn, int64_t Start, int64_t End, int64_t Rcvd)
    : QObject(Owner), Number(NumberIn), StartOffset(Start), EndOffset(End), RcvdSize(Rcvd),
      Nam(new QNetworkAccessManager(this)) {
  Nam->setAutoDeleteReplies(false);
}

TPartHttp::~TPartHttp() {
  if (Reply) {
    QObject::disconnect(Reply, nullptr, this, nullptr);
    Reply->abort();
  }
}

// ---- THttpDownload ----

THttpDownload::THttpDownload(QObject* Owner) : QObject(Owner), m_Buffer(new char[kBufferSize]) {
  m_Timer.setSingleShot(false);
  connect(&m_Timer, &QTimer::timeout, this, [this] { TimerTick(); });
}

THttpDownload::~THttpDownload() {
  m_Timer.stop();
  if (m_ProbeReply) m_ProbeReply->abort();
  for (TPartHttp* part : m_Parts) delete part;
  m_Parts.clear();
  m_DataStream.reset();
}

void THttpDownload::SetPartCount(int Value) {
  if (Value < kMinParts || Value > kMaxParts) {
    throw std::out_of_range(QStringLiteral("分块数量有误，正确取值范围为 %1 到 %2")
                                .arg(kMinParts)
                                .arg(kMaxParts)
                                .toStdString());
  }
  m_PartCount = Value;
}

void THttpDownload::SetSavePath(const QString& Value) {
  m_SavePath = Value;
  if (!m_SavePath.isEmpty() && !m_SavePath.endsWith(u'/')) m_SavePath += u'/';
}

THttpDownload::TProbeAnswer THttpDownload::RunProbe(const QString& Url, QPointer<QNetworkReply>* Running) {
  TProbeAnswer answer;
  answer.FinalUrl = Url;
  if (!IsHttpUrl(QUrl(Url))) return answer;

  QNetworkAccessManager nam;
  nam.setAutoDeleteReplies(false);
  std::unique_ptr<QNetworkReply> reply(nam.head(MakeRequest(Url)));
  if (Running) *Running = reply.get();
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&limit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
  limit.start(std::max(1, ProbeTimeoutMs));
  // Running clears itself when the reply goes below; its owner may be gone by then (destroyed in the loop).
  if (reply->isRunning()) loop.exec();
  limit.stop();

  answer.Status = StatusOf(reply.get());
  if (answer.Status == 200) {
    answer.FinalUrl = reply->url().toString(QUrl::FullyEncoded);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    answer.Size = length.isValid() ? std::max<qlonglong>(0, length.toLongLong()) : 0;
    answer.DocName = DocumentName(reply->url());
  }
  return answer;
}

int THttpDownload::Probe(const QString& Url, QString& FinalUrl, int64_t& Size, QString& DocName) {
  const TProbeAnswer answer = RunProbe(Url, nullptr);
  FinalUrl = answer.FinalUrl;
  Size = answer.Size;
  DocName = answer.DocName;
  return answer.Status;
}

int THttpDownload::Start() {
  if (m_Running || m_Probing) return kNotStarted;
  if (m_SavePath.isEmpty() || QDir::isRelativePath(m_SavePath) || !QDir().mkpath(m_SavePath) ||
      !QFileInfo(m_SavePath).isDir()) {
    throw EHttpDownloadError((QStringLiteral("无效的保存路径 ") + m_SavePath).toStdString());
  }

  QPointer<THttpDownload> self(this);
  m_Probing = true;
  m_Stopping = false;
  const TProbeAnswer answer = RunProbe(URL, &m_ProbeReply);
  if (!self) return answer.Status;  // destroyed while the probe waited
  m_Probing = false;
  if (m_Stopping) {
    m_Stopping = false;
    return answer.Status == 200 ? kNotStarted : answer.Status;
  }
  if (answer.Status != 200) return answer.Status;

  m_FileSize = answer.Size;
  m_FinalUrl = answer.FinalUrl;
  if (SaveDocName.isEmpty()) SaveDocName = answer.DocName;
  if (!IsValidDocName(SaveDocName)) {
    throw EHttpDownloadError((QStringLiteral("不合法的文件名 ") + SaveDocName).toStdString());
  }
  if (m_FileSize <= 0) return kNotStarted;

  m_TotalRcvd = 0;
  m_LastRcvd = 0;
  m_RangesIgnored = false;
  m_OnePartRetry = false;
  ReleaseParts();
  const bool resumed = LoadState();
  if (!resumed) {
    ReleaseParts();
    m_TotalRcvd = 0;
    // A state file left beside a new data file would describe bytes that are not there.
    QFile::remove(StateFile());
    if (!CreateSizedFile(DataFile(), m_FileSize)) {
      qCWarning(lcDownload) << "cannot create" << DataFile();
      return kNotStarted;
    }
    CutParts();
  }
  m_LastRcvd = m_TotalRcvd;
  if (!BeginRun(resumed)) return kNotStarted;
  return 200;
}

void THttpDownload::CutParts() {
  if (m_FileSize <= kOnePartSize) {
    AddPart(0, m_FileSize - 1, 0);
    return;
  }
  const int64_t partSize = m_FileSize / m_PartCount;
  for (int i = 1; i <= m_PartCount; ++i) {
    const int64_t start = (i - 1) * partSize;
    const int64_t end = i == m_PartCount ? m_FileSize - 1 : start + partSize - 1;
    AddPart(start, end, 0);
  }
}

bool THttpDownload::BeginRun(bool Resumed) {
  auto stream = std::make_unique<TFastFileStream>();
  if (!stream->Open(DataFile()) || stream->FileSize != m_FileSize) {
    qCWarning(lcDownload) << "cannot open" << DataFile();
    ReleaseParts();
    return false;
  }
  m_DataStream = std::move(stream);
  m_TickCount = 0;
  m_Timer.start(std::max(1, TimerInterval));
  m_Running = true;
  bool sent = false;
  for (TPartHttp* part : std::vector<TPartHttp*>(m_Parts)) {
    if (part->Done) continue;
    SendPart(part);
    sent = true;
  }
  // Every part was complete in the state file: the run ends as if its last part had just ended, once
  // Start has returned.
  if (Resumed && !sent) {
    QTimer::singleShot(0, this, [this] { CheckAllDone(); });
  }
  return true;
}

TPartHttp* THttpDownload::AddPart(int64_t StartOffset, int64_t EndOffset, int64_t RcvdSize) {
  auto* part = new TPartHttp(this, static_cast<int>(m_Parts.size()) + 1, StartOffset, EndOffset, RcvdSize);
  m_Parts.push_back(part);
  return part;
}

void THttpDownload::SendPart(TPartHttp* Part) {
  QNetworkRequest request = MakeRequest(m_FinalUrl);
  Part->RequestBegin = Part->StartOffset + Part->RcvdSize;
  request.setRawHeader("Range", "bytes=" + QByteArray::number(static_cast<qlonglong>(Part->RequestBegin)) + '-' +
                                    QByteArray::number(static_cast<qlonglong>(Part->EndOffset)));
  Part->AnswerChecked = false;
  // Every request gets a whole idle window, also one sent just before an idle check.
  Part->IdleTicks = 0;
  Part->Cut = TPartCut::None;
  Part->RetryPending = false;
  Part->Done = false;
  QNetworkReply* reply = Part->Nam->get(request);
  Part->Reply = reply;
  connect(reply, &QNetworkReply::readyRead, Part, [this, Part, reply] { PartDocData(Part, reply); });
  // Queued: the end is handled from the event loop, never inside the reply's own signal or an abort.
  connect(reply, &QNetworkReply::finished, Part, [this, Part, reply] { PartRequestDone(Part, reply); },
          Qt::QueuedConnection);
}

void THttpDownload::CutRequest(TPartHttp* Part, TPartCut Why) {
  Part->Cut = Why;
  if (Part->Reply && Part->Reply->isRunning()) Part->Reply->abort();
}

void THttpDownload::CheckAnswer(TPartHttp* Part) {
  if (Part->AnswerChecked || !Part->Reply) return;
  QNetworkReply* reply = Part->Reply;
  const int status = StatusOf(reply);
  if (status == 0) return;  // no header yet
  Part->AnswerChecked = true;
  if (status == 206) {
    int64_t first = 0;
    int64_t total = 0;
    if (!ParseContentRange(reply->rawHeader("Content-Range"), first, total) || first != Part->RequestBegin ||
        (total >= 0 && total != m_FileSize)) {
      CutRequest(Part, TPartCut::BadRange);
    }
  } else if (status == 200) {
    if (Part->RequestBegin != 0) {
      m_RangesIgnored = true;
      CutRequest(Part, TPartCut::RangesIgnored);
      return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_FileSize) CutRequest(Part, TPartCut::BadRange);
  }
}

void THttpDownload::PartDocData(TPartHttp* Part, QNetworkReply* Reply) {
  if (Part->Reply != Reply) return;
  CheckAnswer(Part);
  const int status = StatusOf(Reply);
  // Only a 206 for the asked range, or a 200 from byte 0 where byte 0 was asked for, carries the part's
  // bytes; a relocation body or an error page never reaches the file.
  const bool usable = !m_Stopping && Part->Cut == TPartCut::None &&
                      (status == 206 || (status == 200 && Part->RequestBegin == 0));
  while (Part->Reply == Reply && Reply->bytesAvailable() > 0) {
    const qint64 got = Reply->read(m_Buffer.get(), kBufferSize);
    if (got <= 0) break;
    if (!usable || Part->Cut != TPartCut::None) continue;
    const int64_t room = std::max<int64_t>(0, Part->Length() - Part->RcvdSize);
    const qint64 take = static_cast<qint64>(std::min<int64_t>(got, room));
    if (take > 0) {
      if (!m_DataStream || !m_DataStream->WriteAt(m_Buffer.get(), take, Part->StartOffset + Part->RcvdSize)) {
        qCWarning(lcDownload) << "cannot write part" << Part->Number << "to" << DataFile();
        CutRequest(Part, TPartCut::WriteFailed);
        return;
      }
      Part->RcvdSize += take;
      m_TotalRcvd += take;
      Part->IdleTicks = 0;
      Part->Retries = 0;
    }
    // Bytes past the part's end belong to the next part (or to nothing).
    if (take < got) {
      CutRequest(Part, TPartCut::Complete);
      return;
    }
  }
}

void THttpDownload::PartRequestDone(TPartHttp* Part, QNetworkReply* Reply) {
  if (Part->Reply != Reply) return;  // a request that Stop or a release already let go
  PartDocData(Part, Reply);  // whatever arrived with the end
  CheckAnswer(Part);
  const int status = StatusOf(Reply);
  const QNetworkReply::NetworkError error = Reply->error();
  Part->Reply = nullptr;
  QObject::disconnect(Reply, nullptr, Part, nullptr);
  Reply->deleteLater();

  if (m_Stopping) {
    Part->Done = true;
  } else {
    switch (PartVerdict(error, status, Part->Cut, Part->Complete())) {
      case TPartVerdict::Finished:
      case TPartVerdict::Fatal:
        Part->Done = true;
        break;
      case TPartVerdict::Retry:
        if (Part->Retries >= MaxRetries) {
          qCWarning(lcDownload) << "part" << Part->Number << "gave up after" << Part->Retries << "repeats:" << status
                                << Reply->errorString();
          Part->Done = true;
        } else {
          ++Part->Retries;
          Part->RetryPending = true;
        }
        break;
    }
  }
  if (Part->Done) CheckAllDone();
}

void THttpDownload::Stop() {
  if (m_Probing) {
    m_Stopping = true;
    if (m_ProbeReply) m_ProbeReply->abort();
    return;
  }
  if (!m_Running || m_Ending) return;
  m_Stopping = true;
  // Each request is let go at once; the run ends before Stop returns, whatever the network does.
  std::vector<QPointer<TPartHttp>> parts(m_Parts.begin(), m_Parts.end());
  for (const QPointer<TPartHttp>& part : parts) {
    if (!part) continue;
    if (QNetworkReply* reply = part->Reply) {
      part->Reply = nullptr;
      QObject::disconnect(reply, nullptr, part, nullptr);
      reply->abort();
      reply->deleteLater();
    }
    part->RetryPending = false;
    part->Done = true;
  }
  CheckAllDone();
}

void THttpDownload::CheckAllDone() {
  if (!m_Running || m_Ending) return;
  if (std::any_of(m_Parts.begin(), m_Parts.end(), [](const TPartHttp* p) { return !p->Done; })) return;
  m_Ending = true;
  m_DataStream.reset();
  m_Timer.stop();

  const bool complete =
      !m_Parts.empty() && std::all_of(m_Parts.begin(), m_Parts.end(), [](const TPartHttp* p) { return p->Complete(); });
  if (!m_Stopping && !complete && m_RangesIgnored && !m_OnePartRetry) {
    m_Ending = false;
    if (RestartAsOnePart()) return;
    m_Ending = true;
  }

  QPointer<THttpDownload> self(this);
  m_LastRcvd = m_TotalRcvd;
  DoDownloadState();
  if (!self) return;

  bool success = false;
  if (!m_Stopping && complete) {
    // One atomic move that replaces an older target; the target never holds a partial document.
    const QByteArray from = QFile::encodeName(DataFile());
    const QByteArray to = QFile::encodeName(TargetFile());
    if (std::rename(from.constData(), to.constData()) == 0) {
      QFile::remove(StateFile());
      success = true;
    } else {
      qCWarning(lcDownload) << "cannot move" << DataFile() << "to" << TargetFile();
      SaveState();  // every part complete: the next Start only tries the move again
    }
  } else {
    SaveState();
  }
  ReleaseParts();
  m_Stopping = false;
  m_Running = false;
  m_Ending = false;
  if (OnDownloadDone) OnDownloadDone(this, success);
}

bool THttpDownload::RestartAsOnePart() {
  qCInfo(lcDownload) << "the server ignores ranges: fetching" << m_FinalUrl << "as one part";
  ReleaseParts();
  m_OnePartRetry = true;
  m_RangesIgnored = false;
  m_TotalRcvd = 0;
  m_LastRcvd = 0;
  m_DataStream.reset();
  AddPart(0, m_FileSize - 1, 0);
  return BeginRun(false);
}

void THttpDownload::ReleaseParts() {
  for (TPartHttp* part : m_Parts) {
    if (QNetworkReply* reply = part->Reply) {
      part->Reply = nullptr;
      QObject::disconnect(reply, nullptr, part, nullptr);
      reply->abort();
      reply->deleteLater();
    }
    part->deleteLater();  // never inside a call that one of its requests is making
  }
  m_Parts.clear();
}

void THttpDownload::TimerTick() {
  QPointer<THttpDownload> self(this);
  DoDownloadState();
  if (!self || !m_Running) return;
  const uint8_t timeout = std::max<uint8_t>(1, Timeout);
  const std::vector<QPointer<TPartHttp>> parts(m_Parts.begin(), m_Parts.end());
  if (m_TickCount < timeout) {
    ++m_TickCount;
    for (TPartHttp* part : m_Parts)
      if (!part->Done && part->IdleTicks < timeout) ++part->IdleTicks;
  } else {
    m_TickCount = 0;
    for (const QPointer<TPartHttp>& part : parts) {
      if (part && !part->Done && part->Reply && part->IdleTicks >= timeout) {
        qCInfo(lcDownload) << "part" << part->Number << "received nothing for" << timeout << "ticks";
        CutRequest(part, TPartCut::Idle);
      }
    }
  }
  for (const QPointer<TPartHttp>& part : parts) {
    if (part && part->RetryPending && !part->Done && !m_Stopping) SendPart(part);
  }
}

void THttpDownload::DoDownloadState() {
  const int64_t speed = m_TotalRcvd - m_LastRcvd;
  const float percent = (m_TotalRcvd == 0 || m_FileSize == 0)
                            ? 0.0f
                            : static_cast<float>(static_cast<double>(m_TotalRcvd) / static_cast<double>(m_FileSize) * 100.0);
  m_LastRcvd = m_TotalRcvd;
  if (OnDownloadState) OnDownloadState(m_FileSize, m_TotalRcvd, speed, percent);
}

// ---- state file ----

bool THttpDownload::LoadState() {
  if (!QFileInfo::exists(DataFile()) || !QFileInfo::exists(StateFile())) return false;
  QFile file(StateFile());
  if (file.size() > kMaxStateFileSize || !file.open(QIODevice::ReadOnly)) return false;
  int64_t next = 0;
  int64_t total = 0;
  bool valid = QFileInfo(DataFile()).size() == m_FileSize;
  for (const TIniSection& section : ParseIni(file.read(kMaxStateFileSize))) {
    if (!valid) break;
    if (!section.Name.contains(QLatin1String("Part_"), Qt::CaseInsensitive)) continue;
    int64_t start = 0, end = 0, rcvd = 0;
    valid = ReadOffset(section, QLatin1String("StartOffset"), start) &&
            ReadOffset(section, QLatin1String("EndOffset"), end) &&
            ReadOffset(section, QLatin1String("RcvdSize"), rcvd) && start == next && end >= start &&
            end < m_FileSize && rcvd >= 0 && rcvd <= end - start + 1 &&
            static_cast<int>(m_Parts.size()) < kMaxParts;
    if (!valid) break;
    TPartHttp* part = AddPart(start, end, rcvd);
    part->Done = part->Complete();
    total += rcvd;
    next = end + 1;
  }
  if (!valid || next != m_FileSize) {
    qCInfo(lcDownload) << StateFile() << "does not describe the document of" << m_FileSize << "bytes: starting over";
    ReleaseParts();
    return false;
  }
  m_TotalRcvd = total;
  return true;
}

void THttpDownload::SaveState() const {
  QByteArray text;
  for (const TPartHttp* part : m_Parts) {
    text += "[Part_" + QByteArray::number(part->Number) + "]\n";
    text += "StartOffset=" + QByteArray::number(static_cast<qlonglong>(part->StartOffset)) + '\n';
    text += "EndOffset=" + QByteArray::number(static_cast<qlonglong>(part->EndOffset)) + '\n';
    text += "RcvdSize=" + QByteArray::number(static_cast<qlonglong>(part->RcvdSize)) + '\n';
  }
  QSaveFile out(StateFile());
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
    qCWarning(lcDownload) << "cannot write" << StateFile();
  }
}

}  // namespace phonemanager
