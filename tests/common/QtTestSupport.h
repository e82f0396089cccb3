#pragma once
// What the Qt test programs share: home folders for this process or a program it starts, bounded waits on
// the event loop, the files of TestFiles.h by a Qt path, and readable failure messages for Qt values.
// Environment variables set for a while: TScopedEnv of TestFiles.h.

#include <QByteArrayView>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QUrl>

#include "TestFiles.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
inline void PrintTo(const QUrl& Url, std::ostream* Out) { *Out << '<' << Url.toString().toStdString() << '>'; }
inline void PrintTo(const QPoint& P, std::ostream* Out) { *Out << '(' << P.x() << ", " << P.y() << ')'; }
inline void PrintTo(const QRect& R, std::ostream* Out) {
  *Out << '(' << R.x() << ", " << R.y() << ' ' << R.width() << 'x' << R.height() << ')';
}

namespace qztest {

// HOME and every XDG_* variable with its folder below root ("home", "data", "config", "cache", "state",
// "runtime", "sysdata", "sysconfig"), each folder made and private to this user.
std::vector<std::pair<const char*, QString>> MakeHomeFolders(const QString& Root);

// Points this process's HOME and every XDG_* variable at MakeHomeFolders(root) for the rest of its life;
// only for a TestMain Environment hook, before any thread (a test uses TScopedEnv or TXdgSandbox). With
// KeepSystemData the system's data folders (MIME types among them) stay visible after the test's own
// "sysdata".
void PointHomeAt(const QString& Root, bool KeepSystemData);

// A program a test starts, with an environment of its own: this process's, with HOME and every XDG_*
// variable pointed at MakeHomeFolders(root).
QProcessEnvironment EnvironmentWithHomeAt(const QString& Root);

// The temporary folder that holds the program's private home; made by qz_test_home or
// qz_test_home_sysdata (PrivateHome.cpp), which the program links.
QString TestRoot();

// Runs the event loop until Condition holds or TimeoutMs has passed; returns Condition().
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 10000);

// Delivers the events already queued for this thread (posted events, then what the event loop has ready)
// without waiting for new ones: what a step has set in motion on this thread has then arrived.
void RunQueuedEvents();

// ReadFile, WriteFile and WriteScript of TestFiles.h for a QString path: ReadFile gives "" for a missing
// file; WriteFile makes missing folders and throws when it cannot write.
std::string ReadFile(const QString& Path);
void WriteFile(const QString& Path, QByteArrayView Bytes);
void WriteScript(const QString& Path, QByteArrayView Body);

// A folder reached through a link in a shared folder (sticky, writable for all), and a folder of the link's
// owner that it may point at instead: Real and Other below Root (made here), the link Root + "shared/x"
// (another user's where the test runs as root: PointLink). Other holds OtherFiles, given to that user as
// well when the test runs as root. Throws when it cannot be made.
class TRelinkedFolder {
 public:
  TRelinkedFolder(const QString& Root, std::vector<std::pair<QString, QByteArray>> OtherFiles);

  void PointAtReal() const;
  void PointAtOther() const;
  // Whether Other holds just its files, each with its bytes.
  bool OtherUntouched() const;

  const QString Real;   // ends with "/"
  const QString Other;  // ends with "/"
  const QString Link;

 private:
  std::vector<std::pair<QString, QByteArray>> m_OtherFiles;
};

}  // namespace qztest
