#include "HttpDownload.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "TextUtils.h"
#include "uCurlMulti.h"
#include "uDocumentName.h"
#include "uHttpAnswer.h"
#include "uIniFile.h"
#include "uPartFile.h"
#include "uPartRequest.h"
#include "uPrivateFolder.h"
#include "uWebAddress.h"

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcDownload, "qz.phonemanager.download")

constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)";
// Relocations the probe and each part request follow: at most five, each only to a secure address. A part
// also follows a "use proxy" answer's Location.
constexpr qz::TRelocationRule kProbeRelocations{5, true, false};
constexpr qz::TRelocationRule kPartRelocations{5, true, true};
// The program writes a few hundred bytes; anything larger is not its state file.
constexpr qint64 kMaxStateFileSize = 64 * 1024;
// The key of the first part's section in the state file that holds the document's validator.
constexpr const char* kValidatorKey = "Validator";

// Each part's connection gets a roomy receive buffer of fixed size before it connects: on a fast link the
// kernel's own sizing, which starts small, measured about a third more CPU per byte (1 GiB over loopback).
// The kernel caps the size at net.core.rmem_max; a refusal leaves the kernel's sizing.
constexpr int kSocketReceiveBuffer = 4 * 1024 * 1024;

int SetPartSocketOptions(void*, curl_socket_t Socket, curlsocktype Purpose) {
  if (Purpose == CURLSOCKTYPE_IPCXN) {
    const int size = kSocketReceiveBuffer;
    setsockopt(Socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  return CURL_SOCKOPT_OK;
}

bool ReadOffset(const qz::TIniFile::TSection& Section, const char* Key, int64_t& Value) {
  const std::string* text = Section.Find(Key);
  if (!text) {
    Value = 0;  // a missing key reads as 0, as the profile functions give it
    return true;
  }
  bool ok = false;
  Value = QString::fromStdString(*text).toLongLong(&ok, 10);
  return ok;
}

}  // namespace

// ---- files ----

bool TFastFileStream::Open(const QString& Name) {
  FileName = Name;
  m_File.close();
  const int fd = qz::OpenDataFile(QFile::encodeName(Name).constData());
  if (fd < 0) return false;
  if (!m_File.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  FileSize = m_File.size();
  m_WriteBehind.Reset(FileSize);
  return true;
}

bool TFastFileStream::WriteAt(const char* Buffer, qint64 Count, int64_t Offset) {
  if (!m_File.isOpen() || Count < 0 || Offset < 0) return false;
  return m_WriteBehind.Write(m_File.handle(), Buffer, static_cast<size_t>(Count), Offset);
}

bool CreateSizedFile(const QString& FileName, int64_t Size) {
  const int fd = qz::CreateDataFile(QFile::encodeName(FileName).constData(), Size);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// ---- failures ----

namespace {

QString HttpStatusTip(int Status) {
  const QString head = QStringLiteral("服务器返回 HTTP %1").arg(Status);
  const char* meaning = nullptr;
  if (Status == 401 || Status == 407) meaning = "需要身份验证";
  else if (Status == 403) meaning = "禁止访问";
  else if (Status == 404) meaning = "文件不存在";
  else if (Status == 410) meaning = "文件已被删除";
  else if (Status == 416) meaning = "请求的范围无效";
  else if (Status >= 500 && Status <= 599) meaning = "服务器出错";
  else if (Status >= 300 && Status <= 399) meaning = "重定向过多";
  return meaning ? head + QStringLiteral("：") + QString::fromUtf8(meaning) : head;
}

QString NetworkTip(int Error) {
  switch (static_cast<CURLcode>(Error)) {
    case CURLE_COULDNT_CONNECT: return QStringLiteral("无法连接服务器：连接被拒绝");
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("找不到服务器：无法解析下载地址中的主机名");
    case CURLE_OPERATION_TIMEDOUT: return QStringLiteral("连接超时：服务器长时间没有回应");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return QStringLiteral("服务器提前关闭了连接");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return QStringLiteral("无法建立安全连接：证书或加密协商失败");
    case CURLE_COULDNT_RESOLVE_PROXY: return QStringLiteral("无法连接代理服务器");
    default: return QStringLiteral("网络错误（代码 %1）").arg(Error);
  }
}

QString FileTip(int Errno) {
  switch (Errno) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘空间不足，无法保存文件");
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("保存文件夹不可写");
    case EFBIG: return QStringLiteral("文件太大，超出了文件系统或系统允许的大小");
    case EEXIST: return QStringLiteral("保存文件夹中已有同名文件");
    case EISDIR: return QStringLiteral("保存文件夹中有同名的文件夹，无法创建文件");
    case EIO: return QStringLiteral("磁盘读写错误");
    default: return QStringLiteral("无法保存文件（错误码 %1）").arg(Errno);
  }
}

}  // namespace

QString FailureTip(const TDownloadFailure& Failure) {
  switch (Failure.Source) {
    case TDownloadFailure::None: return {};
    case TDownloadFailure::Network: return NetworkTip(Failure.Code);
    case TDownloadFailure::Http: return HttpStatusTip(Failure.Code);
    case TDownloadFailure::File: return FileTip(Failure.Code);
    case TDownloadFailure::Folder: return QStringLiteral("保存文件夹无法创建，或其他用户也能改动它");
    case TDownloadFailure::Unsafe: return QStringLiteral("下载地址不安全（只接受 https 或本机的 http 地址），未下载");
    case TDownloadFailure::NoSize: return QStringLiteral("服务器没有告知文件大小");
    case TDownloadFailure::BadAnswer: return QStringLiteral("服务器的回答与请求的范围不符（HTTP %1）").arg(Failure.Code);
    case TDownloadFailure::Changed: return QStringLiteral("服务器上的文件在下载期间一再改变，无法下载到完整的同一版本");
  }
  return QStringLiteral("下载失败，原因不明");
}

// ---- verdict ----

TPartVerdict PartVerdict(TPartLink Link, int Status, TPartCut Cut, bool Complete) {
  switch (Cut) {
    case TPartCut::Complete: return TPartVerdict::Finished;
    case TPartCut::Idle: return TPartVerdict::Retry;
    case TPartCut::RangesIgnored:
    case TPartCut::Changed:
    case TPartCut::BadRange:
    case TPartCut::WriteFailed: return TPartVerdict::Fatal;
    case TPartCut::None: break;
  }
  // Relocations the downloader refused to follow stay refused.
  if (Link == TPartLink::Refused) return TPartVerdict::Fatal;
  // No answer, or the connection broke during the body (the status of a begun answer may be set).
  if (Link == TPartLink::Broken || Status == 0) return TPartVerdict::Retry;
  if (Status == 200 || Status == 206) return Complete ? TPartVerdict::Finished : TPartVerdict::Retry;
  if (Status == 408 || Status == 429 || (Status >= 500 && Status <= 599)) return TPartVerdict::Retry;
  return TPartVerdict::Fatal;
}

namespace {

// What a request that PartVerdict repeats met, in the terms the row's tooltip explains.
TDownloadFailure RepeatCauseOf(TPartLink Link, int Status, TPartCut Cut, int Result) {
  if (Cut == TPartCut::Idle) return {TDownloadFailure::Network, CURLE_OPERATION_TIMEDOUT};
  if (Link == TPartLink::Broken || Status == 0) {
    return {TDownloadFailure::Network, Result != CURLE_OK ? Result : static_cast<int>(CURLE_GOT_NOTHING)};
  }
  if (Status == 200 || Status == 206) return {TDownloadFailure::Network, CURLE_PARTIAL_FILE};
  return {TDownloadFailure::Http, Status};
}

}  // namespace

// ---- TPartHttp ----

TPartHttp::TPartHttp(THttpDownload* OwnerIn, int NumberIn, int64_t Start, int64_t End, int64_t Rcvd)
    : QObject(OwnerIn), Number(NumberIn), StartOffset(Start), EndOffset(End), RcvdSize(Rcvd), m_Owner(OwnerIn) {}

// ---- the parts' requests ----

// The parts' requests of one download, on the owner thread's event loop. After each turn of libcurl the
// download writes what its parts received (TurnEnded); then it hears of the requests that ended.
class TPartTransfers : public qz::TCurlMulti {
 public:
  explicit TPartTransfers(THttpDownload* Owner) {
    SetIfRange({});
    OnTurnEnded = [Owner] { Owner->TurnEnded(); };
    OnDone = [Owner](CURL* Easy, int Result) { Owner->PartEnded(Easy, Result); };
  }
  // Every request must have been removed.
  ~TPartTransfers() override { curl_slist_free_all(m_Headers); }

  // The headers every part request carries besides its range.
  curl_slist* Headers() const { return m_Headers; }
  // Adds "If-Range: Validator" to them, or none when empty. Only while no part holds a request handle.
  void SetIfRange(const QByteArray& Validator) {
    curl_slist_free_all(m_Headers);
    m_Headers = qz::NewPartHeaders(Validator);
  }

 private:
  curl_slist* m_Headers = nullptr;
};

// ---- THttpDownload ----

THttpDownload::THttpDownload(QObject* Owner) : QObject(Owner) {
  m_Timer.setSingleShot(false);
  connect(&m_Timer, &QTimer::timeout, this, [this] { TimerTick(); });
}

THttpDownload::~THttpDownload() {
  m_Timer.stop();
  for (TPartHttp* part : m_Parts) {
    LetGo(part);
    curl_easy_cleanup(static_cast<CURL*>(part->m_Easy));
    delete part;
  }
  m_Parts.clear();
  m_Transfers.reset();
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
  m_Folder.clear();
}

// ---- THttpProbe ----

namespace {

// The request of a probe: a part request without a body, asked as the parts ask.
CURL* NewProbeRequest(void* User, curl_write_callback HeaderLine, curl_write_callback Body, curl_slist* Headers) {
  qz::TPartRequestSetup setup;
  setup.HeaderLine = HeaderLine;
  setup.Body = Body;
  setup.User = User;
  setup.UserAgent = kUserAgent;
  setup.Headers = Headers;
  setup.AsItStands = true;
  CURL* easy = qz::NewPartRequest(setup);
  if (easy) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  return easy;
}

// The probe's header lines, the same for every probe; never freed, as the process-wide libcurl set-up.
curl_slist* ProbeHeaders() {
  static curl_slist* const headers = qz::NewPartHeaders();
  return headers;
}

}  // namespace

THttpProbe::THttpProbe(QObject* Parent) : QObject(Parent) {
  m_Limit.setSingleShot(true);
  connect(&m_Limit, &QTimer::timeout, this, [this] { Finish(0, {TDownloadFailure::Network, CURLE_OPERATION_TIMEDOUT}); });
}

THttpProbe::~THttpProbe() {
  // The answer must reach nobody once the probe is gone.
  if (m_Transfers && m_Easy) m_Transfers->Remove(static_cast<CURL*>(m_Easy));
  curl_easy_cleanup(static_cast<CURL*>(m_Easy));
}

void THttpProbe::Start(const QString& Url) {
  if (m_Started) return;
  m_Started = true;
  m_Running = true;
  m_Answer.FinalUrl = Url;
  const QUrl address(Url);
  if (!qz::IsSecureWebUrl(address)) {
    Refuse(QStringLiteral("the address is not secure (https, or http to this machine): ") + Url);
    return;
  }
  m_Transfers = std::make_unique<qz::TCurlMulti>();
  m_Transfers->OnDone = [this](CURL*, int Result) { Ended(Result); };
  m_Easy = NewProbeRequest(this, &THttpProbe::HeaderLine, &THttpProbe::Body, ProbeHeaders());
  m_Limit.start(std::max(1, ProbeTimeoutMs));
  Ask(address.toEncoded());
}

void THttpProbe::Ask(const QByteArray& Url) {
  m_Current = Url;
  m_Head = {};
  auto* easy = static_cast<CURL*>(m_Easy);
  if (easy && curl_easy_setopt(easy, CURLOPT_URL, Url.constData()) == CURLE_OK && m_Transfers->Add(easy)) {
    // On its way when Start returns, as far as the connection allows without waiting.
    m_Transfers->Kick();
    return;
  }
  // Nothing went out: the probe ends without an answer, from the event loop.
  QMetaObject::invokeMethod(this, [this] { Finish(0, {TDownloadFailure::Network, CURLE_FAILED_INIT}); },
                            Qt::QueuedConnection);
}

size_t THttpProbe::HeaderLine(char* Data, size_t Size, size_t Count, void* User) {
  static_cast<THttpProbe*>(User)->m_Head.Take(Data, Size * Count);
  return Size * Count;
}

size_t THttpProbe::Body(char*, size_t Size, size_t Count, void*) { return Size * Count; }

void THttpProbe::Refuse(const QString& Why) {
  m_Answer.Refused = Why;
  // The answer comes from the event loop, as every other answer does.
  QMetaObject::invokeMethod(this, [this] { Finish(0, {TDownloadFailure::Unsafe, 0}); }, Qt::QueuedConnection);
}

void THttpProbe::Ended(int Result) {
  if (!m_Running) return;
  if (Result != CURLE_OK) {
    Finish(0, {TDownloadFailure::Network, Result});
    return;
  }
  const int status = m_Head.Status;
  // Relocations are followed here, each looked at before it is asked.
  const qz::TRelocation next = qz::JudgeRelocation(static_cast<CURL*>(m_Easy), m_Relocations, kProbeRelocations);
  switch (next.Verdict) {
    case qz::TRelocation::Follow:
      ++m_Relocations;
      Ask(next.Url);
      return;
    case qz::TRelocation::TooMany:  // the answer stays the last relocation's
      Finish(status, {TDownloadFailure::Http, status});
      return;
    case qz::TRelocation::Refused:
      m_Answer.Refused = next.Why;
      Finish(0, {TDownloadFailure::Unsafe, 0});
      return;
    case qz::TRelocation::None:
      break;
  }
  if (status == 200) {
    const QUrl final = QUrl::fromEncoded(m_Current);
    m_Answer.FinalUrl = final.toString(QUrl::FullyEncoded);
    m_Answer.Size = std::max<int64_t>(0, m_Head.ContentLength);
    m_Answer.DocName = qz::DocumentName(final, QUrl::FullyDecoded);
    m_Answer.Validator = m_Head.Validator();
    m_Answer.Version = m_Head.Version();
    Finish(status, {});
  } else {
    Finish(status, status != 0 ? TDownloadFailure{TDownloadFailure::Http, status}
                               : TDownloadFailure{TDownloadFailure::Network, CURLE_WEIRD_SERVER_REPLY});
  }
}

void THttpProbe::Finish(int Status, const TDownloadFailure& Failure) {
  if (!m_Running) return;
  if (m_Transfers && m_Easy) m_Transfers->Remove(static_cast<CURL*>(m_Easy));
  m_Limit.stop();
  m_Running = false;
  m_Answer.Status = Status;
  m_Answer.Failure = Failure;
  emit Answered(m_Answer);
}

void THttpDownload::CheckSavePath() {
  m_Folder.clear();
  if (!m_SavePath.isEmpty() && !QDir::isRelativePath(m_SavePath))
    m_Folder = qz::PrivateFolderPath(qz::MakePrivateFolder(m_SavePath));
  if (!m_Folder.isEmpty() && !m_Folder.endsWith(u'/')) m_Folder += u'/';
  if (m_Folder.isEmpty()) {
    throw EHttpDownloadError((QStringLiteral("无效的保存路径 ") + m_SavePath).toStdString(), {TDownloadFailure::Folder, 0});
  }
}

int THttpDownload::Start(const TProbeAnswer& Probe) {
  if (m_Running) return kNotStarted;
  m_Failure = {};
  CheckSavePath();
  if (Probe.Status != 200) {
    m_Failure = Probe.Failure;
    return Probe.Status;
  }

  m_Stopping = false;
  m_FileSize = Probe.Size;
  m_FinalUrl = Probe.FinalUrl;
  if (SaveDocName.isEmpty()) SaveDocName = Probe.DocName;
  if (!IsValidDocName(SaveDocName)) {
    throw EHttpDownloadError((QStringLiteral("不合法的文件名 ") + SaveDocName).toStdString());
  }
  if (m_FileSize <= 0) {
    m_Failure = {TDownloadFailure::NoSize, 0};
    return kNotStarted;
  }

  m_TotalRcvd = 0;
  m_LastRcvd = 0;
  m_RepeatCause = {};
  m_RangesIgnored = false;
  m_OnePartRetry = false;
  m_Changed = false;
  m_StartedOver = false;
  m_Validator = Probe.Validator;
  m_Version = Probe.Version;
  ReleaseParts();
  const bool resumed = LoadState();
  if (!resumed) {
    ReleaseParts();
    m_TotalRcvd = 0;
  }
  m_LastRcvd = m_TotalRcvd;
  if (!(resumed ? BeginRun(true) : BeginFresh())) return kNotStarted;
  return 200;
}

bool THttpDownload::BeginFresh() {
  // A state file left beside a new data file would describe bytes that are not there.
  QFile::remove(StateFile());
  if (!CreateSizedFile(DataFile(), m_FileSize)) {
    NoteFailure({TDownloadFailure::File, errno});
    qCWarning(lcDownload) << "cannot create" << DataFile();
    return false;
  }
  CutParts();
  return BeginRun(false);
}

void THttpDownload::CutParts() {
  for (const qz::TPartRange& range : qz::CutIntoParts(m_FileSize, m_PartCount, kOnePartSize))
    AddPart(range.Start, range.End, 0);
}

bool THttpDownload::BeginRun(bool Resumed) {
  auto stream = std::make_unique<TFastFileStream>();
  errno = 0;
  if (!stream->Open(DataFile()) || stream->FileSize != m_FileSize) {
    NoteFailure({TDownloadFailure::File, errno});
    qCWarning(lcDownload) << "cannot open" << DataFile();
    ReleaseParts();
    return false;
  }
  m_DataStream = std::move(stream);
  if (!m_Transfers) m_Transfers = std::make_unique<TPartTransfers>(this);
  m_Transfers->SetIfRange(m_Validator);
  if (!m_WriteBuffer) m_WriteBuffer.reset(new char[kWriteBufferSize]);
  m_TickCount = 0;
  m_Timer.start(std::max(1, TimerInterval));
  m_Running = true;
  m_Held = false;
  m_DueTold = false;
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
  Part->m_RequestBegin = Part->StartOffset + Part->RcvdSize;
  // Every request gets a whole idle window, also one sent just before an idle check.
  Part->IdleTicks = 0;
  Part->m_Cut = TPartCut::None;
  Part->m_RetryPending = false;
  Part->Done = false;
  Part->m_Redirects = 0;
  SendRequest(Part, m_FinalUrl.toUtf8());
}

void THttpDownload::SendRequest(TPartHttp* Part, const QByteArray& Url) {
  LetGo(Part);
  Part->m_Head = {};
  Part->m_AnswerChecked = false;
  Part->m_Result = CURLE_OK;
  auto* easy = static_cast<CURL*>(Part->m_Easy);
  if (!easy) {
    // Made once per part: its receive buffer serves every request of the part. Relocations are followed
    // here (PartEnded), where a less safe one can be refused before it is asked; the address is asked as it
    // stands (no folding of "." and ".." segments) and, as the probe asks it, through no proxy.
    qz::TPartRequestSetup setup;
    setup.HeaderLine = &THttpDownload::PartHeaderLine;
    setup.Body = &THttpDownload::PartDocData;
    setup.User = Part;
    setup.ReceiveBuffer = kReceiveBufferSize;
    setup.UserAgent = kUserAgent;
    setup.Headers = m_Transfers->Headers();
    setup.AsItStands = true;
    setup.SocketOptions = &SetPartSocketOptions;
    easy = qz::NewPartRequest(setup);
    Part->m_Easy = easy;
  }
  if (easy) {
    const QByteArray range = QByteArray::number(static_cast<qlonglong>(Part->m_RequestBegin)) + '-' +
                             QByteArray::number(static_cast<qlonglong>(Part->EndOffset));
    curl_easy_setopt(easy, CURLOPT_URL, Url.constData());
    curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
    Part->m_Running = m_Transfers->Add(easy);
  }
  if (Part->m_Running) return;
  // Nothing went out: the request ends as a broken one, from the event loop.
  qCWarning(lcDownload) << "cannot send the request of part" << Part->Number;
  Part->m_Result = CURLE_FAILED_INIT;
  const uint32_t serial = Part->m_Serial;
  QMetaObject::invokeMethod(
      Part, [this, Part, serial] { if (Part->m_Serial == serial) PartRequestDone(Part, TPartLink::Broken); },
      Qt::QueuedConnection);
}

void THttpDownload::LetGo(TPartHttp* Part) {
  if (Part->m_Running && m_Transfers) m_Transfers->Remove(static_cast<CURL*>(Part->m_Easy));
  Part->m_Running = false;
  ++Part->m_Serial;  // an end already on its way is no longer this part's
}

void THttpDownload::AbortRequest(TPartHttp* Part, TPartCut Why) {
  if (!Part->m_Running) return;
  Part->m_Cut = Why;
  LetGo(Part);
  Part->m_Result = CURLE_ABORTED_BY_CALLBACK;
  // Its end is handled from the event loop, as a broken request.
  const uint32_t serial = Part->m_Serial;
  QMetaObject::invokeMethod(
      Part, [this, Part, serial] { if (Part->m_Serial == serial) PartRequestDone(Part, TPartLink::Broken); },
      Qt::QueuedConnection);
}

size_t THttpDownload::PartHeaderLine(char* Data, size_t Size, size_t Count, void* User) {
  auto* part = static_cast<TPartHttp*>(User);
  const size_t length = Size * Count;
  // Every answer starts over; an interim 1xx answer is followed by the real one.
  if (length >= 5 && std::memcmp(Data, "HTTP/", 5) == 0) part->m_AnswerChecked = false;
  if (part->m_Head.Take(Data, length)) {
    part->m_Owner->CheckAnswer(part);
    if (part->m_Cut != TPartCut::None) return 0;  // libcurl ends the request
  }
  return length;
}

void THttpDownload::CheckAnswer(TPartHttp* Part) {
  if (Part->m_AnswerChecked) return;
  Part->m_AnswerChecked = true;
  const int status = Part->m_Head.Status;
  // A 206 of another version, or a 200 to If-Range that does not name the run's version (a server that
  // ignores ranges names it), carries bytes of a document that changed meanwhile: none of them are used,
  // and the run starts over with the version the server now serves.
  const qz::TDocVersion answered = Part->m_Head.Version();
  if (qz::IsChangedAnswer(status, m_Version, !m_Validator.isEmpty(), answered)) {
    if (!m_Changed) m_NewVersion = answered;
    m_Changed = true;
    Part->m_Cut = TPartCut::Changed;
    return;
  }
  if (status == 206) {
    int64_t first = 0;
    int64_t total = 0;
    if (!qz::ParseContentRange(Part->m_Head.ContentRange, first, total) || first != Part->m_RequestBegin ||
        (total >= 0 && total != m_FileSize)) {
      Part->m_Cut = TPartCut::BadRange;
    }
  } else if (status == 200) {
    if (Part->m_RequestBegin != 0) {
      m_RangesIgnored = true;
      Part->m_Cut = TPartCut::RangesIgnored;
      return;
    }
    if (Part->m_Head.ContentLength >= 0 && Part->m_Head.ContentLength != m_FileSize) Part->m_Cut = TPartCut::BadRange;
  }
}

size_t THttpDownload::PartDocData(char* Data, size_t Size, size_t Count, void* User) {
  auto* part = static_cast<TPartHttp*>(User);
  return part->m_Owner->WritePartData(part, Data, Size * Count);
}

size_t THttpDownload::WritePartData(TPartHttp* Part, const char* Data, size_t Size) {
  // Only a 206 for the asked range, or a 200 from byte 0 where byte 0 was asked for, carries the part's
  // bytes; a relocation body or an error page never reaches the file.
  const bool usable = !m_Stopping && Part->m_Cut == TPartCut::None &&
                      (Part->m_Head.Status == 206 || (Part->m_Head.Status == 200 && Part->m_RequestBegin == 0));
  if (!usable || Size == 0) return Size;
  const int64_t pending = Part == m_PendingPart ? m_PendingSize : 0;
  const auto fits = static_cast<int64_t>(qz::RoomFor(Size, static_cast<uint64_t>(Part->Length()),
                                                     static_cast<uint64_t>(Part->RcvdSize + pending)));
  int64_t take = fits;
  const char* data = Data;
  while (take > 0) {
    if ((m_PendingPart && m_PendingPart != Part) || m_PendingSize == kWriteBufferSize) {
      if (!FlushWrites() && Part->m_Cut != TPartCut::None) return 0;  // libcurl ends the request
    }
    const int64_t n = std::min(take, kWriteBufferSize - m_PendingSize);
    std::memcpy(m_WriteBuffer.get() + m_PendingSize, data, static_cast<size_t>(n));
    m_PendingPart = Part;
    m_PendingSize += n;
    data += n;
    take -= n;
  }
  // Bytes past the part's end belong to the next part (or to nothing).
  if (fits < static_cast<int64_t>(Size)) {
    Part->m_Cut = TPartCut::Complete;
    return 0;
  }
  return Size;
}

bool THttpDownload::FlushWrites() {
  TPartHttp* part = m_PendingPart;
  const int64_t size = m_PendingSize;
  m_PendingPart = nullptr;
  m_PendingSize = 0;
  if (!part || size == 0) return true;
  errno = 0;
  if (!m_DataStream || !m_DataStream->WriteAt(m_WriteBuffer.get(), size, part->StartOffset + part->RcvdSize)) {
    part->m_ErrorCode = errno ? errno : EIO;
    qCWarning(lcDownload) << "cannot write part" << part->Number << "to" << DataFile() << ":" << strerror(part->m_ErrorCode);
    part->m_Cut = TPartCut::WriteFailed;
    return false;
  }
  part->RcvdSize += size;
  m_TotalRcvd += size;
  part->IdleTicks = 0;
  part->m_Wait.DataArrived();
  return true;
}

void THttpDownload::TurnEnded() {
  FlushWrites();
  // A part whose bytes could not be written ends now, if libcurl has not ended it already (the end is
  // queued: the parts stay as they are).
  for (TPartHttp* part : m_Parts) {
    if (part->m_Running && part->m_Cut == TPartCut::WriteFailed) AbortRequest(part, TPartCut::WriteFailed);
  }
}

void THttpDownload::PartEnded(void* Easy, int Result) {
  const auto found =
      std::find_if(m_Parts.begin(), m_Parts.end(), [Easy](const TPartHttp* P) { return P->m_Easy == Easy && P->m_Running; });
  if (found == m_Parts.end()) return;  // a request that Stop or a release already let go
  TPartHttp* part = *found;
  part->m_Running = false;
  ++part->m_Serial;
  part->m_Result = Result;
  TPartLink link = Result == CURLE_OK ? TPartLink::Answered : TPartLink::Broken;
  if (link == TPartLink::Answered && part->m_Cut == TPartCut::None && !m_Stopping) {
    const qz::TRelocation next = qz::JudgeRelocation(static_cast<CURL*>(Easy), part->m_Redirects, kPartRelocations);
    if (next.Verdict == qz::TRelocation::Follow) {
      ++part->m_Redirects;
      SendRequest(part, next.Url);
      return;
    }
    if (next.Verdict != qz::TRelocation::None) {
      qCWarning(lcDownload).noquote() << "part" << part->Number << "not relocated:"
                                      << (next.Verdict == qz::TRelocation::TooMany ? QStringLiteral("too many relocations") : next.Why);
      link = TPartLink::Refused;
    }
  }
  PartRequestDone(part, link);
}

void THttpDownload::PartRequestDone(TPartHttp* Part, TPartLink Link) {
  if (m_Stopping) {
    Part->Done = true;
  } else {
    switch (PartVerdict(Link, Part->m_Head.Status, Part->m_Cut, Part->Complete())) {
      case TPartVerdict::Finished:
        Part->Done = true;
        break;
      case TPartVerdict::Fatal:
        Part->Done = true;
        if (Part->m_Cut == TPartCut::Changed) {
          EndOtherParts(Part);
        } else if (Part->m_Cut == TPartCut::WriteFailed) {
          NoteFailure({TDownloadFailure::File, Part->m_ErrorCode});
        } else if (Part->m_Cut == TPartCut::BadRange || Part->m_Cut == TPartCut::RangesIgnored) {
          NoteFailure({TDownloadFailure::BadAnswer, Part->m_Head.Status});
        } else if (Link == TPartLink::Refused) {
          NoteFailure({TDownloadFailure::Unsafe, 0});
        } else if (Part->m_Cut == TPartCut::None) {
          NoteFailure({TDownloadFailure::Http, Part->m_Head.Status});
        }
        break;
      case TPartVerdict::Retry:
        Part->m_RetryTicks = Part->m_Wait.Failed();
        Part->m_RetryPending = true;
        m_RepeatCause = RepeatCauseOf(Link, Part->m_Head.Status, Part->m_Cut, Part->m_Result);
        qCDebug(lcDownload) << "part" << Part->Number << "asked again in" << Part->m_RetryTicks << "ticks:" << Part->m_Head.Status
                            << curl_easy_strerror(static_cast<CURLcode>(Part->m_Result));
        break;
    }
  }
  if (Part->Done) CheckAllDone();
  // The part that ended may have been the last one under way while the others wait.
  HoldIfAllWait();
}

void THttpDownload::EndOtherParts(const TPartHttp* Found) {
  // Their bytes are of a version the run drops; the ends of cut requests arrive from the event loop.
  for (TPartHttp* part : m_Parts) {
    if (part == Found || part->Done) continue;
    if (part->m_Running) {
      AbortRequest(part, TPartCut::Changed);
    } else if (part->m_RetryPending) {
      part->m_RetryPending = false;
      part->Done = true;
    }
  }
}

void THttpDownload::HoldIfAllWait() {
  if (!OnWaitToRepeat || m_Held || !m_Running || m_Stopping || m_Ending) return;
  bool waiting = false;
  for (const TPartHttp* part : m_Parts) {
    if (part->Done) continue;
    if (!part->m_RetryPending) return;  // under way, or its end is on its way
    waiting = true;
  }
  if (!waiting) return;
  m_Held = true;
  m_DueTold = false;
  OnWaitToRepeat(this);
}

void THttpDownload::RepeatNow() {
  if (!m_Held || !m_Running || m_Stopping || m_Ending) return;
  m_Held = false;
  m_DueTold = false;
  const std::vector<QPointer<TPartHttp>> parts(m_Parts.begin(), m_Parts.end());
  const auto waits = [](const TPartHttp* P) { return P && P->m_RetryPending && !P->Done; };
  const bool anyDue =
      std::any_of(parts.begin(), parts.end(), [&](const QPointer<TPartHttp>& P) { return waits(P) && P->m_RetryTicks <= 0; });
  for (const QPointer<TPartHttp>& part : parts) {
    if (waits(part) && (!anyDue || part->m_RetryTicks <= 0)) SendPart(part);
  }
}

void THttpDownload::NoteFailure(const TDownloadFailure& Failure) {
  // The first cause counts: what follows from it (other parts cut by the same full disk) adds nothing.
  if (m_Failure.Source == TDownloadFailure::None) m_Failure = Failure;
}

void THttpDownload::Stop() {
  if (!m_Running || m_Ending) return;
  m_Stopping = true;
  // Each request is let go at once; the run ends before Stop returns, whatever the network does.
  std::vector<QPointer<TPartHttp>> parts(m_Parts.begin(), m_Parts.end());
  for (const QPointer<TPartHttp>& part : parts) {
    if (!part) continue;
    LetGo(part);
    part->m_RetryPending = false;
    part->Done = true;
  }
  CheckAllDone();
}

void THttpDownload::CheckAllDone() {
  if (!m_Running || m_Ending) return;
  if (std::any_of(m_Parts.begin(), m_Parts.end(), [](const TPartHttp* P) { return !P->Done; })) return;
  m_Ending = true;
  m_DataStream.reset();
  m_Timer.stop();

  const bool complete =
      !m_Parts.empty() && std::all_of(m_Parts.begin(), m_Parts.end(), [](const TPartHttp* P) { return P->Complete(); });
  if (!m_Stopping && m_Changed && !m_StartedOver) {
    m_Ending = false;
    if (StartOver()) return;
    m_Ending = true;
  } else if (!m_Stopping && m_Changed) {
    qCWarning(lcDownload) << m_FinalUrl << "changed again during the download";
    m_Failure = {TDownloadFailure::Changed, 0};  // what the other parts met follows from it
  }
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
  if (m_Stopping) m_Failure = {};  // a stop is no failure
  if (!m_Stopping && complete) {
    // One atomic move; the target never holds a partial document, and a file that appeared under the
    // target's name meanwhile is never replaced (it is no file of this download's).
    if (qz::MoveWithoutReplacing(DataFile(), TargetFile())) {
      QFile::remove(StateFile());
      m_Failure = {};
      success = true;
    } else {
      NoteFailure({TDownloadFailure::File, errno});
      qCWarning(lcDownload) << "cannot move" << DataFile() << "to" << TargetFile();
      SaveState();  // every part complete: the next Start only tries the move again
    }
  } else {
    SaveState();
  }
  ReleaseParts();
  DropTransfersLater();
  m_Stopping = false;
  m_Running = false;
  m_Ending = false;
  m_Held = false;
  if (OnDownloadDone) OnDownloadDone(this, success);
}

void THttpDownload::DropTransfersLater() {
  QMetaObject::invokeMethod(this, [this] {
    if (m_Running) return;  // a new run began meanwhile and uses them
    m_Transfers.reset();
    m_WriteBuffer.reset();
  }, Qt::QueuedConnection);
}

bool THttpDownload::StartOver() {
  qCInfo(lcDownload) << m_FinalUrl << "changed since the state file was written: starting over";
  ReleaseParts();
  m_Failure = {};  // what the parts of the old version met no longer counts
  m_Changed = false;
  m_StartedOver = true;
  m_Version = m_NewVersion;
  m_Validator = m_NewVersion.Validator();
  m_RangesIgnored = false;
  m_TotalRcvd = 0;
  m_LastRcvd = 0;
  m_DataStream.reset();
  return BeginFresh();
}

bool THttpDownload::RestartAsOnePart() {
  qCInfo(lcDownload) << "the server ignores ranges: fetching" << m_FinalUrl << "as one part";
  ReleaseParts();
  m_Failure = {};
  m_OnePartRetry = true;
  m_RangesIgnored = false;
  m_TotalRcvd = 0;
  m_LastRcvd = 0;
  m_DataStream.reset();
  AddPart(0, m_FileSize - 1, 0);
  return BeginRun(false);
}

void THttpDownload::ReleaseParts() {
  m_PendingPart = nullptr;  // nothing is pending between turns; a released part's bytes are not kept
  m_PendingSize = 0;
  for (TPartHttp* part : m_Parts) {
    LetGo(part);
    // Never called from inside libcurl, so the handle can go at once; an end still queued for the part
    // finds its serial changed and does nothing.
    curl_easy_cleanup(static_cast<CURL*>(part->m_Easy));
    part->m_Easy = nullptr;
    part->deleteLater();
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
      if (part && !part->Done && part->m_Running && part->IdleTicks >= timeout) {
        qCInfo(lcDownload) << "part" << part->Number << "received nothing for" << timeout << "ticks";
        AbortRequest(part, TPartCut::Idle);
      }
    }
  }
  bool due = false;
  for (const QPointer<TPartHttp>& part : parts) {
    if (!part || !part->m_RetryPending || part->Done || m_Stopping) continue;
    if (part->m_RetryTicks > 0) --part->m_RetryTicks;
    if (part->m_RetryTicks > 0) continue;
    // A held run asks nobody on its own: its owner first gets it a turn.
    if (m_Held) {
      due = true;
    } else {
      SendPart(part);
    }
  }
  if (due && !m_DueTold && OnRepeatDue) {
    m_DueTold = true;
    OnRepeatDue(this);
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
  QByteArray recorded;  // the validator of the document the data file holds; none in older state files
  std::vector<qz::THeldPart> read;
  bool readable = true;
  const qz::TIniFile ini(file.read(kMaxStateFileSize).toStdString());
  for (const qz::TIniFile::TSection& section : ini.Sections()) {
    if (qz::AsciiLowered(section.Name).find("part_") == std::string::npos) continue;
    if (const std::string* validator = section.Find(kValidatorKey); validator && read.empty()) {
      recorded = qz::RangeValidator(QByteArray::fromStdString(*validator), {});
    }
    int64_t start = 0, end = 0, rcvd = 0;
    readable = ReadOffset(section, "StartOffset", start) && ReadOffset(section, "EndOffset", end) &&
               ReadOffset(section, "RcvdSize", rcvd);
    if (!readable) break;
    // A negative value, taken as unsigned, fails the checks below.
    read.push_back({static_cast<uint64_t>(start), static_cast<uint64_t>(end), static_cast<uint64_t>(rcvd)});
  }
  const std::optional<qz::THeldExtent> extent = qz::CheckHeldParts(read);
  if (!readable || !extent || extent->Size != static_cast<uint64_t>(m_FileSize) ||
      read.size() > static_cast<size_t>(kMaxParts) || QFileInfo(DataFile()).size() != m_FileSize) {
    qCInfo(lcDownload) << StateFile() << "does not describe the document of" << m_FileSize << "bytes: starting over";
    return false;
  }
  if (!recorded.isEmpty() && !m_Validator.isEmpty() && recorded != m_Validator) {
    qCInfo(lcDownload) << StateFile() << "belongs to another version of the document (" << recorded << "now"
                       << m_Validator << "): starting over";
    return false;
  }
  int64_t total = 0;
  for (const qz::THeldPart& held : read) {
    TPartHttp* part =
        AddPart(static_cast<int64_t>(held.Start), static_cast<int64_t>(held.End), static_cast<int64_t>(held.Held));
    part->Done = part->Complete();
    total += part->RcvdSize;
  }
  // The parts name the version their held bytes belong to; a probe that named none leaves the recorded one.
  if (m_Validator.isEmpty() && !recorded.isEmpty()) {
    m_Validator = recorded;
    m_Version = qz::TDocVersion::FromValidator(recorded);
  }
  m_TotalRcvd = total;
  return true;
}

void THttpDownload::SaveState() const {
  qz::TIniFile ini;
  for (const TPartHttp* part : m_Parts) {
    qz::TIniFile::TSection& section = ini.Section("Part_" + std::to_string(part->Number));
    section.Set("StartOffset", std::to_string(part->StartOffset));
    section.Set("EndOffset", std::to_string(part->EndOffset));
    section.Set("RcvdSize", std::to_string(part->RcvdSize));
    if (part == m_Parts.front() && !m_Validator.isEmpty()) section.Set(kValidatorKey, m_Validator.toStdString());
  }
  const QByteArray text = QByteArray::fromStdString(ini.Format());
  QSaveFile out(StateFile());
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
    qCWarning(lcDownload) << "cannot write" << StateFile();
  }
}

}  // namespace phonemanager
