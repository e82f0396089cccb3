/*
 * Runs the shell tests in a QApplication whose home and XDG folders all lie inside one temporary
 * folder, made before the application starts. TestRoot gives that folder's path. WaitUntil runs a
 * local event loop that checks a condition every 5 ms until it holds or the timeout ends.
 */
#include "ShellTest.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace shelltest {

namespace {
QString g_Root;
}

QString TestRoot() { return g_Root; }

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  if (Condition()) return true;
  QEventLoop Loop;
  QTimer Check;
  QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
    if (Condition()) Loop.quit();
  });
  Check.start(5);
  QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
  Loop.exec();
  // Checked once more after the loop, so a condition met just as the timeout fired still counts as
  // true.
  return Condition();
}

}  // namespace shelltest

int main(int argc, char** argv) {
  QTemporaryDir Root;
  // Exit code 2 keeps a missing temporary folder apart from the test failures reported by
  // RUN_ALL_TESTS.
  if (!Root.isValid()) return 2;
  shelltest::g_Root = Root.path();
  const struct {
    const char* Variable;
    const char* Folder;
  } kFolders[] = {{"HOME", "home"},           {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                  {"XDG_DATA_DIRS", "sysdata"}, {"XDG_CONFIG_DIRS", "sysconfig"}};
  for (const auto& Folder : kFolders) {
    const QString Path = Root.filePath(QLatin1String(Folder.Folder));
    QDir().mkpath(Path);
    // Owner-only access, as the XDG spec requires of the runtime folder.
    QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv(Folder.Variable, QFile::encodeName(Path).constData(), 1);
  }
  // Qt takes this attribute only before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication App(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("6183手机管家"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
