#include "uDownloadLists.h"

#include "AppDLConfig.h"
#include "CommonRoutines.h"
#include "PackSmith.h"
#include "ShellFolders.h"
#include "TextUtils.h"
#include "phonelink/uPhoneFrames.h"
#include "phonelink/uPhonePayloads.h"
#include "uAdbRelay.h"
#include "uConfig.h"
#include "uFileTypes.h"
#include "uMainThread.h"
#include "uPrivateFolder.h"
#include "uQzUrl.h"
#include "uSiblingFiles.h"
#include "uWholeFile.h"
#include "uZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QImageReader>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <exception>
#include <limits>

#include <sys/stat.h>

using qz::TZipArchive;

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcLists, "qz.phonemanager.download.lists")

const char* const kListNames[] = {"下载", "应用", "铃声", "壁纸"};

QString RecordText(const char16_t* Text, size_t Capacity) {
  size_t Length = 0;
  while (Length < Capacity && Text[Length] != 0) ++Length;
  return QString::fromUtf16(Text, static_cast<qsizetype>(Length));
}

// The folder a new download of Kind is saved in; empty for a kind without one (its start then fails).
QString SaveFolder(uint8_t Kind) {
  switch (Kind) {
    case 0: return Config().DownloadPath();
    case 1: return Config().AppDownloadPath();
    case 2: return Config().RingDownloadPath();
    case 3: return Config().PictureDownloadPath();
    default: return {};
  }
}

// An icon name read back from the list file names a file of the icon folder, nothing else.
QString PlainIconName(const QString& Name) { return IsValidDocName(Name) ? Name : QString(); }

const QLatin1String kDataSuffix(THttpDownload::kDataSuffix);
const QLatin1String kStateSuffix(THttpDownload::kStateSuffix);

// A row holds its target and, while it downloads, the data and state files beside it: a name is taken when
// it is one of them, or when its own data or state file would be.
void Claim(QSet<QString>& Taken, const QString& Path) {
  Taken.insert(Path);
  Taken.insert(Path + kDataSuffix);
  Taken.insert(Path + kStateSuffix);
}

bool IsTaken(const QSet<QString>& Taken, const QString& Path) {
  return Taken.contains(Path) || Taken.contains(Path + kDataSuffix) || Taken.contains(Path + kStateSuffix);
}

// Whether anything is at Path, a link that leads nowhere included (writing through it would create its
// target). A folder that cannot be looked into counts as empty: nothing can be written there either.
bool PathTaken(const QString& Path) {
  struct stat info;
  return ::lstat(QFile::encodeName(Path).constData(), &info) == 0;
}

bool OnDisk(const QString& Path) {
  return PathTaken(Path) || PathTaken(Path + kDataSuffix) || PathTaken(Path + kStateSuffix);
}

// The first numbered form of Name, from Next on, that no row holds and that has no file on disk (a file no
// row holds is somebody's: never written over, nor resumed into). Next becomes the number after it, so
// that naming many rows alike costs one step each.
QString FreeName(const QString& Folder, const QString& Name, const QSet<QString>& Taken, int& Next) {
  for (; Next < std::numeric_limits<int>::max(); ++Next) {
    const QString candidate = NumberedDocName(Name, Next);
    if (!IsTaken(Taken, Folder + candidate) && !OnDisk(Folder + candidate)) {
      ++Next;
      return candidate;
    }
  }
  return NumberedDocName(Name, Next);
}

// Whether Own is Name or one of its numbered forms ("a (3).apk" of "a.apk").
bool IsNumberedForm(const QString& Own, const QString& Name) {
  if (Own == Name) return true;
  static const QRegularExpression number(QStringLiteral(" \\((\\d{1,10})\\)"));
  for (QRegularExpressionMatchIterator it = number.globalMatch(Own); it.hasNext();) {
    bool ok = false;
    const int n = it.next().captured(1).toInt(&ok);
    if (ok && n >= 2 && NumberedDocName(Name, n) == Own) return true;
  }
  return false;
}

// Whether Row keeps its own name for a document called Name: it is one of Name's numbered forms that no other
// row holds (Taken), so its resume data lies under it; a finished file under it is not written over.
bool KeepsOwnName(const TDownloadLstbxItem* Row, const QString& Name, const QSet<QString>& Taken) {
  const QString folder = Row->Download->SavePath();
  const QString own = Row->Download->SaveDocName;
  return !own.isEmpty() && IsNumberedForm(own, Name) && !IsTaken(Taken, folder + own) && !PathTaken(folder + own);
}

