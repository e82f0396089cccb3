#include "uExportQueue.h"

#include "uAdbRelay.h"
#include "uAppRules.h"
#include "uDocNames.h"
#include "uMainThread.h"
#include "uPrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>

namespace phonemanager {

namespace {

// The result of a pull whose file could not be given its name.
constexpr int32_t kNotSaved = -2;
// Numbered forms tried before a name counts as used up.
constexpr int kMaxNumber = 100000;

// A new empty file of its own in Folder for a pull to land in; empty when none can be made.
QString NewPartFile(const QString& Folder) {
  QTemporaryFile Part(QDir(Folder).filePath(QStringLiteral(".qz-export-XXXXXX")));
  Part.setAutoRemove(false);
  return Part.open() ? Part.fileName() : QString();
}

}  // namespace

void TExportQueue::ExportNext() {
  // One pull at a time: the next starts when this one's result is back.
  while (!m_Queue.isEmpty()) {
    const TEntry Entry = m_Queue.takeFirst();
    if (!Entry.Alive) continue;  // freed while it waited
    IExportRow* Row = Entry.Row;
    const QString Own = ExportFileName(Row->AppDir(), Row->PackageName());
    const QString Part = Own.isEmpty() ? QString() : NewPartFile(m_Folder);
    if (Part.isEmpty()) {
      // No name that stays inside the chosen folder, or no room for the pull there: nothing is pulled.
      Row->SetStatusText(QStringLiteral("导出失败"));
      continue;
    }
    const QString Name = CleanDocName(Own);
    Row->SetStatusText(QStringLiteral("正在导出"));
    QPointer<QObject> Self(&m_Guard);
    const int32_t Started = qz::AdbRelayInstance().OnDevice(
        m_Serial,
        [AppDir = Row->AppDir().toStdU16String(), Target = Part.toStdU16String()] {
          return qz::AdbRelayInstance().Pull(AppDir, Target);
        },
        [Self, Entry, Part, Name, this](int32_t Code) {
          qz::HandOver(QCoreApplication::instance(), [Self, Entry, Part, Name, this, Code] {
            if (!Self) {
              QFile::remove(Part);
              return;
            }
            int32_t Result = Code;
            const QString Saved = Code == 0 ? Save(Part, Name) : QString();
            if (Saved.isEmpty()) {
              QFile::remove(Part);
              if (Result == 0) Result = kNotSaved;
            }
            if (Entry.Alive) {
              if (!Saved.isEmpty()) Entry.Row->SetExportPath(Saved);
              Entry.Row->ExportComplete(Result);
            } else {
              ExportDone(nullptr, Result);  // the row was freed while its pull ran
            }
          });
        });
    if (Started == qz::kAdbWorkerNotStarted) {
      QFile::remove(Part);
      Row->SetStatusText(QStringLiteral("导出失败"));
      continue;
    }
    return;
  }
  if (m_OnIdle) m_OnIdle();
}

QString TExportQueue::Save(const QString& Part, const QString& Name) {
  for (int Number = 1; Number <= kMaxNumber; ++Number) {
    const QString Path = QDir(m_Folder).filePath(NumberedDocName(Name, Number));
    if (m_Saved.contains(Path)) continue;
    // The move itself refuses a name that is taken (EEXIST), whatever holds it.
    if (qz::MoveWithoutReplacing(Part, Path)) {
      m_Saved.insert(Path);
      return Path;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

void TExportQueue::ExportDone(IExportRow* Row, int32_t ErrCode) {
  if (Row) Row->SetStatusText(ErrCode == 0 ? Row->VersionName() : QStringLiteral("导出失败"));
  if (m_Queue.isEmpty()) {
    if (m_OnIdle) m_OnIdle();
  } else {
    ExportNext();
  }
}

}  // namespace phonemanager
