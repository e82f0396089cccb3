#pragma once
// One download task: a HEAD probe for size and name, then up to five ranged GET parts written at their
// offsets into "<target>.vqd"; on a stop or an incomplete end "<target>.vqd.cfg" describes each part so a
// continued task can pick the download up again; on completion the data file becomes the target.
//
// Versions: the resume file's first section also records the document's validator (its ETag, else its
// Last-Modified: qz::RangeValidator) as "Validator" when the server gave one. A continued task resumes only
// when the probe reports the recorded size and, when both are known, the recorded validator. A resume
// file without the key (older, or from a server that gives none) resumes on the size alone.
// Every part request of a run, fresh or resumed, names the version of its bytes in If-Range (the probe's
// validator, or the recorded one), and every answer is held against it: a 206 whose ETag or Last-Modified
// differs, or a 200 to If-Range that does not name the same version (a server that ignores ranges does),
// is of a document that changed meanwhile. None of its bytes are written, the other parts are cut, and
// the run starts over once, as one of the version that answer names; a document that changes again fails
// the task (vtsFailed, resume file of the last version's bytes), so a file is never stitched together
// from two versions.
//
// Repeats: a failed part is asked again without limit, after a pause of qz::TRetryWait steps of
// RetryDelayMs (1 step, doubling to 30, back to 1 once the part receives data).
//
// Threads: a task belongs to the thread that created it and everything runs there, driven by that thread's
// Qt event loop (its HTTP client's sockets and timers, the posted begin-parts event, retry and stall
// timers); the task starts no thread. Nothing blocks; Stop() ends the running requests synchronously and
// returns.
//
// Files: Start resolves SaveDir's links once and the run reaches its files through that folder only. A new
// data file is made afresh (whatever had its name goes first, a link itself and never what it points at)
// and only this user's plain file is written (qz::CreateDataFile, qz::OpenDataFile); the finished file
// never replaces one that appeared meanwhile.
//
// Memory: each part receives into buffers of its own, reused for every block, and writes each block at its
// offset in the data file as it is handed over; a slow event loop slows the transfer instead of queueing data.

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <vector>

#include "VqTypes.h"
#include "uHttpClient.h"
#include "uPartFile.h"
#include "uRetryWait.h"

namespace vq {

class TVqDownloader;

// One ranged request of a task. Owned by the task (as a QObject child); released with deleteLater so that
// no part is freed inside its own reply's signal.
class TPartHttp : public QObject {
 public:
  TPartHttp(TVqDownloader* Task, int64_t StartOffset, int64_t EndOffset, int64_t Recv);
  ~TPartHttp() override;

  int64_t StartOffset;
  int64_t EndOffset;  // inclusive
  int64_t Recv;
  bool Done = false;  // the part's request has ended for this run, complete or not

  uint64_t Length() const { return static_cast<uint64_t>(EndOffset) - static_cast<uint64_t>(StartOffset) + 1; }
  bool Complete() const { return static_cast<uint64_t>(Recv) >= Length(); }
  // First byte still missing; at most EndOffset + 1, which fits (a resume file is checked for it).
  int64_t NextByte() const { return StartOffset + Recv; }
  // "<StartOffset+Recv>-<EndOffset>", sent as "Range: bytes=...": every request, a repeated one included,
  // asks only for what is missing.
  QByteArray RangeText() const;

 private:
  friend class TVqDownloader;
  THttpRequest m_Request;      // the part's request, running or not
  int m_Status = 0;            // status of the running request's response; 0 before it
  int64_t m_RequestBegin = 0;  // first byte the running request asked for
  bool m_EndedByTask = false;  // the task cut the request: its answer is unusable or past the part's end
  qz::TRetryWait m_Wait;       // before the next repeat
  QTimer m_RetryTimer;
  QElapsedTimer m_LastActivity;
};

class TVqDownloader : public QObject {
 public:
  TVqDownloader();
  // Ends the requests without any callback reaching the task, closes the data file; stops nothing,
  // writes no resume file, renames nothing.
  ~TVqDownloader() override;

  TVqResult Start();  // VQ_OK, VQ_TASK_BUSY, VQ_TEMP_FILE_MISSING
  TVqResult Stop();   // VQ_OK, VQ_TASK_NOT_RUNNING

