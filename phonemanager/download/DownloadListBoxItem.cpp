#include "DownloadListBoxItem.h"

#include "CommonRoutines.h"
#include "PackSmith.h"
#include "ShellFolders.h"
#include "uAdbRelay.h"
#include "uConfig.h"
#include "uMainThread.h"
#include "uStartWorker.h"
#include "uWebAddress.h"
#include "phonelink/uPhoneSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcItems, "qz.phonemanager.download.items")

// Whether Install carries a row of Kind to the phone: apps, ring tones and pictures; a general file (or a
// kind nobody knows) stays where it is.
bool Delivered(uint8_t Kind) { return Kind >= 1 && Kind <= 3; }

}  // namespace

TDownloadItemLook DownloadItemLook(TDownloadItemState State) {
  switch (State) {
    case dsConnecting: return {QStringLiteral("SB_Connecting"), false, false, false};
    case dsDownloading: return {QStringLiteral("SB_Download"), false, true, true};
    case dsPausing: return {QStringLiteral("SB_Download"), false, false, false};
    case dsPaused: return {QStringLiteral("SB_Paused"), true, false, true};
    case dsFailed: return {QStringLiteral("SB_Failed"), true, false, true};
    case dsCompleted: return {QStringLiteral("SB_Success"), true, false, true};
    case dsInstalling: return {QStringLiteral("SB_Success"), false, false, false};
    case dsInstallFailed: return {QStringLiteral("SB_Success"), true, false, true};
    case dsWaiting: return {QStringLiteral("SB_Connecting"), false, true, true};
    case dsWaitingToRetry: return {QStringLiteral("SB_Connecting"), false, true, true};
  }
  return {};
}

QString FormatPercent(double Percent) {
  const double tenths = std::round(Percent * 10.0) / 10.0;
  const bool whole = std::fmod(std::abs(tenths), 1.0) == 0.0;
  return QLocale().toString(tenths, 'f', whole ? 0 : 1) + QLatin1Char('%');
}

// ---- TDownloadLstbxItemBase ----

void TDownloadLstbxItemBase::SetResName(const QString& Value) {
  ResName = Value;
  if (View) View->SetPartText(QStringLiteral("ResName"), ResName);
}

void TDownloadLstbxItemBase::SetStatus(const QString& Value) {
  Status = Value;
  if (View) View->SetPartText(QStringLiteral("StatusText"), Status);
}

void TDownloadLstbxItemBase::SetFileSize(int64_t Value) {
  FileSize = Value;
  if (View) View->SetPartText(QStringLiteral("SizeText"), qz::FormatSize(static_cast<quint64>(std::max<int64_t>(0, Value))));
}

void TDownloadLstbxItemBase::SetFilePath(const QString& Value) { FilePath = Value; }

QString TDownloadLstbxItemBase::GetFilePath() const { return FilePath; }

void TDownloadLstbxItemBase::SetState(TDownloadItemState Value) { State = Value; }

void TDownloadLstbxItemBase::Refresh() {
  SetResName(ResName);
  SetStatus(Status);
  SetFileSize(FileSize);
  SetState(State);
}

