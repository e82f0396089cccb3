#pragma once
// THttpDownload: the phone manager's own downloader. One object fetches one document over HTTP/1.1 in up
// to ten ranged GET requests that run at once (TPartHttp, one per part), each writing its bytes straight
// to their final offsets in a data file that has the document's full size before the first byte arrives.
// A stopped or failed run leaves an INI state file from which the next Start resumes each part where it
// left off; when every part is complete the data file takes the target name.
//
// Files, all in SavePath (reached through the folder that CheckSavePath resolved):
//   <SaveDocName>.~vqdl    the document's bytes at their offsets
//   <SaveDocName>.~vqdl2   one section per part, in part order: "[Part_<n>]" with the decimal keys
//                          StartOffset (first byte), EndOffset (last byte, inclusive) and RcvdSize (bytes of
//                          the part held); the first section also holds Validator, the document's
//                          ETag or Last-Modified (qz::RangeValidator), when the server gave one. Written
//                          whole, only when a run ends stopped or incomplete; deleted when a run succeeds
//                          and when a new download begins.
//   <SaveDocName>          the finished document
//
// A state file is used only when it describes exactly the document the probe now reports: its parts
// cover 0 .. size-1 without gap or overlap, every RcvdSize lies within its part, the data file has that
// size, and its Validator (when it has one) is the probe's. Anything else (another size or validator:
// another version of the document) starts the download over. A state file without Validator (older, or
// from a server that gives none) resumes on the size alone.
//
// Versions: every part request of a run, fresh or resumed, names the version its bytes belong to with
// If-Range (the probe's validator, or the recorded one), and every answer is held against that version:
// a 206 whose ETag or Last-Modified differs, or a 200 to If-Range that does not name the same version
// (a server that ignores ranges does), is of a document that changed meanwhile. None of its bytes are
// written, the other parts are cut, and the run starts over once, as one of the version that answer
// names; a document that changes again ends the run (Failure Changed), so a file is never stitched
// together from two versions.
//
// Every part request asks only for what its part still lacks ("Range: bytes=<Start+Rcvd>-<End>") and
// never writes outside its part. Answers are judged in one place (PartVerdict): a network failure, a
// request cut for idling, a 408, 429 or 5xx answer, or a clean end that leaves the part short are
// repeated without limit after a wait that grows with each failure in a row (qz::TRetryWait: 1 tick,
// doubling to 30, back to 1 once data arrives), so a server that stays down costs little, and holds no
// transfer turn while its parts wait (OnWaitToRepeat), until the user pauses or deletes the row; any other answer (404, 403, 416, a 206 for another range, a 200 that starts
// at byte 0 where a later byte was asked for) is definite and ends the part as it is. A server that
// ignores ranges is detected that way; the run then starts over as one part from byte 0, so its 200
// answer is used as it stands.
//
// Transfers: the parts' requests run through libcurl's multi interface, driven from the owner's event loop
// (a socket notifier per connection and one timer), so every part runs on the owner's thread without a
// thread or a network manager of its own. Each part receives into one buffer of its own, reused for every
// request (kReceiveBufferSize); what a part receives in one turn of libcurl (which hands it over in small
// pieces) is gathered in the download's one write buffer (kWriteBufferSize) and written to its offsets in
// the data file in one go before the turn ends. Bytes count as held only once they are written. The
// memory a download holds does not depend on the document's size or on how fast the server sends.
//
// Threads: everything runs on the thread that owns the object (the main thread) through its event loop;
// there is no lock and nothing waits: the probe (THttpProbe, a libcurl request on the same loop) answers
// through a signal, and Start takes its answer. Handlers of OnDownloadDone and OnDownloadState must not destroy the object; destroy it later
// (deleteLater) instead. They are never called from inside libcurl.
//
// Files: the data file is opened without following links, checked to be a plain file of this user with
// one name, and made exclusively when new; the finished document never replaces a file already there.

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "uDocNames.h"
#include "uHttpAnswer.h"
#include "uPartFile.h"
#include "uRetryWait.h"

namespace qz {
class TCurlMulti;
}

