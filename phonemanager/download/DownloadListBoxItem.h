#pragma once
// The rows of the download window, without their faces: a row that downloads (TDownloadLstbxItem, owning
// a THttpDownload) and the rows of finished apps, ring tones and pictures. Every row can carry its file to
// the phone: an app through PackSmith's InstallApk on a worker thread, a ring tone or picture through an
// asynchronous TAdbRelay Push into the companion app's folder.
//
// The download window owns the rows and gives a row a face while the row lies in view: it implements
// IDownloadItemView for the row's style parts and sets View (and clears it when the face goes); it sets
// the events (OnDownloadDone, OnDelete, OnInstallDone, OnPushDone) and calls BtnStartClick, BtnPauseClick
// and BtnDelClick from the row's buttons. A row without a View keeps its values and shows nothing.
//
// Threads: every method is for the main thread. The two workers (the install and the adb binding's push)
// touch no row: their results come back through qz::HandOver and are dropped when the row is gone by then.
// Events fire on the main thread. The window may destroy a row only after the event that it is handling
// has returned (deleteLater).

#include "HttpDownload.h"
#include "uTransferSlots.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace phonemanager {

// The row states; the values are stored as they are.
enum TDownloadItemState : uint8_t {
  dsConnecting = 0,
  dsDownloading = 1,
  dsPausing = 2,
  dsPaused = 3,
  dsFailed = 4,
  dsCompleted = 5,
  dsInstalling = 6,
  dsInstallFailed = 7,
  dsWaiting = 8,         // waits in line for a turn to transfer ("等待下载")
  dsWaitingToRetry = 9,  // every part waits to be asked again, the turn given back ("等待重试")
};

// How a download row looks in a state: the name of the state image (a bitmap of the row's style) and which
// of its three buttons show.
struct TDownloadItemLook {
  QString StateImage;  // "SB_Connecting", "SB_Download", "SB_Paused", "SB_Failed", "SB_Success"
  bool StartVisible = false;
  bool PauseVisible = false;
  bool DelVisible = false;
};
TDownloadItemLook DownloadItemLook(TDownloadItemState State);

// A percentage as "##0.#%": at most one decimal, no trailing zero, the locale's decimal separator
// ("45.7%", "100%").
QString FormatPercent(double Percent);

// The face of a row, implemented by the download window. Main thread only.
class IDownloadItemView {
 public:
  virtual ~IDownloadItemView() = default;
  // The text of a style part: "ResName", "StatusText", "SizeText", and on download rows "SpeedText" and
  // "PercentText".
  virtual void SetPartText(const QString& Part, const QString& Text) = 0;
  // The style part "Progress" of a download row: a percentage, 0 to 100.
  virtual void SetProgressValue(double Percent) = 0;
  // A download row's state image and buttons.
  virtual void SetLook(const TDownloadItemLook& Look) = 0;
  // The row's image loaded from an image file that exists (picture rows).
  virtual void SetIconFile(const QString& FileName) = 0;
  // The tooltip of a download row: why it failed, or empty.
  virtual void SetStatusTip(const QString& Tip) = 0;
};

class TDownloadLstbxItemBase : public QObject {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TDownloadLstbxItemBase* Sender)>;
  // Code: the InstallApk result, 0 for success.
  using TInstallDoneEvent = std::function<void(TDownloadLstbxItemBase* Sender, int32_t Code)>;

  TDownloadLstbxItemBase() = default;
  ~TDownloadLstbxItemBase() override = default;

  uint8_t Kind = 0;  // of the row's link: 0 general file, 1 app, 2 ring tone, 3 picture
  QString ResId;
  QString ResName;
  QString QzUrl;     // the whole "Qzdl://" link the row was made from
  int64_t FileSize = 0;
  QString FilePath;  // full path of the file (rows of finished files)
  QString Status;
  TDownloadItemState State = dsConnecting;
  int32_t RingFlags = 0;  // bit 0 call, bit 1 message, bit 2 alarm

  TNotifyEvent OnPushDone;         // the push of a ring tone or picture has ended
  TInstallDoneEvent OnInstallDone;  // the install of an app has ended
  IDownloadItemView* View = nullptr;  // not owned; the window clears it before the face goes

  // The install's end, on the main thread: a nonzero code makes the state dsInstallFailed; then
  // OnInstallDone fires. The status text is the window's business.
  virtual void DoInstallComplete(int32_t Code);
  virtual void SetFilePath(const QString& Value);
  virtual QString GetFilePath() const;
  virtual void SetState(TDownloadItemState Value);
  // The push's end, on the main thread: status "上传完成", then OnPushDone. The code is not looked at: the
  // companion app's answer to the window's request reports a file that did not arrive.
  virtual void DoPushComplete(int32_t ErrCode);
  // Shows every stored value again; the window calls it each time it has given the row its face.
  virtual void Refresh();

  void SetResName(const QString& Value);
  void SetStatus(const QString& Value);
  void SetFileSize(int64_t Value);

  // Hands the row's file to the phone. Without the phone link: status "设备未连接", state dsInstallFailed,
  // no event. An app: "正在安装", dsInstalling, InstallApk on a worker thread with the SD-card choice of the
  // settings, then DoInstallComplete. A ring tone or picture: "正在上传", dsInstalling, a push into
  // "sdcard/6183Helper/Ringtone/" or ".../Picture/", then DoPushComplete. A general file: nothing.
  void Install();
};

class TDownloadLstbxItem : public TDownloadLstbxItemBase {
  Q_OBJECT

 public:
  using TDownloadDoneEvent = std::function<void(TDownloadLstbxItem* Sender, bool Success)>;

  TDownloadLstbxItem();
  ~TDownloadLstbxItem() override;

