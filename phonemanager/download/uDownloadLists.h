#pragma once
// The download window's four lists without the window: the rows of running downloads and of the
// downloaded apps, ring tones and pictures, what the store pages ask of them, the delivery of a finished
// file to the phone (install, or push and set request), the move of a delivered row to the list of its kind,
// the popup menu's and the double-click's actions, and the keeping of the lists in "DownloadList.xml".
//
// The lists own their rows. The window learns of each row through IDownloadWindow (RowAdded), gives it a
// face while it is in view (Refresh shows the row's values on a new face) and forgets it (RowRemoved)
// before the row goes. A row that
// leaves a list is taken out at once and destroyed later from the event loop (deleteLater), never inside
// one of its own handlers; its events are cut when it leaves, so a late install, push or set answer
// reaches nothing.
//
// Main thread only, except InstallDone.

#include "DownloadListBoxItem.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace phonemanager {

// The four lists, in the order of the window's tabs; the values are the tabs' Tags.
enum TDownloadList : int {
  dlDownload = 0,
  dlApp = 1,
  dlRing = 2,
  dlPic = 3,
};

// The face of the lists. Main thread only.
class IDownloadWindow {
 public:
  // Row has joined List as its last row, with its values set: show it (through Row->View while it has a
  // face).
  virtual void RowAdded(TDownloadList List, TDownloadLstbxItemBase* Row) = 0;
  // Row is leaving its list: clear Row->View; the face may go later (it may be the sender of the click
  // being handled).
  virtual void RowRemoved(TDownloadLstbxItemBase* Row) = 0;
  // The tab captions changed (after every addition or removal of rows), in tab order.
  virtual void ShowCaptions(const std::array<QString, 4>& Captions) = 0;

 protected:
  ~IDownloadWindow() = default;
};

// What the lists ask of the desktop and the phone link. The window fills them with the real desktop's
// forms; tests record them.
struct TDownloadActions {
  // "浏览": show the file in the desktop's file manager.
  std::function<void(const QString& File)> ShowInFolder;
  // "下载位置": open the folder.
  std::function<void(const QString& Folder)> OpenFolder;
  // A downloaded picture's double-click: open it with the desktop's viewer. Only a file whose name tells
  // the picture type its bytes have gets here (OpensAs).
  std::function<void(const QString& File)> OpenFile;
  // A downloaded app's double-click: start the outside installer with an argument vector.
  std::function<void(const QString& Program, const QStringList& Arguments)> StartProgram;
  // A downloaded ring tone's double-click: the preview player plays it; the same check for sound.
  std::function<void(const QString& File)> PlayFile;
  // Sends one frame on the phone link; throws when it cannot (no link).
  std::function<void(uint8_t Action, const QList<QByteArray>& XmlStreams)> SendToPhone;
};

// The pending set requests: request id -> row. Ids run 1, 2, ... up to the largest Int32, then 1 again;
// 0 is never handed out. The rows are not owned.
class TSetRequests {
 public:
  explicit TSetRequests(int32_t FirstId = 1) : m_NextId(FirstId > 0 ? FirstId : 1) {}
  // A new id for Row.
  int32_t Add(TDownloadLstbxItemBase* Row);
  // The row of Id, removed from the table; null for an unknown id (0 included) or a row already gone.
  TDownloadLstbxItemBase* Take(int32_t Id);
  // Removes every entry of Row.
  void Drop(const TDownloadLstbxItemBase* Row);
  // Removes and returns every row still waiting, in id order, each once.
  QList<TDownloadLstbxItemBase*> TakeAll();
  int Count() const { return static_cast<int>(m_Rows.size()); }

 private:
  int32_t m_NextId;
  QMap<int32_t, QPointer<TDownloadLstbxItemBase>> m_Rows;
};

// Which entries of the downloaded lists' popup menu show: install for apps, the ring-tone submenu for
// ring tones, the wallpaper entry for pictures; reload, view and delete always. Every entry is enabled only
// when the menu was opened on a row.
struct TPopupLook {
  bool Enabled = false;
  bool InstallVisible = false;
  bool SetRingVisible = false;
  bool SetWallpaperVisible = false;
};
TPopupLook PopupLook(TDownloadList List, bool OnRow);