namespace phonemanager {

class THttpDownload;

// Progress, once a tick: the document's size, the bytes held (resumed ones included), the bytes of the last
// tick, and TotalRcvd / FileSize * 100 (0 when either is 0).
using TOnDownloadState = std::function<void(int64_t FileSize, int64_t TotalRcvd, int64_t Speed, float Percent)>;
// The end of a run, fired once per run that Start began; Success only when the target holds the document.
using TOnDownloadDone = std::function<void(THttpDownload* Sender, bool Success)>;

// Why a download, or its probe, ended without the document: the cause the row explains in its tooltip
// (FailureTip), with the code that tells it.
struct TDownloadFailure {
  enum TSource : uint8_t {
    None,
    Network,     // Code: libcurl's CURLcode for the probe's end (no HTTP answer)
    Http,        // Code: the HTTP status of a definite answer
    File,        // Code: errno of creating, opening, writing or moving the data file
    Folder,      // the save folder cannot be made, or others could change it
    Unsafe,      // an address or relocation that is not secure: not asked
    NoSize,      // the server told no usable length
    BadAnswer,   // Code: the status of an answer for another range or size, or one that ignores ranges
    Changed,     // the document changed on the server again after the run had started over for it
  };
  TSource Source = None;
  int Code = 0;

  bool operator==(const TDownloadFailure&) const = default;
};

// The reason of Failure in a sentence for the row's tooltip; empty for None.
QString FailureTip(const TDownloadFailure& Failure);

// A save folder or file name that Start cannot use, or a part count out of range. what() is the UTF-8 text
// the download row shows as its status.
class EHttpDownloadError : public std::runtime_error {
 public:
  explicit EHttpDownloadError(const std::string& What) : std::runtime_error(What) {}
  EHttpDownloadError(const std::string& What, TDownloadFailure Why) : std::runtime_error(What), m_Why(Why) {}
  // The cause in the terms of FailureTip; None when the message says it all (a file name refused).
  const TDownloadFailure& Why() const { return m_Why; }

 private:
  TDownloadFailure m_Why;
};

// Writes chunks at their offsets into an existing file (one positioned write each); no mapping view: a
// failed write is reported, never dropped silently (and a full disk cannot kill the process as a write
// through a mapping would).
class TFastFileStream {
 public:
  // Opens the existing file for reading and writing, never through a link, and only a plain file of this
  // user that has no other name; false otherwise.
  bool Open(const QString& FileName);
  // False when not all Count bytes reached the file, or nothing is open.
  bool WriteAt(const char* Buffer, qint64 Count, int64_t Offset);

  QString FileName;
  int64_t FileSize = 0;  // the file's size when opened

 private:
  QFile m_File;
  qz::TWriteBehind m_WriteBehind;
};

// Creates FileName anew (an existing file or link of that name is removed first, and the new one is made
// exclusively, so nothing is ever written through a link) and gives it Size bytes; false on any error.
bool CreateSizedFile(const QString& FileName, int64_t Size);

// Why the downloader itself ended a part's request.
enum class TPartCut : uint8_t {
  None,
  Complete,       // the part holds all its bytes; the answer ran past its end
  Idle,           // nothing arrived for Timeout ticks
  RangesIgnored,  // a 200 answer (the document from byte 0) to a request that began later
  Changed,        // an answer of another version than the run's: the document changed on the server
  BadRange,       // a 206 for another range, or an answer for another size of the document
  WriteFailed,    // the data file refused the bytes
};

enum class TPartVerdict : uint8_t {
  Finished,  // the part is complete
  Retry,     // ask again for what the part lacks
  Fatal,     // a definite answer: the part ends as it is
};

// How a part's request ended on the wire.
enum class TPartLink : uint8_t {
  Answered,  // an answer arrived whole (its status is the request's status)
  Broken,    // no answer, or the connection failed or broke before the answer's end
  Refused,   // a relocation the downloader does not follow: too many, from https to http, or not secure
};

// The one place that tells a hiccup worth repeating from a definite answer. Link and Status are the
// request's end (Status 0: no HTTP answer); Complete whether the part now holds all its bytes.
TPartVerdict PartVerdict(TPartLink Link, int Status, TPartCut Cut, bool Complete);

class TPartTransfers;

// One part of a download: its range, the bytes it holds and its ranged request (one at a time). Up to ten
// parts of one host run at once. Owned by its THttpDownload; released with deleteLater.
class TPartHttp : public QObject {
 public:
  TPartHttp(THttpDownload* Owner, int Number, int64_t StartOffset, int64_t EndOffset, int64_t RcvdSize);