// Where a row's path leads, links resolved; empty when nothing is there.
QString RealPath(const QString& Path) { return QFileInfo(Path).canonicalFilePath(); }

// The name of the folder that rows of each kind lie in below a download folder; kind 0 lies in the download
// folder itself, whatever its name.
const char* const kKindFolderNames[] = {nullptr, "App", "Ring", "Picture"};

// Where the list file puts rows of one kind: the folder of that kind now, and the folders that rows found
// in the file lie in.
class TKindFolder {
 public:
  explicit TKindFolder(uint8_t Kind) : m_Kind(Kind), m_Current(SaveFolder(Kind)), m_RealCurrent(RealPath(m_Current)) {}

  const QString& Current() const { return m_Current; }

  // The folder a row found in Folder stays in, with a trailing "/": the folder of its kind by the name it
  // goes by now when Folder is that folder, links resolved; else Folder resolved, when that is a private
  // folder of this user and, for an app, ring tone or picture, is named after its kind. Empty otherwise.
  QString Keep(const QString& Folder) const {
    if (!QDir::isAbsolutePath(Folder)) return {};
    const QString real = RealPath(Folder);
    if (real.isEmpty()) return {};
    if (real == m_RealCurrent) return m_Current;
    const char* name = kKindFolderNames[m_Kind];
    if (name && QFileInfo(real).fileName() != QLatin1String(name)) return {};
    // Many rows share a few folders; each is judged once.
    auto judged = m_Private.find(real);
    if (judged == m_Private.end()) judged = m_Private.insert(real, qz::IsPrivateFolder(real));
    if (!judged.value()) return {};
    return real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/');
  }

 private:
  uint8_t m_Kind;
  QString m_Current;
  QString m_RealCurrent;
  mutable QHash<QString, bool> m_Private;
};

}  // namespace

// ---- TSetRequests

int32_t TSetRequests::Add(TDownloadLstbxItemBase* Row) {
  const int32_t id = m_NextId;
  m_NextId = m_NextId == std::numeric_limits<int32_t>::max() ? 1 : m_NextId + 1;
  m_Rows.insert(id, Row);
  return id;
}

TDownloadLstbxItemBase* TSetRequests::Take(int32_t Id) {
  const auto it = m_Rows.find(Id);
  if (it == m_Rows.end()) return nullptr;
  TDownloadLstbxItemBase* row = it.value();
  m_Rows.erase(it);
  return row;
}

void TSetRequests::Drop(const TDownloadLstbxItemBase* Row) {
  for (auto it = m_Rows.begin(); it != m_Rows.end();) {
    if (it.value() == Row || it.value().isNull()) {
      it = m_Rows.erase(it);
    } else {
      ++it;
    }
  }
}

QList<TDownloadLstbxItemBase*> TSetRequests::TakeAll() {
  QList<TDownloadLstbxItemBase*> rows;
  for (const QPointer<TDownloadLstbxItemBase>& row : std::as_const(m_Rows))
    if (row && !rows.contains(row.data())) rows.append(row.data());
  m_Rows.clear();
  return rows;
}

// ---- free functions

TPopupLook PopupLook(TDownloadList List, bool OnRow) {
  TPopupLook look;
  if (List == dlDownload) return look;  // the download list has no popup menu
  look.Enabled = OnRow;
  look.InstallVisible = List == dlApp;
  look.SetRingVisible = List == dlRing;
  look.SetWallpaperVisible = List == dlPic;
  return look;
}

QString ListCaption(TDownloadList List, int Count) {
  const QString name = QString::fromUtf8(kListNames[List]);
  return Count > 0 ? name + QStringLiteral("（%1）").arg(Count) : name;
}

QString PhoneFilePath(uint8_t Kind, const QString& PcFile) {
  QString folder = Kind == 2 ? qz::TShellFolders::PhoneRingtonePath() : qz::TShellFolders::PhonePicturePath();
  folder.remove(QStringLiteral("sdcard/"));
  return folder + QFileInfo(PcFile).fileName();
}