void TDownloadLstbxItemBase::Install() {
  if (!PhoneSocket().Connected) {
    SetStatus(QStringLiteral("设备未连接"));
    SetState(dsInstallFailed);
    return;
  }
  // The workers get values, never the row; the guard is made here, on the row's own thread.
  const QPointer<TDownloadLstbxItemBase> guard(this);
  const std::u16string path = GetFilePath().toStdU16String();
  switch (Kind) {
    case 1: {
      SetStatus(QStringLiteral("正在安装"));
      SetState(dsInstalling);
      const TQzBool toSdCard = Config().InstToSdcard() ? QzTrue : QzFalse;
      std::error_code why;
      const bool started = qz::StartWorker("qz-dlinstall", [guard, path, toSdCard] {
        const int32_t code = InstallApk(path.c_str(), toSdCard);
        qz::HandOver(QCoreApplication::instance(), [guard, code] {
          if (guard) guard->DoInstallComplete(code);
        });
      }, &why);
      if (!started) {
        qCWarning(lcItems) << "cannot start the install worker:" << why.message().c_str();
        DoInstallComplete(iarError);
      }
      return;
    }
    case 2:
    case 3: {
      SetStatus(QStringLiteral("正在上传"));
      SetState(dsInstalling);
      const QString folder = Kind == 2 ? qz::TShellFolders::PhoneRingtonePath() : qz::TShellFolders::PhonePicturePath();
      const int32_t started = qz::AdbRelayInstance().Push(path, folder.toStdU16String(), [guard](int32_t ErrCode) {
        qz::HandOver(QCoreApplication::instance(), [guard, ErrCode] {
          if (guard) guard->DoPushComplete(ErrCode);
        });
      });
      // No worker, so no completion will come: end the push here rather than leave the row installing.
      if (started == qz::kAdbWorkerNotStarted) DoPushComplete(started);
      return;
    }
    default:
      return;
  }
}

void TDownloadLstbxItemBase::DoInstallComplete(int32_t Code) {
  if (Code != 0) SetState(dsInstallFailed);
  if (OnInstallDone) OnInstallDone(this, Code);
}

void TDownloadLstbxItemBase::DoPushComplete(int32_t ErrCode) {
  if (ErrCode != 0) qCInfo(lcItems) << "push of" << GetFilePath() << "ended with" << ErrCode;
  SetStatus(QStringLiteral("上传完成"));
  if (OnPushDone) OnPushDone(this);
}

// ---- TDownloadLstbxItem ----

TDownloadLstbxItem::TDownloadLstbxItem() : Download(new THttpDownload(this)) {
  Download->OnDownloadState = [this](int64_t Size, int64_t Total, int64_t Rate, float Done) {
    HttpDownloadState(Size, Total, Rate, Done);
  };
  Download->OnDownloadDone = [this](THttpDownload* Sender, bool Success) { HttpDownloadDone(Sender, Success); };
  Download->OnWaitToRepeat = [this](THttpDownload*) { HttpDownloadWaits(); };
  Download->OnRepeatDue = [this](THttpDownload*) { HttpRepeatDue(); };
  SetSpeed(0);
}

TDownloadLstbxItem::~TDownloadLstbxItem() {
  // The download goes with the row; it must report nothing to a row that is half destroyed.
  Download->OnDownloadState = nullptr;
  Download->OnDownloadDone = nullptr;
  Download->OnWaitToRepeat = nullptr;
  Download->OnRepeatDue = nullptr;
  ReleaseSlot();
}

QString TDownloadLstbxItem::GetFilePath() const { return Download->SavePath() + Download->SaveDocName; }

void TDownloadLstbxItem::SetState(TDownloadItemState Value) {
  State = Value;
  if (Value != dsFailed && Value != dsWaitingToRetry) SetStatusTip({});
  if (View) View->SetLook(DownloadItemLook(Value));
}

void TDownloadLstbxItem::Refresh() {
  TDownloadLstbxItemBase::Refresh();
  SetSpeed(Speed);
  SetProgress(Percent);
  SetStatusTip(StatusTip);
}

void TDownloadLstbxItem::SetStatusTip(const QString& Value) {
  StatusTip = Value;
  if (View) View->SetStatusTip(StatusTip);
}

void TDownloadLstbxItem::SetSpeed(int64_t Value) {
  Speed = Value;
  if (View) View->SetPartText(QStringLiteral("SpeedText"), qz::FormatRate(Value));
}

void TDownloadLstbxItem::SetProgress(float Value) {
  Percent = std::isnan(Value) ? 0.0f : std::clamp(Value, 0.0f, 100.0f);
  if (!View) return;
  View->SetProgressValue(Percent);
  View->SetPartText(QStringLiteral("PercentText"), FormatPercent(Percent));
}

void TDownloadLstbxItem::SetSavePath(const QString& Value) { Download->SetSavePath(Value); }