  int64_t Length() const { return EndOffset - StartOffset + 1; }
  bool Complete() const { return RcvdSize >= Length(); }

  const int Number;  // 1-based
  int64_t StartOffset;
  int64_t EndOffset;  // inclusive
  int64_t RcvdSize;
  bool Done = false;       // the part's requests have ended for this run
  uint8_t IdleTicks = 0;   // ticks since the part last received data or sent a request, up to Timeout

 private:
  friend class THttpDownload;
  THttpDownload* const m_Owner;
  void* m_Easy = nullptr;            // the part's libcurl handle, kept for all its requests; owned
  bool m_Running = false;            // a request is under way
  uint32_t m_Serial = 0;             // changes whenever a request begins or is let go
  int64_t m_RequestBegin = 0;        // first byte the running request asked for
  int m_Redirects = 0;               // relocations the running request followed
  qz::TAnswerHead m_Head;            // the running request's latest answer, as its head arrives
  bool m_AnswerChecked = false;      // the answer's status and range were looked at
  int m_Result = 0;                  // libcurl's code for the last request's end
  TPartCut m_Cut = TPartCut::None;
  int m_ErrorCode = 0;               // errno of a failed write (Cut WriteFailed)
  qz::TRetryWait m_Wait;             // before the next repeat
  int m_RetryTicks = 0;              // ticks left before the part is asked for again
  bool m_RetryPending = false;       // to be asked for again once RetryTicks have passed
};

// What a probe learnt about a document.
struct TProbeAnswer {
  int Status = 0;     // the final answer's HTTP status; 0 without one
  QString FinalUrl;   // the address after relocations (the asked one unless the status is 200)
  int64_t Size = 0;   // the content length for 200; 0 when none
  QString DocName;    // the document's name for 200 (qz::DocumentName of FinalUrl, decoded)
  QString Refused;    // not empty when the address or a relocation was not asked at all: why
  QByteArray Validator;  // for 200: the document's qz::RangeValidator; empty when it has none
  qz::TDocVersion Version;  // for 200: the document's ETag and Last-Modified
  TDownloadFailure Failure;  // why there is no 200 (Network, Http or Unsafe); None for 200
};

// The probe of a document: a HEAD request, answered through Answered from the event loop, never before
// Start has returned; nothing waits for it. It runs on libcurl's multi interface on the owner thread's event
// loop, as the parts do, with the parts' agent and header lines. Only secure addresses are asked
// (qz::IsSecureWebUrl: https, or http to this machine); relocations are followed here, at most 5, each only
// to such an address and never from https to http (qz::JudgeRelocation); anything else ends the probe
// unasked, with Refused saying why. No answer within ProbeTimeoutMs gives status 0. Destroying the probe
// cancels it.
class THttpProbe : public QObject {
  Q_OBJECT

 public:
  explicit THttpProbe(QObject* Parent = nullptr);
  ~THttpProbe() override;

  // Longest wait for the probe's answer, relocations included.
  static inline int ProbeTimeoutMs = 30000;

  // Begins the probe of Url; once per object.
  void Start(const QString& Url);
  bool Running() const { return m_Running; }
  const TProbeAnswer& Answer() const { return m_Answer; }

 signals:
  void Answered(const phonemanager::TProbeAnswer& Answer);

 private:
  static size_t HeaderLine(char* Data, size_t Size, size_t Count, void* User);
  static size_t Body(char* Data, size_t Size, size_t Count, void* User);

  void Ask(const QByteArray& Url);
  void Ended(int Result);
  void Refuse(const QString& Why);
  // Lets the request go; the answer is then emitted (as the last thing: a receiver may destroy the probe).
  void Finish(int Status, const TDownloadFailure& Failure);

  std::unique_ptr<qz::TCurlMulti> m_Transfers;  // made by Start
  void* m_Easy = nullptr;                       // the request handle, for every relocation; owned
  qz::TAnswerHead m_Head;
  QByteArray m_Current;  // the address asked now, encoded
  QTimer m_Limit;
  int m_Relocations = 0;  // followed so far
  TProbeAnswer m_Answer;
  bool m_Running = false;
  bool m_Started = false;
};

class THttpDownload : public QObject {
 public:
  explicit THttpDownload(QObject* Owner = nullptr);
  // Frees the parts and closes the data file; writes no state file and fires nothing.
  ~THttpDownload() override;

