/*
 * Gives the Qt test programs private home folders, bounded waits on the Qt event loop, and
 * QString-path forms of the TestFiles.h file helpers. MakeHomeFolders creates owner-only folders
 * below a root and pairs each with its variable. PointHomeAt writes these pairs into this
 * process's environment, and EnvironmentWithHomeAt writes them into a copy for a child process.
 * TRelinkedFolder builds a sticky shared folder holding a symbolic link that PointLink can flip
 * between Real and Other; run as root, Other belongs to kOtherUser.
 */
#include "QtTestSupport.h"

#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace qztest {

std::vector<std::pair<const char*, QString>> MakeHomeFolders(const QString& Root) {
  const struct {
    const char* Variable;
    const char* Folder;
  } kFolders[] = {{"HOME", "home"},           {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                  {"XDG_DATA_DIRS", "sysdata"}, {"XDG_CONFIG_DIRS", "sysconfig"}};
  std::vector<std::pair<const char*, QString>> folders;
  const QDir base(Root);
  for (const auto& folder : kFolders) {
    const QString path = base.filePath(QLatin1String(folder.Folder));
    QDir().mkpath(path);
    // Each folder is made readable, writable and searchable by its owner only, as the XDG base
    // directory rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    folders.emplace_back(folder.Variable, path);
  }
  return folders;
}

void PointHomeAt(const QString& Root, bool KeepSystemData) {
  for (const auto& [variable, path] : MakeHomeFolders(Root))
    setenv(variable, QFile::encodeName(path).constData(), 1);
  // This runs after the loop, so it overwrites the plain "sysdata" value: the private folder stays
  // first, and /usr/local/share and /usr/share are searched after it.
  if (KeepSystemData) {
    const QString own = QDir(Root).filePath(QStringLiteral("sysdata"));
    setenv("XDG_DATA_DIRS", QFile::encodeName(own + QStringLiteral(":/usr/local/share:/usr/share")).constData(), 1);
  }
}

// Other variables pass through from the system environment. XDG_DATA_DIRS is only the private
// "sysdata" here, because the KeepSystemData extension is never added.
QProcessEnvironment EnvironmentWithHomeAt(const QString& Root) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [variable, path] : MakeHomeFolders(Root)) env.insert(QString::fromLatin1(variable), path);
  return env;
}

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  // A condition that already holds returns at once, without running a loop.
  if (Condition()) return true;
  // The loop runs events without pause; the condition is looked at every few milliseconds.
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (Condition()) loop.quit();
  });
  // The condition is polled every 2 ms, while the single shot below ends the loop at TimeoutMs.
  check.start(2);
  QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  // The condition is checked again, so a timeout that races a late success still returns true.
  return Condition();
}

void RunQueuedEvents() {
  // Posted events are delivered first, then processEvents handles whatever is ready without
  // blocking for more.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

namespace {
// encodeName gives the local file-name bytes Qt itself would use for this path.
std::filesystem::path StdPath(const QString& Path) { return QFile::encodeName(Path).toStdString(); }
std::string StdBytes(QByteArrayView Bytes) { return std::string(Bytes.data(), static_cast<size_t>(Bytes.size())); }
}  // namespace

std::string ReadFile(const QString& Path) { return ReadFile(StdPath(Path)); }
void WriteFile(const QString& Path, QByteArrayView Bytes) { WriteFile(StdPath(Path), StdBytes(Bytes)); }
void WriteScript(const QString& Path, QByteArrayView Body) { WriteScript(StdPath(Path), StdBytes(Body)); }

TRelinkedFolder::TRelinkedFolder(const QString& Root, std::vector<std::pair<QString, QByteArray>> OtherFiles)
    : Real(Root + "/real/"), Other(Root + "/other/"), Link(Root + "/shared/x"), m_OtherFiles(std::move(OtherFiles)) {
  const QString shared = Root + "/shared";
  for (const QString& folder : {Real, Other, shared})
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make " + folder.toStdString());
  // 01777 sets the sticky bit and makes the folder writable for all, the same mode as /tmp.
  if (::chmod(QFile::encodeName(shared).constData(), 01777) != 0) throw std::runtime_error("cannot share the folder");
  QStringList owned{Other};
  for (const auto& [name, bytes] : m_OtherFiles) {
    WriteFile(Other + name, bytes);
    owned << Other + name;
  }
  // Only as root can Other and its files be given to kOtherUser; otherwise they stay this user's.
  if (::geteuid() == 0) {
    for (const QString& path : owned)
      if (::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) != 0)
        throw std::runtime_error("cannot give " + path.toStdString() + " to another user");
  }
  // The link starts out pointing at Real.
  PointAtReal();
}

void TRelinkedFolder::PointAtReal() const { PointLink(StdPath(Link), StdPath(Real)); }
void TRelinkedFolder::PointAtOther() const { PointLink(StdPath(Link), StdPath(Other)); }

bool TRelinkedFolder::OtherUntouched() const {
  QStringList names;
  for (const auto& [name, bytes] : m_OtherFiles) {
    if (ReadFile(Other + name) != bytes.toStdString()) return false;
    names << name;
  }
  names.sort();
  // The listing includes hidden entries and is sorted by name. An extra file, a missing file or a
  // subfolder therefore makes the lists differ.
  return QDir(Other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name) == names;
}

}  // namespace qztest