  THttpDownload* Download;  // owned (a child of the row)
  QString Url;              // HTTP address of the document
  float Percent = 0;        // 0 to 100
  int64_t Speed = 0;        // bytes of the last tick
  bool Pausing = false;
  QString StatusTip;        // why the row failed or waits to retry (FailureTip), shown as its tooltip; empty in
                            // other states

  // Where the row waits for its turn to transfer; none: it starts at once. Not owned.
  QPointer<TTransferSlots> Slots;

  TNotifyEvent OnDelete;                // the delete button has stopped the row and removed its files
  TDownloadDoneEvent OnDownloadDone;    // a download ended, other than by Pause
  // The row's probe has ended: it failed (the row shows why), it was dropped (StopAndWait), or it answered
  // with a document and the row now waits for its file name (WaitingForName) until TakeName gives it one.
  // Unset: the row takes the server's name (cleaned) at once. Naming is left to the owner so that rows of
  // one name are named in the order they asked, not in the order their probes answer.
  TNotifyEvent OnProbeEnded;

  // SavePath followed by SaveDocName of Download.
  QString GetFilePath() const override;
  // Stores the state and shows its look; any state but dsFailed and dsWaitingToRetry clears StatusTip.
  void SetState(TDownloadItemState Value) override;
  void Refresh() override;

  void SetSpeed(int64_t Value);
  void SetStatusTip(const QString& Value);
  // Stores Percent clamped to 0..100 and shows the stored value.
  void SetProgress(float Value);
  void SetSavePath(const QString& Value);
  void SetFileName(const QString& Value);

  // At 100 percent with the file present: an app, ring tone or picture hides the start and delete buttons
  // and installs; a general file is never delivered, so it stays "下载完成" (dsCompleted) with its buttons,
  // or shows "设备未连接" (dsInstallFailed) while the phone link is down. Otherwise
  // a save folder that nobody else must be able to change, and an address that is secure (https, or http
  // to this machine), else the row fails at once ("无效的保存路径 ..." or "下载失败", the reason in StatusTip)
  // before anything is asked; then the row waits in line for a slot (Slots), "等待下载" (dsWaiting, which
  // can be paused and deleted), and Begins; without Slots it Begins at once.
  //
  // While its download runs, a row whose parts all wait to be asked again gives its slot back and shows
  // "等待重试" (dsWaitingToRetry, the reason in StatusTip); once a repeat is due it asks for a slot again
  // and waits in line like any row, and its turn sends the repeats ("正在下载").
  void Start();
  // The row's turn: "正在连接" and the probe, answered through a signal (nothing waits). A failed probe ends
  // the row with "下载失败 %d" with the probe's status (200 when the size is 0 or unknown) or "下载失败" for a
  // relocation refused, the reason in StatusTip; an answer with a document makes the row wait for its file
  // name (OnProbeEnded, TakeName). For a download that waits to repeat, the turn sends the repeats.
  void Begin();
  bool Probing() const { return m_Probe != nullptr; }
  // The probe answered with a document; the row, still "正在连接", waits for TakeName.
  bool WaitingForName() const { return m_Answer.has_value(); }
  // The server's name for the document, cleaned with CleanDocName; empty unless WaitingForName.
  QString WantedName() const;
  // A waiting row's file name (a valid name; for a name that is not, Start's error shows), and its download
  // starts: "正在下载" when it runs, else "下载失败 %d" with Start's result or the message of the error Start
  // raised, with dsFailed and the reason in StatusTip. Nothing for a row that does not wait.
  void TakeName(const QString& FileName);
  // In dsDownloading and dsWaitingToRetry: "正在暂停", dsPausing, then the download stops; the row ends
  // "已暂停", dsPaused, and OnDownloadDone does not fire. In dsWaiting the row leaves the line and shows
  // "已暂停". In any other state nothing happens.
  void Pause();
  // Stops the download whatever the state (a probe under way or the wait for a name is dropped, a place in
  // line given up); a running one ends (and reports) before this returns.
  void StopAndWait();

  void BtnStartClick() { Start(); }
  void BtnPauseClick() { Pause(); }
  // StopAndWait, removes the data and state files (the target stays), then OnDelete.
  void BtnDelClick();

 private:
  void ProbeAnswered(const TProbeAnswer& Answer);
  void Fail(const QString& Status, const TDownloadFailure& Why);
  // The row's transfer has ended: its slot goes to the next row.
  void ReleaseSlot();
  void HttpDownloadState(int64_t FileSize, int64_t TotalRcvd, int64_t Speed, float Percent);
  void HttpDownloadDone(THttpDownload* Sender, bool Success);
  // The download's parts all wait to be asked again: the slot goes to the next row.
  void HttpDownloadWaits();
  // A repeat is due: the row asks for a slot again.
  void HttpRepeatDue();

  THttpProbe* m_Probe = nullptr;  // a child while the probe runs
  std::optional<TProbeAnswer> m_Answer;  // while the row waits for its file name
};

// A row of a finished file.
class TDownloadedLstbxItem : public TDownloadLstbxItemBase {
  Q_OBJECT
};

class TDownloadedLstbxItemApp : public TDownloadedLstbxItem {
  Q_OBJECT

 public:
  QString IconFile;  // file name of the app's icon in TShellFolders::IconPath()
  QString Version;

  // Stores the version; the status becomes the version when the row's file exists, else "文件不存在".
  void SetVersion(const QString& Value);
};

class TDownloadedLstbxItemRing : public TDownloadedLstbxItem {
  Q_OBJECT
};

class TDownloadedLstbxItemPic : public TDownloadedLstbxItem {
  Q_OBJECT

 public:
  // Also shows the picture as the row's image when the file exists.
  void SetFilePath(const QString& Value) override;
};

}  // namespace phonemanager