  THttpDownload(const THttpDownload&) = delete;
  THttpDownload& operator=(const THttpDownload&) = delete;

  static constexpr int kMinParts = 1;
  static constexpr int kMaxParts = 10;
  // Documents up to this size are fetched in one part whatever PartCount says.
  static constexpr int64_t kOnePartSize = 102400;
  // What Start returns when the probe answered 200 but nothing was started: no usable length, or a data
  // file that could not be made or opened.
  static constexpr int kNotStarted = -1;
  // Bytes each part receives at most in one burst; the buffer is the part's own, reused for every request.
  static constexpr long kReceiveBufferSize = 512 * 1024;
  // Bytes gathered at most for one write to the data file.
  static constexpr int64_t kWriteBufferSize = 512 * 1024;

  // Parts of a new download, 1 to 10 (default 5); otherwise throws std::out_of_range with the message
  // "分块数量有误，正确取值范围为 1 到 10" and keeps the old value.
  int PartCount() const { return m_PartCount; }
  void SetPartCount(int Value);

  // Ticks without data after which a part's request is cut and repeated (0 counts as 1).
  uint8_t Timeout = 10;
  // Length of a tick in milliseconds: progress reports and idle checks.
  int TimerInterval = 1000;
  QString URL;  // http or https address of the document
  // The target folder, stored with a trailing "/" (an empty folder stays empty).
  QString SavePath() const { return m_SavePath; }
  void SetSavePath(const QString& Value);
  // The target file name; Start takes the probe's when empty.
  QString SaveDocName;

  TOnDownloadState OnDownloadState;
  TOnDownloadDone OnDownloadDone;

  // Starts or resumes the download of the document that Probe describes (a 200 answer of THttpProbe for
  // URL); nothing waits for the network here. Returns 200 when the parts run (the end then comes through
  // OnDownloadDone), the probe's status when it was not 200 (0: no answer), or kNotStarted. Throws
  // EHttpDownloadError "无效的保存路径 <SavePath>" (CheckSavePath), and "不合法的文件名 <SaveDocName>" for a
  // name that IsValidDocName refuses.
  int Start(const TProbeAnswer& Probe);
  // Throws EHttpDownloadError "无效的保存路径 <SavePath>" unless SavePath is an absolute folder, made when
  // missing, that no other user can change (qz::IsPrivateFolder): what lands there is installed on the
  // phone or opened, so nobody else may put or swap anything in it. The folder so judged, its links
  // resolved (qz::PrivateFolderPath), is where the files are from then on: a link on SavePath's way may be
  // another user's, who could point it elsewhere during the download.
  void CheckSavePath();
  // Ends a running download now: the run ends stopped (state file written, OnDownloadDone with false)
  // before Stop returns.
  void Stop();
  bool Running() const { return m_Running; }

  // Turns. A run whose parts all wait to be asked again (the waits of qz::TRetryWait) transfers nothing
  // meanwhile, so its owner may give its transfer turn to another download. With OnWaitToRepeat set, it
  // fires whenever no request of the run is under way and every part that is not done waits to be asked
  // again; from then on the run is held: a part whose wait is over is not asked on its own, OnRepeatDue
  // fires once, and the repeats go out when the owner calls RepeatNow. Unset, a part is asked again as soon
  // as its wait is over. The run keeps its parts, their bytes and its data file while it is held. Neither
  // handler may destroy the object.
  std::function<void(THttpDownload* Sender)> OnWaitToRepeat;
  std::function<void(THttpDownload* Sender)> OnRepeatDue;
  // Ends the hold: asks again for every part whose wait is over (for every waiting part when none is over
  // yet). Nothing for a run that is not held.
  void RepeatNow();
  bool WaitingToRepeat() const { return m_Held; }
  // Why the parts of the run were last to be asked again: the status of a 408, 429 or 5xx answer (Http), or
  // libcurl's code for a broken or idle request or an answer that ended short (Network). None before the
  // first repeat of a run.
  const TDownloadFailure& RepeatCause() const { return m_RepeatCause; }

