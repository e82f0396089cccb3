#include "QtTestMain.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#if defined(PM_TEST_WIDGETS) || defined(PM_TEST_UDEV)
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#ifdef PM_TEST_UDEV
#include "UdevBed.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>

namespace pmtest {

namespace {
QString g_Root;
}

QString TestRoot() { return g_Root; }

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  if (Condition()) return true;
  // The loop runs events without pause; the condition is looked at every few milliseconds.
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (Condition()) loop.quit();
  });
  check.start(2);
  QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return Condition();
}

}  // namespace pmtest

int main(int argc, char** argv) {
#ifdef PM_TEST_UDEV
  if (!qz::test::UmockdevLoaded()) return qz::test::RerunUnderUmockdev(argv);
#endif
  QTemporaryDir root;
  if (!root.isValid()) return 2;
  pmtest::g_Root = root.path();
  const struct {
    const char* Variable;
    const char* Folder;
  } kFolders[] = {{"HOME", "home"},           {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                  {"XDG_DATA_DIRS", "sysdata"}, {"XDG_CONFIG_DIRS", "sysconfig"}};
  for (const auto& folder : kFolders) {
    const QString path = root.filePath(QLatin1String(folder.Folder));
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv(folder.Variable, QFile::encodeName(path).constData(), 1);
  }
#if defined(PM_TEST_WIDGETS) || defined(PM_TEST_UDEV)
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("6183手机管家"));
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
#ifdef PM_TEST_UDEV
  ::testing::AddGlobalTestEnvironment(qz::test::NewUdevBedEnvironment());
#endif
  return RUN_ALL_TESTS();
}
