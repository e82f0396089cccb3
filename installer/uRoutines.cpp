#include "uRoutines.h"

#include "TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace installer {

namespace {

// The last part of a path written with either kind of delimiter.
QString LastPart(const QString& Path) {
  const qsizetype Cut = qMax(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
  return Path.mid(Cut + 1);
}

// Whether the process of ProcFolder belongs to this user: its /proc folder carries the owner's uid. Other
// users' processes are never ours to end, even when we could (as root).
bool OwnProcess(const QString& ProcFolder) {
  struct stat Info {};
  return ::stat(QFile::encodeName(ProcFolder).constData(), &Info) == 0 && Info.st_uid == ::getuid();
}

// The names a process goes by: its program file and its first argument.
QStringList ProcessNames(const QString& ProcFolder) {
  QStringList Names;
  if (const QString Exe = QFileInfo(ProcFolder + QStringLiteral("/exe")).symLinkTarget(); !Exe.isEmpty())
    Names << LastPart(Exe);
  QFile CmdLine(ProcFolder + QStringLiteral("/cmdline"));
  if (CmdLine.open(QIODevice::ReadOnly)) {
    const QByteArray Bytes = CmdLine.read(4096);
    const QString First = QFile::decodeName(Bytes.left(Bytes.indexOf('\0')));
    if (!First.isEmpty()) Names << LastPart(First);
  }
  return Names;
}

}  // namespace

bool SameTextAscii(const QString& A, const QString& B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i)
    if (qz::AsciiLower(A[i].unicode()) != qz::AsciiLower(B[i].unicode())) return false;
  return true;
}

QString SdkVersionName(int Level) {
  static const char* const kVersions[] = {"1.0", "1.1", "1.5",   "1.6", "2.0", "2.0.1", "2.1",  "2.2",
                                          "2.3", "2.3.3", "3.0", "3.1", "3.2", "4.0",   "4.0.3"};
  QString Name = QStringLiteral("Android");
  if (Level >= 1 && Level <= 15) Name += QLatin1Char(' ') + QLatin1String(kVersions[Level - 1]);
  return Name;
}

void KillProcessByName(const QString& ExeName) {
  if (ExeName.isEmpty()) return;
  const QStringList Entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& Entry : Entries) {
    bool Numeric = false;
    const qlonglong Pid = Entry.toLongLong(&Numeric);
    if (!Numeric || Pid <= 0) continue;
    const QString Folder = QStringLiteral("/proc/") + Entry;
    if (!OwnProcess(Folder)) continue;
    for (const QString& Name : ProcessNames(Folder)) {
      if (!SameTextAscii(Name, ExeName)) continue;
      ::kill(static_cast<pid_t>(Pid), SIGKILL);
      break;
    }
  }
}

}  // namespace installer