// The tab caption of a list with Count rows: "下载" or "下载（3）" (full-width parentheses).
QString ListCaption(TDownloadList List, int Count);

// The place of a delivered file on the phone, below the storage root: the companion app's ring-tone or
// picture folder without "sdcard/", then the file's name ("6183Helper/Ringtone/a.mp3").
QString PhoneFilePath(uint8_t Kind, const QString& PcFile);

// The icon of a downloaded apk: the entry IconName of the archive, read only when its name stays inside a
// folder (no "..", no absolute or drive path; "\" counts as "/") and it holds at most kMaxIconBytes, is
// written to IconFolder as the package name (cleaned) with the entry's extension. Returns that file name,
// or empty when there is no icon (nothing is written then).
inline constexpr qint64 kMaxIconBytes = 4 * 1024 * 1024;
QString SaveApkIcon(const QString& ApkFile, const QString& IconName, const QString& PackageName,
                    const QString& IconFolder);

class TDownloadLists : public QObject {
  Q_OBJECT

 public:
  TDownloadLists(IDownloadWindow& Window, TDownloadActions Actions);
  // Destroys every row at once (no pause, no save: Shutdown does that).
  ~TDownloadLists() override;

  // Rows of a list, in list order.
  const QList<TDownloadLstbxItemBase*>& Rows(TDownloadList List) const { return m_Lists[List]; }
  // The list a row is in; -1 when it is in none.
  int ListOf(const TDownloadLstbxItemBase* Row) const;
  // Whether Row is in the download list; one look-up however long the list is.
  bool InDownloadList(const TDownloadLstbxItemBase* Row) const;
  // The number of rows of the download list, whatever their state.
  int DownloadingCount() const { return static_cast<int>(m_Lists[dlDownload].size()); }

  // ---- the store pages' requests
  // A download row for the link, started at once: it waits for its turn (at most Slots().Max() rows
  // transfer at once) and probes from the event loop, so nothing here waits for the network. Null when
  // the link does not parse or is already in the download list (letter case ignored).
  TDownloadLstbxItem* NewDownload(const QString& QzUrl);
  // NewDownload, then the new row keeps Flags (sign-extended) for setting it on the phone.
  TDownloadLstbxItem* SetRing(const QString& QzUrl, int8_t Flags);
  TDownloadLstbxItem* SetWallpaper(const QString& QzUrl) { return NewDownload(QzUrl); }
  // 0 unknown, 1 downloading, 2 downloaded (a finished row still in the download list, or an app row).
  int8_t GetResState(const QString& ResId) const;
  // The ResIds of the app rows of the download list, then of the app list, joined by ",".
  QString GetAllAppId() const;

  // ---- deliveries
  // A row's OnDownloadDone: a successful download goes to the phone. A ring tone or picture whose bytes are
  // a sound or a picture of another type than its name tells first takes the name its bytes give
  // ("wall.desktop" holding a GIF: "wall.gif", numbered when taken), never replacing a file.
  void DownloadDone(TDownloadLstbxItem* Row, bool Success);
  // A row's OnInstallDone (Code 0: delivered). From another thread it is handed to the main thread.
  void InstallDone(TDownloadLstbxItemBase* Row, int32_t Code);
  // A row's OnPushDone: a ring tone or picture on the phone is to be set.
  void PushDone(TDownloadLstbxItemBase* Row);
  void SendRingInfo(TDownloadLstbxItemBase* Row);
  void SendWallpaper(TDownloadLstbxItemBase* Row);
  // The phone's answers, found by request id (FileExist "1": set).
  void SetRingDone(int32_t RequestId, const QString& FileExist);
  void SetWallpaperDone(int32_t RequestId, const QString& FileExist) { SetRingDone(RequestId, FileExist); }
  // The phone link closed: no request still waiting can be answered; their rows show "设置失败".
  void PhoneLinkClosed();
  const TSetRequests& Requests() const { return m_Requests; }