  // In the folder that the last CheckSavePath resolved; in SavePath as written before any check.
  QString TargetFile() const { return (m_Folder.isEmpty() ? m_SavePath : m_Folder) + SaveDocName; }
  // What the data and state files add to the target's name.
  static constexpr char kDataSuffix[] = ".~vqdl";
  static constexpr char kStateSuffix[] = ".~vqdl2";
  static_assert(sizeof(kStateSuffix) - 1 <= kDocNameSuffixBytes, "a valid document name leaves room for it");
  QString DataFile() const { return TargetFile() + QLatin1String(kDataSuffix); }
  QString StateFile() const { return TargetFile() + QLatin1String(kStateSuffix); }
  int64_t FileSize() const { return m_FileSize; }
  int64_t TotalRcvd() const { return m_TotalRcvd; }
  // Why the last Start returned kNotStarted, or the last run ended without success; None after a success
  // and after a stop.
  const TDownloadFailure& Failure() const { return m_Failure; }

 private:
  friend class TPartTransfers;
  // libcurl's header and body callbacks; User is the part. They judge the answer and gather its bytes;
  // they never end a request themselves (a short return makes libcurl end it) nor call the handlers.
  static size_t PartHeaderLine(char* Data, size_t Size, size_t Count, void* User);
  static size_t PartDocData(char* Data, size_t Size, size_t Count, void* User);

  bool LoadState();
  void SaveState() const;
  TPartHttp* AddPart(int64_t StartOffset, int64_t EndOffset, int64_t RcvdSize);
  void CutParts();
  bool BeginRun(bool Resumed);
  void SendPart(TPartHttp* Part);
  void SendRequest(TPartHttp* Part, const QByteArray& Url);
  void CheckAnswer(TPartHttp* Part);
  size_t WritePartData(TPartHttp* Part, const char* Data, size_t Size);
  bool FlushWrites();
  void TurnEnded();
  void AbortRequest(TPartHttp* Part, TPartCut Why);
  void LetGo(TPartHttp* Part);
  void PartEnded(void* Easy, int Result);
  void PartRequestDone(TPartHttp* Part, TPartLink Link);
  void CheckAllDone();
  bool RestartAsOnePart();
  bool StartOver();
  // Cuts every part of the run but Found, which met another version of the document.
  void EndOtherParts(const TPartHttp* Found);
  bool BeginFresh();
  void NoteFailure(const TDownloadFailure& Failure);
  // Holds the run (OnWaitToRepeat) when no part of it is under way and at least one waits to be asked again.
  void HoldIfAllWait();
  void ReleaseParts();
  void TimerTick();
  void DoDownloadState();
  // Lets the transfer machinery and the write buffer go once a run has ended, so an idle download holds
  // no buffers; from the event loop, as a run may end inside a turn of that machinery.
  void DropTransfersLater();

  int m_PartCount = 5;
  QString m_SavePath;
  QString m_Folder;  // SavePath as CheckSavePath resolved and accepted it, with a trailing "/"; empty: not yet
  QString m_FinalUrl;  // the probe's final address, which every part asks
  std::vector<TPartHttp*> m_Parts;  // children of this object, in part order
  std::unique_ptr<TFastFileStream> m_DataStream;
  bool m_Stopping = false;
  bool m_Running = false;
  bool m_Ending = false;          // CheckAllDone is finishing the run
  bool m_RangesIgnored = false;   // a part received a 200 where it asked for a later byte
  bool m_OnePartRetry = false;    // this run already started over as one part
  bool m_Changed = false;         // a part was answered with another version than the run's
  bool m_StartedOver = false;     // this Start already started over for a changed document
  QByteArray m_Validator;         // of the document the data file holds: If-Range, and in the state file
  qz::TDocVersion m_Version;      // the same version, as answers are held against it
  qz::TDocVersion m_NewVersion;   // the version a part was answered with when m_Changed
  TDownloadFailure m_Failure;
  TDownloadFailure m_RepeatCause;
  bool m_Held = false;     // every part waits to be asked again, and none is asked until RepeatNow
  bool m_DueTold = false;  // OnRepeatDue has fired for this hold
  int64_t m_TotalRcvd = 0;
  int64_t m_LastRcvd = 0;
  int64_t m_FileSize = 0;
  int m_TickCount = 0;
  QTimer m_Timer;
  std::unique_ptr<TPartTransfers> m_Transfers;  // made by the first run
  // Bytes of one part gathered during a turn of libcurl, not yet written nor counted; empty between turns.
  std::unique_ptr<char[]> m_WriteBuffer;  // kWriteBufferSize, made by the first run
  TPartHttp* m_PendingPart = nullptr;
  int64_t m_PendingSize = 0;
};

}  // namespace phonemanager