QString SaveApkIcon(const QString& ApkFile, const QString& IconName, const QString& PackageName,
                    const QString& IconFolder) {
  if (IconName.isEmpty() || PackageName.isEmpty()) return {};
  QString entry = IconName;
  entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const bool drive = entry.size() >= 2 && entry[1] == QLatin1Char(':');
  if (entry.startsWith(QLatin1Char('/')) || drive || entry.split(QLatin1Char('/')).contains(QStringLiteral("..")))
    return {};
  TZipArchive zip;
  if (!zip.Open(ApkFile.toStdString())) return {};
  const auto index = zip.Find(IconName.toStdString());
  if (!index) return {};
  const auto size = zip.Size(*index);
  if (!size || *size == 0 || *size > static_cast<uint64_t>(kMaxIconBytes)) return {};
  QByteArray bytes(static_cast<qsizetype>(*size), Qt::Uninitialized);
  if (!zip.Read(*index, bytes.data(), *size)) return {};
  const QString suffix = QFileInfo(entry).suffix();
  const QString iconFile = CleanDocName(PackageName + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
  std::string error;
  if (!qz::WriteFileAtomically(QFile::encodeName(qz::EnsureFolder(IconFolder) + iconFile).toStdString(),
                               bytes.toStdString(), &error)) {
    qCWarning(lcLists) << "icon of" << ApkFile << "not saved:" << QString::fromStdString(error);
    return {};
  }
  return iconFile;
}

// ---- TDownloadLists

TDownloadLists::TDownloadLists(IDownloadWindow& Window, TDownloadActions Actions)
    : m_Window(Window), m_Actions(std::move(Actions)) {}

TDownloadLists::~TDownloadLists() {
  for (auto& list : m_Lists) {
    qDeleteAll(list);
    list.clear();
  }
  // Rows that left a list wait for the event loop; there may be none after this.
  for (const QPointer<TDownloadLstbxItemBase>& row : std::as_const(m_Leaving)) delete row.data();
}

int TDownloadLists::ListOf(const TDownloadLstbxItemBase* Row) const {
  if (!Row) return -1;
  for (int i = 0; i < 4; ++i)
    if (m_Lists[i].contains(Row)) return i;
  return -1;
}

bool TDownloadLists::InDownloadList(const TDownloadLstbxItemBase* Row) const {
  return m_DownloadLinks.contains(Row->QzUrl.toCaseFolded(), const_cast<TDownloadLstbxItemBase*>(Row));
}

// ---- rows

TDownloadLstbxItem* TDownloadLists::CreateDownloadItem(const QString& QzUrl) {
  TQzUrlInfo info;
  if (!TQzUrl::Parse(QzUrl, info)) return nullptr;
  auto* row = new TDownloadLstbxItem;
  row->OnDownloadDone = [this](TDownloadLstbxItem* Sender, bool Success) { DownloadDone(Sender, Success); };
  row->OnPushDone = [this](TDownloadLstbxItemBase* Sender) { PushDone(Sender); };
  row->OnInstallDone = [this](TDownloadLstbxItemBase* Sender, int32_t Code) { InstallDone(Sender, Code); };
  row->OnDelete = [this](TDownloadLstbxItemBase* Sender) { DownloadItemDelete(Sender); };
  row->OnProbeEnded = [this](TDownloadLstbxItemBase*) { NameWaitingRows(); };
  row->Slots = &m_Slots;
  row->QzUrl = QzUrl;
  row->Kind = info.Kind;
  row->ResId = info.ResId;
  row->SetResName(info.ResName);
  row->Url = info.Url;
  return row;
}

TDownloadedLstbxItem* TDownloadLists::CreateDownloadedItem(const QString& QzUrl) {
  TQzUrlInfo info;
  if (!TQzUrl::Parse(QzUrl, info)) return nullptr;
  TDownloadedLstbxItem* row = nullptr;
  switch (info.Kind) {
    case 1: row = new TDownloadedLstbxItemApp; break;
    case 2: row = new TDownloadedLstbxItemRing; break;
    case 3: row = new TDownloadedLstbxItemPic; break;
    default: return nullptr;
  }
  row->OnPushDone = [this](TDownloadLstbxItemBase* Sender) { PushDone(Sender); };
  row->OnInstallDone = [this](TDownloadLstbxItemBase* Sender, int32_t Code) { InstallDone(Sender, Code); };
  row->Kind = info.Kind;
  row->ResId = info.ResId;
  row->SetResName(info.ResName);
  row->QzUrl = QzUrl;
  return row;
}

void TDownloadLists::Append(TDownloadList List, TDownloadLstbxItemBase* Row) {
  m_Lists[List].append(Row);
  if (List == dlDownload) m_DownloadLinks.insert(Row->QzUrl.toCaseFolded(), Row);
  m_Window.RowAdded(List, Row);
}

void TDownloadLists::RemoveRow(TDownloadLstbxItemBase* Row) {
  const int list = ListOf(Row);
  if (list < 0) return;
  m_Lists[list].removeOne(Row);
  if (list == dlDownload) m_DownloadLinks.remove(Row->QzUrl.toCaseFolded(), Row);
  m_Requests.Drop(Row);
  m_Window.RowRemoved(Row);
  Row->View = nullptr;
  // A late install, push or set answer must reach nothing.
  Row->OnPushDone = nullptr;
  Row->OnInstallDone = nullptr;
  auto* download = qobject_cast<TDownloadLstbxItem*>(Row);
  if (download) {
    download->OnDownloadDone = nullptr;
    download->OnDelete = nullptr;
    download->OnProbeEnded = nullptr;
  }
  m_Leaving.removeAll(nullptr);
  m_Leaving.append(Row);
  // It may be the row whose own handler is running.
  Row->deleteLater();
  // Rows waiting for their names behind it no longer wait for it.
  if (download && m_Slots.Holds(download)) NameWaitingRows();
}

void TDownloadLists::UpdateCaptions() {
  std::array<QString, 4> captions;
  for (int i = 0; i < 4; ++i) captions[i] = ListCaption(static_cast<TDownloadList>(i), static_cast<int>(m_Lists[i].size()));
  m_Window.ShowCaptions(captions);
}

QSet<QString> TDownloadLists::TakenPaths(const TDownloadLstbxItemBase* Except) const {
  QSet<QString> taken;
  for (const auto& list : m_Lists)
    for (const TDownloadLstbxItemBase* row : list)
      if (row != Except) {
        const QString path = row->GetFilePath();
        if (!QFileInfo(path).fileName().isEmpty()) Claim(taken, path);
      }
  return taken;
}

QString TDownloadLists::ChooseFileName(TDownloadLstbxItem* Row, const QString& Name) const {
  const QSet<QString> taken = TakenPaths(Row);
  if (KeepsOwnName(Row, Name, taken)) return Row->Download->SaveDocName;
  int next = 1;
  return FreeName(Row->Download->SavePath(), Name, taken, next);
}

void TDownloadLists::NameWaitingRows() {
  // A row named here starts its download, and a start that fails ends its turn: that may come back here.
  if (m_Naming) {
    m_NameAgain = true;
    return;
  }
  m_Naming = true;
  do {
    m_NameAgain = false;
    // Only rows that hold a slot probe or wait for a name, and they are few (at most Slots().Max()).
    const QList<TDownloadLstbxItem*> rows = m_Slots.Holders();
    for (qsizetype i = 0; i < rows.size(); ++i) {
      TDownloadLstbxItem* row = rows[i];
      // A row named before it may have ended and given its slot back; a row that left is not named.
      if (!m_Slots.Holds(row) || !row->WaitingForName() || !InDownloadList(row)) continue;
      const QString folder = row->Download->SavePath();
      bool earlierUnnamed = false;
      for (qsizetype j = 0; j < i && !earlierUnnamed; ++j) {
        const TDownloadLstbxItem* earlier = rows[j];
        earlierUnnamed = m_Slots.Holds(earlier) && InDownloadList(earlier) &&
                         (earlier->Probing() || earlier->WaitingForName()) &&
                         earlier->Download->SaveDocName.isEmpty() && earlier->Download->SavePath() == folder;
      }
      const QString wanted = row->WantedName();
      if (earlierUnnamed && !KeepsOwnName(row, wanted, TakenPaths(row))) continue;
      row->TakeName(ChooseFileName(row, wanted));
    }
  } while (m_NameAgain);
  m_Naming = false;
}

// ---- the pages' requests

TDownloadLstbxItem* TDownloadLists::NewDownload(const QString& QzUrl) {
  if (m_DownloadLinks.contains(QzUrl.toCaseFolded())) return nullptr;
  TDownloadLstbxItem* row = CreateDownloadItem(QzUrl);
  if (!row) return nullptr;
  row->SetSavePath(SaveFolder(row->Kind));
  Append(dlDownload, row);
  UpdateCaptions();
  // Nothing waits here: the row takes its turn among the others and probes from the event loop.
  row->Start();
  return row;
}

TDownloadLstbxItem* TDownloadLists::SetRing(const QString& QzUrl, int8_t Flags) {
  TDownloadLstbxItem* row = NewDownload(QzUrl);
  if (row) row->RingFlags = Flags;
  return row;
}

int8_t TDownloadLists::GetResState(const QString& ResId) const {
  for (const TDownloadLstbxItemBase* row : m_Lists[dlDownload])
    if (row->ResId.compare(ResId, Qt::CaseInsensitive) == 0) return row->State == dsCompleted ? 2 : 1;
  for (const TDownloadLstbxItemBase* row : m_Lists[dlApp])
    if (row->ResId.compare(ResId, Qt::CaseInsensitive) == 0) return 2;
  return 0;
}

QString TDownloadLists::GetAllAppId() const {
  QStringList ids;
  for (const TDownloadLstbxItemBase* row : m_Lists[dlDownload])
    if (row->Kind == 1) ids.append(row->ResId);
  for (const TDownloadLstbxItemBase* row : m_Lists[dlApp]) ids.append(row->ResId);
  return ids.join(QLatin1Char(','));
}

// ---- deliveries

void TDownloadLists::DownloadDone(TDownloadLstbxItem* Row, bool Success) {
  if (!Success) return;
  if (Row->Kind == 2 || Row->Kind == 3) NameAfterContent(Row);
  Row->Install();
}

void TDownloadLists::NameAfterContent(TDownloadLstbxItem* Row) {
  const QString file = Row->GetFilePath();
  const QString name = NameForContent(file, Row->Kind == 2 ? TMediaKind::Audio : TMediaKind::Image);
  if (name.isEmpty() || name == Row->Download->SaveDocName) return;
  const QString folder = Row->Download->SavePath();
  const QSet<QString> taken = TakenPaths(Row);
  for (int next = 1; next < std::numeric_limits<int>::max();) {
    const QString candidate = FreeName(folder, name, taken, next);
    if (qz::MoveWithoutReplacing(file, folder + candidate)) {
      qCInfo(lcLists) << file << "holds what" << candidate << "names: renamed";
      Row->SetFileName(candidate);
      return;
    }
    // Somebody made that name meanwhile: the next one.
    if (errno != EEXIST) break;
  }
  qCWarning(lcLists) << file << "keeps its name:" << qt_error_string(errno);
}

void TDownloadLists::InstallDone(TDownloadLstbxItemBase* Row, int32_t Code) {
  if (QThread::currentThread() != thread()) {
    // The row is looked for again on the main thread; one that left meanwhile is not touched.
    qz::HandOver(this, [this, Row, Code] {
      if (ListOf(Row) >= 0) InstallDone(Row, Code);
    });
    return;
  }
  const bool app = Row->Kind == 1;
  const bool phoneFile = Row->Kind == 2 || Row->Kind == 3;
  if (Code != 0) {
    if (app) Row->SetStatus(QStringLiteral("安装失败"));
    if (phoneFile) Row->SetStatus(QStringLiteral("设置失败"));
    return;
  }
  if (app) Row->SetStatus(QStringLiteral("安装成功"));
  if (phoneFile) Row->SetStatus(QStringLiteral("设置成功"));
  if (ListOf(Row) != dlDownload) return;
  MoveToDownloaded(static_cast<TDownloadLstbxItem*>(Row));
  RemoveRow(Row);
  UpdateCaptions();
}

void TDownloadLists::MoveToDownloaded(TDownloadLstbxItem* Row) {
  TDownloadedLstbxItem* item = CreateDownloadedItem(Row->QzUrl);
  if (!item) return;
  const QString file = Row->GetFilePath();
  item->SetFilePath(file);
  item->SetFileSize(Row->FileSize);
  if (auto* app = qobject_cast<TDownloadedLstbxItemApp*>(item)) {
    TPackageInfo info{};
    if (ParseApkInfo(file.toStdU16String().c_str(), &info) == QzTrue) {
      app->SetVersion(RecordText(info.VersionName, std::size(info.VersionName)));
      app->IconFile = SaveApkIcon(file, RecordText(info.IconName, std::size(info.IconName)),
                                  RecordText(info.PackageName, std::size(info.PackageName)),
                                  qz::TShellFolders::IconPath());
    }
  } else {
    item->SetStatus(qz::FormatSize(static_cast<quint64>(std::max<int64_t>(0, item->FileSize))));
  }
  Append(static_cast<TDownloadList>(item->Kind), item);
}

void TDownloadLists::PushDone(TDownloadLstbxItemBase* Row) {
  if (Row->Kind != 2 && Row->Kind != 3) return;
  Row->SetStatus(QStringLiteral("正在设置"));
  if (Row->Kind == 2) {
    SendRingInfo(Row);
  } else {
    SendWallpaper(Row);
  }
}

void TDownloadLists::SendRingInfo(TDownloadLstbxItemBase* Row) { SendSetRequest(Row, paSetRing); }

void TDownloadLists::SendWallpaper(TDownloadLstbxItemBase* Row) { SendSetRequest(Row, paSetWallpaper); }

void TDownloadLists::SendSetRequest(TDownloadLstbxItemBase* Row, uint8_t Action) {
  const int32_t id = m_Requests.Add(Row);
  const QString place = PhoneFilePath(Row->Kind, Row->GetFilePath());
  const QByteArray xml = Action == paSetRing ? SetRingXml(id, Row->ResName, (Row->RingFlags & 1) != 0,
                                                          (Row->RingFlags & 2) != 0, (Row->RingFlags & 4) != 0, place)
                                             : SetWallpaperXml(id, place);
  try {
    if (!m_Actions.SendToPhone) throw std::runtime_error("no phone link");
    m_Actions.SendToPhone(Action, {xml});
  } catch (const std::exception& Error) {
    // Nothing could ever answer it: the user sets it again from the popup menu.
    qCWarning(lcLists) << "set request" << id << "not sent:" << Error.what();
    m_Requests.Take(id);
    Row->SetStatus(QStringLiteral("设置失败"));
    Row->SetState(dsInstallFailed);
  }
}

void TDownloadLists::SetRingDone(int32_t RequestId, const QString& FileExist) {
  try {
    TDownloadLstbxItemBase* row = m_Requests.Take(RequestId);
    if (!row || ListOf(row) < 0) return;
    if (FileExist == QLatin1String("1")) {
      row->SetStatus(QStringLiteral("设置成功"));
      if (ListOf(row) == dlDownload) InstallDone(row, 0);
    } else {
      row->SetStatus(QStringLiteral("设置失败"));
      row->SetState(dsInstallFailed);
    }
  } catch (const std::exception& Error) {
    qCWarning(lcLists) << "set answer" << RequestId << "not handled:" << Error.what();
  }
}

void TDownloadLists::PhoneLinkClosed() {
  for (TDownloadLstbxItemBase* row : m_Requests.TakeAll()) {
    if (ListOf(row) < 0) continue;
    row->SetStatus(QStringLiteral("设置失败"));
    row->SetState(dsInstallFailed);
  }
}

// ---- popup menu, double-click, download folder

void TDownloadLists::MenuInstall(TDownloadLstbxItemBase* Row) {
  if (Row) Row->Install();
}

void TDownloadLists::MenuSetRing(TDownloadLstbxItemBase* Row, int32_t Flags) {
  if (!Row) return;
  Row->RingFlags = Flags;
  Row->Install();
}

void TDownloadLists::MenuSetWallpaper(TDownloadLstbxItemBase* Row) {
  if (Row) Row->Install();
}

void TDownloadLists::MenuReload(TDownloadLstbxItemBase* Row) {
  if (!Row || ListOf(Row) < 0) return;
  const QString file = Row->GetFilePath();
  NewDownload(Row->QzUrl);
  QFile::remove(file);
  RemoveRow(Row);
  UpdateCaptions();
}

void TDownloadLists::MenuView(TDownloadLstbxItemBase* Row) {
  if (!Row) return;
  const QString file = Row->GetFilePath();
  if (QFileInfo(file).isFile() && m_Actions.ShowInFolder) m_Actions.ShowInFolder(file);
}

void TDownloadLists::MenuDelete(TDownloadLstbxItemBase* Row) {
  if (!Row || ListOf(Row) < 0) return;
  QFile::remove(Row->GetFilePath());
  RemoveRow(Row);
  UpdateCaptions();
}

void TDownloadLists::DownloadItemDelete(TDownloadLstbxItemBase* Row) {
  RemoveRow(Row);
  UpdateCaptions();
}

void TDownloadLists::DoubleClick(TDownloadLstbxItemBase* Row) {
  if (!Row) return;
  const QString file = Row->GetFilePath();
  if (!QFileInfo(file).isFile()) return;
  if (qobject_cast<TDownloadedLstbxItemApp*>(Row)) {
    const QString program = InstallerProgram.isEmpty() ? qz::FindSiblingFile(QStringLiteral("QzInstaller")) : InstallerProgram;
    if (program.isEmpty()) {
      qCWarning(lcLists) << "no QzInstaller beside the program";
      return;
    }
    const QString serial = QString::fromStdU16String(qz::AdbRelayInstance().DeviceID);
    if (m_Actions.StartProgram)
      m_Actions.StartProgram(program, {QStringLiteral("/F"), file, QStringLiteral("/I"), serial, QStringLiteral("/L"),
                                       Config().InstToSdcard() ? QStringLiteral("1") : QStringLiteral("0")});
  } else if (qobject_cast<TDownloadedLstbxItemRing*>(Row)) {
    // The player picks its decoder by the name too.
    QString why;
    if (!OpensAs(file, TMediaKind::Audio, &why)) {
      qCWarning(lcLists) << file << "not played:" << why;
      return;
    }
    if (m_Actions.PlayFile) m_Actions.PlayFile(file);
  } else if (qobject_cast<TDownloadedLstbxItemPic*>(Row)) {
    // Opened by the desktop's handler of the type its name tells: only a picture whose name tells so is
    // opened.
    QString why;
    if (!OpensAs(file, TMediaKind::Image, &why)) {
      qCWarning(lcLists) << file << "not opened:" << why;
      return;
    }
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    if (reader.format().isEmpty()) {
      qCWarning(lcLists) << file << "is not a picture: not opened";
      return;
    }
    if (m_Actions.OpenFile) m_Actions.OpenFile(file);
  }
}

void TDownloadLists::OpenDownloadFolder() {
  if (m_Actions.OpenFolder) m_Actions.OpenFolder(Config().DownloadPath());
}

// ---- keeping the lists

void TDownloadLists::LoadList(const QString& FileName) {
  TAppDLList& list = AppDLList();
  list.Load(FileName);
  m_Loaded = true;
  // The file is not trusted for paths: a row stays where it lies only when that is a place a download of
  // its kind could have been saved in (TKindFolder::Keep). A download row's file is a plain name in its
  // folder; a downloaded row's file is taken as it really is, links resolved.
  const std::array<TKindFolder, 4> folders{TKindFolder(0), TKindFolder(1), TKindFolder(2), TKindFolder(3)};

  // Items are walked from the first on: fetching each by its index would cost a walk per item.
  QList<TDownloadLstbxItem*> downloads;
  for (QDomElement item = list.GetDownload(0); !item.isNull(); item = item.nextSiblingElement()) {
    TDownloadLstbxItem* row = CreateDownloadItem(TAppDLList::ReadURL(item));
    if (!row) continue;
    const QString path = TAppDLList::ReadPath(item);
    const QString file = TAppDLList::ReadFile(item);
    QString folder;
    if (row->Kind < 4) {
      // A row not yet named (never probed) may have no folder either, and a row whose folder is gone has
      // lost its data with it: either starts in the folder of its kind.
      const bool gone = path.isEmpty() || (QDir::isAbsolutePath(path) && !PathTaken(path));
      folder = gone ? folders[row->Kind].Current() : folders[row->Kind].Keep(path);
    }
    if (folder.isEmpty() || !(file.isEmpty() || IsValidDocName(file))) {
      qCWarning(lcLists) << "download list: row" << row->ResId << "dropped, its file" << path << file
                         << "is not a plain name in a private folder of its kind";
      delete row;
      continue;
    }
    const float percent = TAppDLList::ReadPercent(item);
    row->SetProgress(percent);
    row->SetSavePath(folder);
    row->SetFileName(file);
    row->SetFileSize(TAppDLList::ReadSize(item));
    row->RingFlags = TAppDLList::ReadRingFlags(item);
    if (percent >= 100.0f) {
      row->SetStatus(QStringLiteral("下载完成"));
      row->SetState(dsCompleted);
    } else {
      row->SetStatus(QStringLiteral("已暂停"));
      row->SetState(dsPaused);
    }
    downloads.append(row);
  }

  std::array<QList<TDownloadedLstbxItem*>, 4> downloaded;
  for (const TDownloadList kind : {dlApp, dlRing, dlPic}) {
    const QDomElement first = kind == dlApp ? list.GetApp(0) : kind == dlRing ? list.GetRing(0) : list.GetPicture(0);
    for (QDomElement item = first; !item.isNull(); item = item.nextSiblingElement()) {
      const QString file = TAppDLList::ReadFileName(item);
      if (!QFileInfo(file).isFile()) continue;
      TDownloadedLstbxItem* row = CreateDownloadedItem(TAppDLList::ReadURL(item));
      if (!row || row->Kind != kind) {
        delete row;
        continue;
      }
      const QString real = QDir::isAbsolutePath(file) ? RealPath(file) : QString();
      const QString name = QFileInfo(real).fileName();
      const QString folder = real.isEmpty() ? QString() : folders[kind].Keep(QFileInfo(real).absolutePath());
      if (folder.isEmpty() || !IsValidDocName(name)) {
        qCWarning(lcLists) << "download list: row" << row->ResId << "dropped," << file << "leads to" << real
                           << ", not into a private folder of its kind";
        delete row;
        continue;
      }
      row->SetFileSize(TAppDLList::ReadSize(item));
      row->SetFilePath(folder + name);
      if (auto* app = qobject_cast<TDownloadedLstbxItemApp*>(row)) {
        app->IconFile = PlainIconName(TAppDLList::ReadIcon(item));
        app->SetVersion(TAppDLList::ReadVersion(item));
      } else {
        row->SetStatus(qz::FormatSize(static_cast<quint64>(std::max<int64_t>(0, row->FileSize))));
      }
      downloaded[kind].append(row);
    }
  }

  // Two download rows never share a file, nor one with a downloaded file. The first to hold a name keeps it
  // (its resume data lies under it); a later one gets the next free numbered form. The set and one number per
  // name are kept for the whole load, so a list of many rows alike loads in one step per row.
  QSet<QString> taken = TakenPaths(nullptr);
  for (const auto& rows : downloaded)
    for (const TDownloadedLstbxItem* row : rows) Claim(taken, row->GetFilePath());
  QList<TDownloadLstbxItem*> renamed;
  for (TDownloadLstbxItem* row : std::as_const(downloads)) {
    if (row->Download->SaveDocName.isEmpty()) continue;
    const QString path = row->GetFilePath();
    if (IsTaken(taken, path)) {
      renamed.append(row);
    } else {
      Claim(taken, path);
    }
  }
  QHash<QString, int> next;
  for (TDownloadLstbxItem* row : std::as_const(renamed)) {
    const QString folder = row->Download->SavePath();
    const QString name = row->Download->SaveDocName;
    int& number = next[folder + name];
    if (number == 0) number = 2;
    const QString free = FreeName(folder, name, taken, number);
    Claim(taken, folder + free);
    row->SetFileName(free);
  }

  for (TDownloadLstbxItem* row : std::as_const(downloads)) Append(dlDownload, row);
  for (const TDownloadList kind : {dlApp, dlRing, dlPic})
    for (TDownloadedLstbxItem* row : std::as_const(downloaded[kind])) Append(kind, row);
  UpdateCaptions();
}

void TDownloadLists::SaveList() {
  if (!m_Loaded) return;
  try {
    TAppDLList& list = AppDLList();
    list.ClearDownload();
    list.ClearApp();
    list.ClearRing();
    list.ClearPicture();
    for (const TDownloadLstbxItemBase* row : m_Lists[dlDownload]) {
      const auto* download = static_cast<const TDownloadLstbxItem*>(row);
      list.AddDownload(download->QzUrl, download->Download->SavePath(), download->RingFlags, download->FileSize,
                       download->Percent, download->Download->SaveDocName);
    }
    for (const TDownloadLstbxItemBase* row : m_Lists[dlApp]) {
      const auto* app = static_cast<const TDownloadedLstbxItemApp*>(row);
      list.AddApp(app->QzUrl, app->IconFile, app->FileSize, app->GetFilePath(), app->Version);
    }
    for (const TDownloadLstbxItemBase* row : m_Lists[dlRing]) list.AddRing(row->QzUrl, row->GetFilePath(), row->FileSize);
    for (const TDownloadLstbxItemBase* row : m_Lists[dlPic]) list.AddPicture(row->QzUrl, row->GetFilePath(), row->FileSize);
    list.Save();
  } catch (const std::exception& Error) {
    qCWarning(lcLists) << "download list not saved:" << Error.what();
  }
}

void TDownloadLists::Shutdown() {
  // Pause waits for its download to stop; the list does not change meanwhile, but a copy costs nothing.
  const QList<TDownloadLstbxItemBase*> rows = m_Lists[dlDownload];
  for (TDownloadLstbxItemBase* row : rows)
    if (ListOf(row) == dlDownload) static_cast<TDownloadLstbxItem*>(row)->Pause();
  SaveList();
}

}  // namespace phonemanager