  // ---- the popup menu of the downloaded lists, the double-click and "下载位置"; a null row does nothing
  void MenuInstall(TDownloadLstbxItemBase* Row);
  // Flags: 1 call, 2 message, 4 alarm.
  void MenuSetRing(TDownloadLstbxItemBase* Row, int32_t Flags);
  void MenuSetWallpaper(TDownloadLstbxItemBase* Row);
  void MenuReload(TDownloadLstbxItemBase* Row);
  void MenuView(TDownloadLstbxItemBase* Row);
  void MenuDelete(TDownloadLstbxItemBase* Row);
  void DoubleClick(TDownloadLstbxItemBase* Row);
  void OpenDownloadFolder();

  // ---- keeping the lists
  // Fills the lists from FileName (through AppDLList); rows of the download list are not started. A row
  // stays where it lies, whatever the download folder is now (a paused download resumes there, a
  // downloaded file is not moved), but the file is not trusted for paths: a row whose folder (download
  // rows, whose file must be a plain valid name) or file (downloaded rows) does not lie, links resolved, in
  // a private folder of this user (qz::IsPrivateFolder) is dropped with a warning; so is one of an app, ring
  // tone or picture whose folder is not named "App", "Ring" or "Picture". A download row whose folder is
  // gone (its data with it) starts over in the folder of its kind. Download rows that share a file keep it
  // for the first; the others are numbered.
  void LoadList(const QString& FileName);
  // Writes the lists to the file LoadList read; every failure is swallowed.
  void SaveList();
  // At the end of the program: pauses every downloading row, then SaveList.
  void Shutdown();

  // Where the outside installer lies; empty: beside the program ("QzInstaller").
  QString InstallerProgram;

  const TTransferSlots& Slots() const { return m_Slots; }

 private:
  TDownloadLstbxItem* CreateDownloadItem(const QString& QzUrl);
  TDownloadedLstbxItem* CreateDownloadedItem(const QString& QzUrl);
  void MoveToDownloaded(TDownloadLstbxItem* Row);
  void DownloadItemDelete(TDownloadLstbxItemBase* Row);
  void Append(TDownloadList List, TDownloadLstbxItemBase* Row);
  // Takes Row out of its list, drops its requests and face, and destroys it from the event loop.
  void RemoveRow(TDownloadLstbxItemBase* Row);
  void UpdateCaptions();
  // The file name for a row's download of a document called Name (clean): the row's own name when it is one
  // of Name's numbered forms, no other row holds it and no finished file lies under it; else the first
  // numbered form that no row holds and whose file, data file and state file are all absent from the disk.
  QString ChooseFileName(TDownloadLstbxItem* Row, const QString& Name) const;
  // Names the rows whose probes have answered, in the order they asked: a row whose name is not settled yet
  // waits while a row that asked before it, in the same folder and still without a name, waits for its
  // probe's answer or its own name; so the first asked gets the plain name whichever probe answers first.
  // A row that keeps its own name never waits.
  void NameWaitingRows();
  // The files of every row but Except: each row's path with its data and state file names.
  QSet<QString> TakenPaths(const TDownloadLstbxItemBase* Except) const;
  // A finished ring tone or picture whose name tells another type than its bytes takes their name.
  void NameAfterContent(TDownloadLstbxItem* Row);
  void SendSetRequest(TDownloadLstbxItemBase* Row, uint8_t Action);

  IDownloadWindow& m_Window;
  TDownloadActions m_Actions;
  std::array<QList<TDownloadLstbxItemBase*>, 4> m_Lists;  // owned
  TSetRequests m_Requests;
  TTransferSlots m_Slots;
  // The links of the download list, case folded: a page may ask for thousands, each looked for once.
  QMultiHash<QString, TDownloadLstbxItemBase*> m_DownloadLinks;
  QList<QPointer<TDownloadLstbxItemBase>> m_Leaving;  // rows taken out, waiting for deleteLater
  bool m_Loaded = false;  // SaveList writes only what LoadList could read
  bool m_Naming = false;     // NameWaitingRows is running
  bool m_NameAgain = false;  // ... and was asked again meanwhile
};

}  // namespace phonemanager
