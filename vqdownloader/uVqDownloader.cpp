#include "uVqDownloader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include "TextUtils.h"
#include "uDocumentName.h"
#include "uHttpAnswer.h"
#include "uIniFile.h"
#include "uPartFile.h"
#include "uPrivateFolder.h"

namespace vq {

namespace {

// Receive buffer of a part: a fast connection then costs few reads (measured on loopback: about a tenth
// less processor time than with 512 KiB).
constexpr long kReceiveBufferBytes = 1024 * 1024;
// Blocks written to the data file: few writes, yet small enough that a block is still in the processor's
// cache when it is copied to the file (on a busy machine, 512 KiB blocks cost more processor time).
constexpr size_t kWriteBlockBytes = 256 * 1024;
constexpr qint64 kMaxResumeFileBytes = 1024 * 1024;
constexpr int kMaxUniqueNumber = 100000;
// The key of the resume file's first section that holds the document's validator.
constexpr const char* kValidatorKey = "Validator";

std::string Hex(int64_t Value) {
  return QByteArray::number(static_cast<qulonglong>(Value), 16).toUpper().toStdString();
}

// A missing or unreadable value counts as 0. The full unsigned range is returned so that a value past
// the signed one shows as such instead of turning negative.
uint64_t ReadHex(const qz::TIniFile::TSection& Section, const char* Key) {
  const std::string* found = Section.Find(Key);
  if (!found) return 0;
  const QString text = QString::fromStdString(*found);
  if (text.isEmpty() || text.size() > 16) return 0;
  bool ok = false;
  qulonglong v = text.toULongLong(&ok, 16);
  return ok ? v : 0;
}

QByteArray HeaderText(const QString& Text) {
  QString clean = Text;
  clean.removeIf([](QChar C) { return C.unicode() < 32 || C.unicode() == 127; });
  return clean.toUtf8();
}

}  // namespace

bool IsBadPathChar(char16_t C) { return C < 32 || C == u'"' || C == u'<' || C == u'>' || C == u'|'; }

bool HasBadPathChar(const QString& Path) {
  return std::any_of(Path.begin(), Path.end(), [](QChar C) { return IsBadPathChar(C.unicode()); });
}

QString UniqueFileName(const QString& Dir, const QString& FileName) {
  qsizetype dot = FileName.lastIndexOf(u'.');
  QString base = dot < 0 ? FileName : FileName.left(dot);
  QString ext = dot < 0 ? QString() : FileName.mid(dot);
  QString candidate = FileName;
  for (int k = 1; QFileInfo::exists(Dir + candidate) && k <= kMaxUniqueNumber; ++k) {
    candidate = QStringLiteral("%1(%2)%3").arg(base, QString::number(k), ext);
  }
  return candidate;
}

namespace {

// The data file Fd (qz::CreateDataFile, qz::OpenDataFile) as the task writes it; null when Fd is -1.
std::unique_ptr<QFile> DataStreamOn(int Fd) {
  if (Fd < 0) return nullptr;
  auto file = std::make_unique<QFile>();
  if (file->open(Fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) return file;
  ::close(Fd);
  return nullptr;
}

}  // namespace

// ---- TPartHttp ----

TPartHttp::TPartHttp(TVqDownloader* Task, int64_t StartOffset, int64_t EndOffset, int64_t Recv)
    : QObject(Task), StartOffset(StartOffset), EndOffset(EndOffset), Recv(Recv), m_Request(*Task->m_Http) {
  Done = Complete();
  m_RetryTimer.setSingleShot(true);
}

// The request's destructor ends a running request without a callback.
TPartHttp::~TPartHttp() = default;

QByteArray TPartHttp::RangeText() const {
  return QByteArray::number(static_cast<qulonglong>(NextByte())) + '-' +
         QByteArray::number(static_cast<qulonglong>(EndOffset));
}

// ---- TVqDownloader ----

const char* const TVqDownloader::UserAgent =
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0; BOIE9;ZHCN)";

TVqDownloader::TVqDownloader() : m_Http(std::make_unique<THttpClient>()) {
  connect(&m_WatchdogTimer, &QTimer::timeout, this, [this] { Watchdog(); });
}

TVqDownloader::~TVqDownloader() {
  m_WatchdogTimer.stop();
  m_Probe.reset();
  // Parts of the run, and released ones whose deferred deletion has not come yet; all before the client.
  for (TPartHttp* part : m_Parts) delete part;
  m_Parts.clear();
  for (const QPointer<TPartHttp>& part : m_Released) delete part.data();
  m_Released.clear();
  m_DataStream.reset();
}

// The request sends "Accept-Encoding: identity" (the body must be the file's bytes at their offsets, never
// a compressed stream) and "Connection: Close" besides these.
void TVqDownloader::SetRequestHeaders(THttpRequest& Request, const QByteArray& IfRange) const {
  Request.SetHeaders(QByteArray(UserAgent), HeaderText(Referer), IfRange);
}

QByteArray TVqDownloader::EncodedUrl() const { return QUrl(Url).toEncoded(); }

TVqResult TVqDownloader::Start() {
  if (State == vtsProbing || State == vtsDownloading) return VQ_TASK_BUSY;
  // Resolved once: a link on SaveDir's way may be another user's, who could point it elsewhere meanwhile.
  // A folder that cannot be resolved stays as written; its files then cannot be made or found.
  const QString folder = QFileInfo(SaveDir).canonicalFilePath();
  m_Folder = folder.isEmpty() ? SaveDir : folder.endsWith(u'/') ? folder : folder + u'/';
  if (Continued) {
    m_DataName = FileName + QStringLiteral(".vqd");
    TVqResult r = LoadState();
    if (r != VQ_OK) {
      State = vtsFailed;
      return r;
    }
    m_ResumeSize = FileSize;
  } else {
    FileSize = 0;
    Downloaded = 0;
  }
  m_StopRequested = false;
  m_ProbeGaveSize = false;
  m_Served = {};
  m_Changed = false;
  m_StartedOver = false;
  State = vtsProbing;
  if (!m_Probe) {
    m_Probe = std::make_unique<THttpRequest>(*m_Http);
    m_Probe->SetHead(true);
    m_Probe->OnHeaderEnd = [this](int Status, int64_t Length) { return ProbeHeaderEnd(Status, Length); };
    m_Probe->OnDone = [this](const THttpAnswer&) { ProbeRequestDone(); };
  }
  SetRequestHeaders(*m_Probe);
  m_Probe->Send(EncodedUrl());
  m_ProbeActivity.start();
  m_WatchdogTimer.start(std::clamp(StallTimeoutMs / 4, 10, 1000));
  return VQ_OK;
}

bool TVqDownloader::ProbeHeaderEnd(int Status, int64_t ContentLength) {
  m_ProbeActivity.restart();
  if (Status != 200 || ContentLength <= 0) return true;
  FileSize = ContentLength;
  m_ProbeGaveSize = true;
  m_Served = m_Probe->Head().Version();
  if (FileName.isEmpty()) {
    // The name as it stands in the address, not percent-decoded.
    QString name = qz::DocumentName(QUrl::fromEncoded(m_Probe->Url()), QUrl::FullyEncoded, kMaxServerNameLength);
    if (!qz::HasBadFileNameChar(name)) FileName = name;
  }
  return true;
}

// The probe's request object stays for the next start; it holds nothing of this run.
void TVqDownloader::ProbeRequestDone() {
  if (State != vtsProbing) return;
  // A continued task already holds the resume file's size: only the probe's own answer counts, so a
  // server that is gone or refuses the file fails the task instead of having its parts asked for.
  if (m_StopRequested || !m_ProbeGaveSize || FileName.isEmpty()) {
    m_StopRequested = false;
    m_WatchdogTimer.stop();
    State = vtsFailed;
    return;
  }
  m_BeginPartsPosted = true;
  QCoreApplication::postEvent(this, new QEvent(WM_BEGIN_PARTS));
}

void TVqDownloader::customEvent(QEvent* Event) {
  if (Event->type() != WM_BEGIN_PARTS) {
    QObject::customEvent(Event);
    return;
  }
  if (!m_BeginPartsPosted || State != vtsProbing) return;
  m_BeginPartsPosted = false;
  try {
    BeginParts();
  } catch (...) {
    // Nothing may escape into the host's event loop; the run ends as one whose data file failed.
    ReleaseParts();
    m_DataStream.reset();
    m_WatchdogTimer.stop();
    State = vtsFailed;
  }
}

void TVqDownloader::BeginParts() {
  // A resume file that describes another size or validator than the server now reports belongs to another
  // version of the file: start over rather than mix the two.
  const QByteArray served = m_Served.Validator();
  const bool sameVersion = m_ResumeValidator.isEmpty() || served.isEmpty() || m_ResumeValidator == served;
  bool ok = (Continued && m_ResumeSize != 0 && FileSize == m_ResumeSize && sameVersion) ? BeginResumedParts()
                                                                                   : BeginFreshParts();
  if (!ok) {
    m_WatchdogTimer.stop();
    State = vtsFailed;
  }
}

bool TVqDownloader::BeginFreshParts() {
  // The name is picked once per start: a run that starts over keeps it (and its data file).
  if (!Continued && !m_StartedOver) FileName = UniqueFileName(m_Folder, FileName);
  m_DataName = FileName + QStringLiteral(".vqd");
  // The data file is rewritten from byte 0: a resume file of an earlier run describes other bytes, and
  // if this run ended without writing its own (killed, cut by Vq_Uninit), a continued task would take it
  // as this run's and count zeros as received. It goes before any byte is written.
  if (QFile::exists(CfgPath()) && !QFile::remove(CfgPath())) return false;
  m_DataStream = DataStreamOn(qz::CreateDataFile(QFile::encodeName(DataPath()).constData(), 0));
  if (!m_DataStream) return false;
  m_WriteBehind.Reset(FileSize);
  ReleaseParts();
  Downloaded = 0;
  m_RunValidator = m_Served.Validator();
  m_RunVersion = m_Served;
  // Any size is cut into PartCount parts unless it has no more bytes than that.
  for (const qz::TPartRange& range : qz::CutIntoParts(FileSize, PartCount, 0))
    CreatePart(range.Start, range.End, 0);
  State = vtsDownloading;
  for (TPartHttp* part : std::vector<TPartHttp*>(m_Parts)) SendPart(part);
  return true;
}

bool TVqDownloader::BeginResumedParts() {
  m_DataStream = DataStreamOn(qz::OpenDataFile(QFile::encodeName(DataPath()).constData()));
  if (!m_DataStream) return false;
  m_WriteBehind.Reset(FileSize);
  State = vtsDownloading;
  // The parts name the version their held bytes belong to; a probe that named none leaves the recorded one.
  m_RunValidator = m_Served.Validator();
  m_RunVersion = m_Served;
  if (m_RunValidator.isEmpty() && !m_ResumeValidator.isEmpty()) {
    m_RunValidator = m_ResumeValidator;
    m_RunVersion = qz::TDocVersion::FromValidator(m_ResumeValidator);
  }
  bool sent = false;
  for (TPartHttp* part : std::vector<TPartHttp*>(m_Parts)) {
    SetRequestHeaders(part->m_Request, m_RunValidator);
    if (part->Done) continue;
    SendPart(part);
    sent = true;
  }
  // Nothing left to ask for: end the run now instead of waiting for answers that never come.
  if (!sent) CheckParts();
  return true;
}

TPartHttp* TVqDownloader::CreatePart(int64_t StartOffset, int64_t EndOffset, int64_t Recv) {
  auto* part = new TPartHttp(this, StartOffset, EndOffset, Recv);
  connect(&part->m_RetryTimer, &QTimer::timeout, part, [this, part] {
    if (State == vtsDownloading && !m_StopRequested && !part->Done) SendPart(part);
  });
  SetRequestHeaders(part->m_Request, m_RunValidator);
  part->m_Request.SetReceiveBuffer(kReceiveBufferBytes);
  part->m_Request.SetBlockSize(kWriteBlockBytes);
  part->m_Request.OnHeaderEnd = [this, part](int Status, int64_t) { return PartHeaderEnd(part, Status); };
  part->m_Request.OnData = [this, part](const char* Data, size_t Size) { return PartDocData(part, Data, Size); };
  part->m_Request.OnDone = [this, part](const THttpAnswer& Answer) { PartRequestDone(part, Answer); };
  m_Parts.push_back(part);
  return part;
}

void TVqDownloader::SendPart(TPartHttp* Part) {
  Part->Done = false;
  Part->m_EndedByTask = false;
  Part->m_Status = 0;
  Part->m_RequestBegin = Part->NextByte();
  Part->m_Request.SetRange(Part->RangeText());
  Part->m_LastActivity.start();
  Part->m_Request.Send(EncodedUrl());
}

// Returning false ends the request (EndedByTask): the part then ends incomplete.
bool TVqDownloader::PartHeaderEnd(TPartHttp* Part, int Status) {
  Part->m_LastActivity.restart();
  Part->m_Status = Status;
  if (AnswerChanged(Part, Status)) {
    // None of this answer is used; the run starts over (PartRequestDone, CheckParts).
    m_Changed = true;
    Part->m_EndedByTask = true;
    return false;
  }
  // A 200 carries the file from byte 0: useless for a range that begins later (the server ignores ranges).
  if (Status == 200 && Part->m_RequestBegin != 0) {
    Part->m_EndedByTask = true;
    return false;
  }
  return true;
}

bool TVqDownloader::AnswerChanged(TPartHttp* Part, int Status) {
  const qz::TAnswerHead& head = Part->m_Request.Head();
  const qz::TDocVersion answered = head.Version();
  // A server that ignores ranges answers 200 naming the version asked for; one that changed names another.
  const bool changed = qz::IsChangedAnswer(Status, m_RunVersion, !m_RunValidator.isEmpty(), answered);
  if (!changed || m_Changed) return changed;
  m_Served = answered;
  // The run that starts over is cut for the size this answer tells, when it tells one.
  int64_t first = 0;
  int64_t total = 0;
  if (m_StartedOver) return true;  // the run then fails: its size stays the one its parts describe
  if (Status == 200 && head.ContentLength > 0) {
    FileSize = head.ContentLength;
  } else if (Status == 206 && qz::ParseContentRange(head.ContentRange, first, total) && total > 0) {
    FileSize = total;
  }
  return true;
}

bool TVqDownloader::PartDocData(TPartHttp* Part, const char* Data, size_t Size) {
  Part->m_LastActivity.restart();
  const bool usable = !m_StopRequested && !Part->m_EndedByTask &&
                      (Part->m_Status == 206 || (Part->m_Status == 200 && Part->m_RequestBegin == 0));
  if (Size < 1 || !usable) return true;  // read and dropped: an error page, a redirect's body
  const auto take = static_cast<size_t>(qz::RoomFor(Size, Part->Length(), static_cast<uint64_t>(Part->Recv)));
  if (take > 0) {
    if (!WriteAt(Part->NextByte(), Data, take)) {
      Part->m_EndedByTask = true;  // the bytes are not on disk: the part ends incomplete
      return false;
    }
    Part->Recv += static_cast<int64_t>(take);
    Downloaded += static_cast<int64_t>(take);
    Part->m_Wait.DataArrived();
  }
  if (take < Size) {
    Part->m_EndedByTask = true;  // data past the part's end belongs to the next part
    return false;
  }
  return true;
}

bool TVqDownloader::WriteAt(int64_t Offset, const char* Data, size_t Size) {
  return m_DataStream && m_WriteBehind.Write(m_DataStream->handle(), Data, Size, Offset);
}

void TVqDownloader::PartRequestDone(TPartHttp* Part, const THttpAnswer& Answer) {
  bool done;
  if (m_StopRequested || Part->m_EndedByTask || Part->Complete()) {
    done = true;  // a complete part is never asked for again: its range would be empty
  } else if (Answer.NetworkError) {
    done = false;
  } else {
    done = Answer.Status == 200 || Answer.Status == 206 || Answer.Status == 404;
  }
  if (!done) {
    RestartPart(Part);
    return;
  }
  Part->Done = true;
  if (m_Changed && !m_StopRequested) {
    // The other parts' bytes are of a version the run drops: their requests end now, as a stop ends them.
    for (TPartHttp* other : m_Parts) {
      if (other->Done) continue;
      other->m_RetryTimer.stop();
      other->m_Request.Abort();
      other->Done = true;
    }
  }
  CheckParts();
}

void TVqDownloader::RestartPart(TPartHttp* Part) {
  // Repeated without a limit on the count, after a pause that grows while the failures last.
  const int64_t pause = int64_t{std::max(0, RetryDelayMs)} * Part->m_Wait.Failed();
  Part->m_RetryTimer.start(static_cast<int>(std::min<int64_t>(pause, std::numeric_limits<int>::max())));
}

void TVqDownloader::CheckParts() {
  if (State != vtsDownloading) return;
  if (std::any_of(m_Parts.begin(), m_Parts.end(), [](const TPartHttp* P) { return !P->Done; })) return;
  m_DataStream.reset();
  if (m_Changed && !m_StopRequested && !m_StartedOver) {
    m_Changed = false;
    m_StartedOver = true;
    if (BeginFreshParts()) return;
    ReleaseParts();
    m_WatchdogTimer.stop();
    State = vtsFailed;
    return;
  }
  m_WatchdogTimer.stop();
  if (m_StopRequested) {
    m_StopRequested = false;
    SaveState();
    ReleaseParts();
    State = vtsIdle;
  } else if (m_Parts.empty() ||
             std::any_of(m_Parts.begin(), m_Parts.end(), [](const TPartHttp* P) { return !P->Complete(); })) {
    SaveState();
    ReleaseParts();
    State = vtsFailed;
  } else {
    // Refuses to replace a target that appeared meanwhile; the data then keeps its ".vqd" name.
    qz::MoveWithoutReplacing(DataPath(), m_Folder + FileName);
    QFile::remove(CfgPath());
    State = vtsCompleted;
  }
}

void TVqDownloader::ReleaseParts() {
  for (TPartHttp* part : m_Parts) {
    part->m_RetryTimer.stop();
    part->m_Request.Abort();
    part->deleteLater();  // never inside its own callback
    m_Released.emplace_back(part);
  }
  m_Parts.clear();
  std::erase_if(m_Released, [](const QPointer<TPartHttp>& P) { return P.isNull(); });
}

TVqResult TVqDownloader::Stop() {
  if (State != vtsProbing && State != vtsDownloading) return VQ_TASK_NOT_RUNNING;
  m_StopRequested = true;
  if (State == vtsProbing) {
    if (m_Probe && m_Probe->Running()) {
      m_Probe->Abort();
      ProbeRequestDone();  // with the stop requested, fails the run
    } else if (m_BeginPartsPosted) {
      // The probe has ended with a size and its begin-parts message waits: the parts start now and are
      // stopped below, so the run ends stopped with a resume file.
      QCoreApplication::sendPostedEvents(this, WM_BEGIN_PARTS);
    }
  }
  if (State != vtsDownloading) return VQ_OK;
  // Requests end at once and report nothing: every part that had not ended counts as ended now.
  for (TPartHttp* part : m_Parts) {
    if (part->Done) continue;
    part->m_RetryTimer.stop();
    part->m_Request.Abort();
    part->Done = true;
  }
  CheckParts();
  return VQ_OK;
}

void TVqDownloader::Watchdog() {
  if (State == vtsProbing && m_Probe && m_Probe->Running() && m_ProbeActivity.elapsed() > StallTimeoutMs) {
    m_Probe->Abort();
    ProbeRequestDone();  // without a size: the run fails
    return;
  }
  if (State != vtsDownloading) return;
  std::vector<QPointer<TPartHttp>> parts(m_Parts.begin(), m_Parts.end());
  for (const QPointer<TPartHttp>& part : parts) {
    if (!part || !part->m_Request.Running() || part->m_LastActivity.elapsed() <= StallTimeoutMs) continue;
    // A cut request counts as a network failure: the part is repeated from its last byte.
    part->m_Request.Abort();
    THttpAnswer cut;
    cut.NetworkError = true;
    PartRequestDone(part, cut);
  }
}

TVqResult TVqDownloader::SaveState() {
  try {
    // Sections of an earlier, larger cut stay: the file is updated key by key, as the INI class does.
    qz::TIniFile ini;
    QFile existing(CfgPath());
    if (existing.size() <= kMaxResumeFileBytes && existing.open(QIODevice::ReadOnly)) {
      ini = qz::TIniFile(existing.read(kMaxResumeFileBytes).toStdString());
    }
    for (size_t k = 0; k < m_Parts.size(); ++k) {
      const TPartHttp* part = m_Parts[k];
      qz::TIniFile::TSection& section = ini.Section("PART_" + std::to_string(k + 1));
      section.Set("StartOffset", Hex(part->StartOffset));
      section.Set("EndOffset", Hex(part->EndOffset));
      section.Set("Recv", Hex(part->Recv));
      if (k == 0 && !m_RunValidator.isEmpty()) {
        section.Set(kValidatorKey, m_RunValidator.toStdString());
      } else if (k == 0) {
        // One left by an earlier run would vouch for bytes of another version.
        std::erase_if(section.Entries,
                      [](const qz::TIniFile::TEntry& E) { return qz::AsciiLowered(E.Key) == "validator"; });
      }
    }
    QSaveFile out(CfgPath());
    if (!out.open(QIODevice::WriteOnly)) return VQ_CFG_WRITE_FAILED;
    const QByteArray text = QByteArray::fromStdString(ini.Format());
    if (out.write(text) != text.size() || !out.commit()) return VQ_CFG_WRITE_FAILED;
    return VQ_OK;
  } catch (...) {
    return VQ_CFG_WRITE_FAILED;
  }
}

TVqResult TVqDownloader::LoadState() {
  if (!QFileInfo::exists(CfgPath())) return VQ_TEMP_FILE_MISSING;
  ReleaseParts();
  FileSize = 0;
  Downloaded = 0;
  m_ResumeValidator.clear();
  try {
    QFile file(CfgPath());
    if (file.size() > kMaxResumeFileBytes || !file.open(QIODevice::ReadOnly)) return VQ_TEMP_FILE_MISSING;
    std::vector<qz::THeldPart> read;
    QByteArray validator;
    const qz::TIniFile ini(file.read(kMaxResumeFileBytes).toStdString());
    for (const qz::TIniFile::TSection& section : ini.Sections()) {
      if (qz::AsciiLowered(section.Name).find("part_") == std::string::npos) continue;
      if (const std::string* v = section.Find(kValidatorKey); v && read.empty()) {
        validator = qz::RangeValidator(QByteArray::fromStdString(*v), {});
      }
      read.push_back({ReadHex(section, "StartOffset"), ReadHex(section, "EndOffset"), ReadHex(section, "Recv")});
    }
    // Received bytes are trusted only where the data file holds exactly them. A resume file that does not
    // fit (left by another run, damaged, edited) is refused: no parts, size 0, so the run starts over.
    // Without a data file there is nothing to compare; opening it then fails the run.
    const std::optional<qz::THeldExtent> extent = qz::CheckHeldParts(read);
    const QFileInfo data(DataPath());
    if (!extent || (data.exists() && static_cast<uint64_t>(data.size()) != extent->Reached)) return VQ_OK;
    for (const qz::THeldPart& p : read) {
      TPartHttp* part = CreatePart(static_cast<int64_t>(p.Start), static_cast<int64_t>(p.End),
                                   static_cast<int64_t>(p.Held));
      Downloaded += part->Recv;
      FileSize = part->EndOffset + 1;
    }
    m_ResumeValidator = validator;
    return VQ_OK;
  } catch (...) {
    return VQ_TEMP_FILE_MISSING;
  }
}

}  // namespace vq