void TDownloadLstbxItem::SetFileName(const QString& Value) { Download->SaveDocName = Value; }

void TDownloadLstbxItem::Start() {
  if (Download->Running() || m_Probe || m_Answer || (Slots && Slots->Holds(this))) return;  // already under way
  if (Percent == 100.0f && QFileInfo::exists(GetFilePath())) {
    if (!Delivered(Kind)) {
      // Nothing will end an install of a general file: the row must stay finished, deletable and startable.
      // Only the missing phone link is told, as for every kind; a start with the link up clears it again.
      if (PhoneSocket().Connected) {
        SetStatus(QStringLiteral("下载完成"));
        SetState(dsCompleted);
      } else {
        Install();
      }
      return;
    }
    if (View) {
      TDownloadItemLook look = DownloadItemLook(State);
      look.StartVisible = false;
      look.DelVisible = false;
      View->SetLook(look);
    }
    Install();
    return;
  }
  // Nothing is asked of the network for a row that could not keep or trust what it gets.
  try {
    Download->CheckSavePath();
  } catch (const EHttpDownloadError& e) {
    qCWarning(lcItems) << "not downloading" << Url << ":" << e.what();
    Fail(QString::fromUtf8(e.what()), e.Why());
    return;
  } catch (const std::exception& e) {
    qCWarning(lcItems) << "not downloading" << Url << ":" << e.what();
    Fail(QString::fromUtf8(e.what()), {});
    return;
  }
  if (!qz::IsSecureWebUrl(QUrl(Url))) {
    qCWarning(lcItems) << "not downloading" << Url << ": the address is not secure (https, or http to this machine)";
    Fail(QStringLiteral("下载失败"), {TDownloadFailure::Unsafe, 0});
    return;
  }
  if (Slots) {
    SetStatus(QStringLiteral("等待下载"));
    SetState(dsWaiting);
    Slots->Ask(this);
  } else {
    Begin();
  }
}

void TDownloadLstbxItem::Begin() {
  if (Download->Running()) {
    if (Download->WaitingToRepeat()) {
      SetStatus(QStringLiteral("正在下载"));
      SetState(dsDownloading);
      Download->RepeatNow();
    }
    return;
  }
  if (m_Probe || m_Answer) return;
  SetStatus(QStringLiteral("正在连接"));
  SetState(dsConnecting);
  m_Probe = new THttpProbe(this);
  connect(m_Probe, &THttpProbe::Answered, this, &TDownloadLstbxItem::ProbeAnswered);
  m_Probe->Start(Url);
}

void TDownloadLstbxItem::ProbeAnswered(const TProbeAnswer& Answer) {
  m_Probe->deleteLater();
  m_Probe = nullptr;
  if (!Answer.Refused.isEmpty()) {
    qCWarning(lcItems).noquote() << "not downloading" << Url << ":" << Answer.Refused;
    Fail(QStringLiteral("下载失败"), Answer.Failure);
  } else if (Answer.Status != 200 || Answer.Size <= 0) {
    Fail(QStringLiteral("下载失败 %1").arg(Answer.Status),
         Answer.Status == 200 ? TDownloadFailure{TDownloadFailure::NoSize, 0} : Answer.Failure);
  } else {
    Download->URL = Answer.FinalUrl;
    SetFileSize(Answer.Size);
    m_Answer = Answer;
  }
  if (OnProbeEnded) {
    OnProbeEnded(this);
  } else if (m_Answer) {
    TakeName(WantedName());
  }
}

QString TDownloadLstbxItem::WantedName() const {
  // The server's name always replaces the stored one; it comes from outside, so it is cleaned first.
  return m_Answer ? CleanDocName(m_Answer->DocName) : QString();
}