  // Set once after construction, before the first start. SaveDir ends with "/".
  QString Url;
  QString Referer;  // empty: no Referer header
  QString SaveDir;
  QString FileName;  // may stay empty until the probe answers
  bool Continued = false;

  TVqTaskState State = vtsIdle;
  int64_t FileSize = 0;
  int64_t Downloaded = 0;
  int32_t PartCount = 5;

  // A request (probe or part) that receives nothing for this long is cut; a part is then repeated.
  int StallTimeoutMs = 30000;
  // One step of the pause before a failed part is repeated (see Repeats above).
  int RetryDelayMs = 1000;

  static const char* const UserAgent;
  static constexpr int kMaxServerNameLength = 255;

 protected:
  void customEvent(QEvent* Event) override;

 private:
  void SetRequestHeaders(THttpRequest& Request, const QByteArray& IfRange = {}) const;
  QByteArray EncodedUrl() const;
  QString DataPath() const { return m_Folder + m_DataName; }
  QString CfgPath() const { return m_Folder + m_DataName + QStringLiteral(".cfg"); }

  bool ProbeHeaderEnd(int Status, int64_t ContentLength);
  void ProbeRequestDone();
  void BeginParts();
  bool BeginFreshParts();
  bool BeginResumedParts();
  TPartHttp* CreatePart(int64_t StartOffset, int64_t EndOffset, int64_t Recv);
  void SendPart(TPartHttp* Part);
  bool PartHeaderEnd(TPartHttp* Part, int Status);
  bool PartDocData(TPartHttp* Part, const char* Data, size_t Size);
  void PartRequestDone(TPartHttp* Part, const THttpAnswer& Answer);
  void RestartPart(TPartHttp* Part);
  // Whether Part's answer is of another version than the run's; notes the version the server now serves.
  bool AnswerChanged(TPartHttp* Part, int Status);
  bool WriteAt(int64_t Offset, const char* Data, size_t Size);
  void CheckParts();
  void ReleaseParts();
  TVqResult SaveState();
  TVqResult LoadState();
  void Watchdog();

  friend class TPartHttp;
  std::unique_ptr<THttpClient> m_Http;  // outlives the probe and every part
  std::unique_ptr<THttpRequest> m_Probe;
  std::vector<TPartHttp*> m_Parts;  // children of this task
  std::vector<QPointer<TPartHttp>> m_Released;  // parts of ended runs awaiting their deferred deletion
  std::unique_ptr<QFile> m_DataStream;
  qz::TWriteBehind m_WriteBehind;  // of m_DataStream
  QString m_DataName;
  QString m_Folder;  // SaveDir with its links resolved by Start; every file of the run is reached through it
  bool m_StopRequested = false;
  bool m_BeginPartsPosted = false;
  bool m_ProbeGaveSize = false;  // the running probe answered 200 with a Content-Length
  // Size the resume file describes, 0 when it was refused or empty; a probe reporting another size starts
  // over.
  int64_t m_ResumeSize = 0;
  QByteArray m_ResumeValidator;  // recorded in the resume file; empty: none (an older file)
  qz::TDocVersion m_Served;      // the version the server serves now: the probe's, or a changed answer's
  QByteArray m_RunValidator;     // of the version the data file holds: If-Range, and in the resume file
  qz::TDocVersion m_RunVersion;  // the same version, as answers are held against it
  bool m_Changed = false;        // a part was answered with another version than the run's
  bool m_StartedOver = false;    // this start already started over for a changed document
  QElapsedTimer m_ProbeActivity;
  QTimer m_WatchdogTimer;
};

// The begin-parts message that a probe with a size posts to its task.
inline constexpr QEvent::Type WM_BEGIN_PARTS = static_cast<QEvent::Type>(QEvent::User + 1024);

// Characters that a save folder must not hold (a file name's are qz::IsBadFileNameChar).
bool IsBadPathChar(char16_t C);
bool HasBadPathChar(const QString& Path);

// "drv.zip" -> "drv(1).zip", ...: the first of FileName and its numbered forms that does not exist in dir.
QString UniqueFileName(const QString& Dir, const QString& FileName);

}  // namespace vq