void TDownloadLstbxItem::TakeName(const QString& FileName) {
  if (!m_Answer) return;
  const TProbeAnswer answer = *std::exchange(m_Answer, std::nullopt);
  SetFileName(FileName);
  int result = 0;
  try {
    result = Download->Start(answer);
  } catch (const EHttpDownloadError& e) {
    Fail(QString::fromUtf8(e.what()), e.Why());
    return;
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()), {});
    return;
  }
  if (result == 200) {
    SetStatus(QStringLiteral("正在下载"));
    SetState(dsDownloading);
  } else {
    Fail(QStringLiteral("下载失败 %1").arg(result), Download->Failure());
  }
}

void TDownloadLstbxItem::Fail(const QString& Status, const TDownloadFailure& Why) {
  SetStatus(Status);
  SetStatusTip(FailureTip(Why));
  SetState(dsFailed);
  ReleaseSlot();
}

void TDownloadLstbxItem::ReleaseSlot() {
  if (Slots) Slots->Release(this);
}

void TDownloadLstbxItem::Pause() {
  if (State == dsWaiting) {
    // Nothing has been asked yet: the row only leaves the line.
    ReleaseSlot();
    SetStatus(QStringLiteral("已暂停"));
    SetState(dsPaused);
    return;
  }
  if (State != dsDownloading && State != dsWaitingToRetry) return;
  SetStatus(QStringLiteral("正在暂停"));
  SetState(dsPausing);
  Pausing = true;
  const QPointer<TDownloadLstbxItem> guard(this);
  Download->Stop();  // a running download has ended, and HttpDownloadDone run, when this returns
  // A download that was not running reports no end: the row must not stay pausing.
  if (guard && Pausing) HttpDownloadDone(Download, false);
}

void TDownloadLstbxItem::StopAndWait() {
  const bool dropped = m_Probe || m_Answer;
  delete m_Probe;
  m_Probe = nullptr;
  m_Answer.reset();
  Download->Stop();
  ReleaseSlot();
  // Rows that wait for their names behind this one need not wait for it any more.
  if (dropped && OnProbeEnded) OnProbeEnded(this);
}

void TDownloadLstbxItem::BtnDelClick() {
  const QPointer<TDownloadLstbxItem> guard(this);
  StopAndWait();
  if (!guard) return;
  // A row that never got a name has no files: the bare suffixes would name files that are not its own.
  if (!Download->SaveDocName.isEmpty()) {
    QFile::remove(Download->DataFile());
    QFile::remove(Download->StateFile());
  }
  if (OnDelete) OnDelete(this);
}

void TDownloadLstbxItem::HttpDownloadState(int64_t, int64_t, int64_t Rate, float Done) {
  SetSpeed(Rate);
  SetProgress(Done);
}

void TDownloadLstbxItem::HttpDownloadDone(THttpDownload*, bool Success) {
  ReleaseSlot();
  if (Pausing) {
    Pausing = false;
    SetStatus(QStringLiteral("已暂停"));
    SetState(dsPaused);
    return;
  }
  if (Success) {
    SetStatus(QStringLiteral("下载完成"));
    SetState(dsCompleted);
  } else {
    SetStatus(QStringLiteral("下载失败"));
    SetStatusTip(FailureTip(Download->Failure()));
    SetState(dsFailed);
  }
  if (OnDownloadDone) OnDownloadDone(this, Success);
}

void TDownloadLstbxItem::HttpDownloadWaits() {
  ReleaseSlot();
  SetStatus(QStringLiteral("等待重试"));
  SetState(dsWaitingToRetry);
  SetStatusTip(FailureTip(Download->RepeatCause()));
}

void TDownloadLstbxItem::HttpRepeatDue() {
  if (Slots) {
    Slots->Ask(this);
  } else {
    Begin();
  }
}

// ---- downloaded rows ----

void TDownloadedLstbxItemApp::SetVersion(const QString& Value) {
  Version = Value;
  SetStatus(QFileInfo::exists(GetFilePath()) ? Version : QStringLiteral("文件不存在"));
}

void TDownloadedLstbxItemPic::SetFilePath(const QString& Value) {
  FilePath = Value;
  if (View && QFileInfo(Value).isFile()) View->SetIconFile(Value);
}

}  // namespace phonemanager
