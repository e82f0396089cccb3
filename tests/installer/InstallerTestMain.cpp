#include "InstallerTest.h"

#include "TestFiles.h"
#include "TextUtils.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#ifdef INSTALLER_TEST_UDEV
#include "UdevBed.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>

namespace insttest {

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
  Check.start(2);
  QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
  Loop.exec();
  return Condition();
}

void MakeQpk(const std::filesystem::path& Path, const std::string& ConfigIni,
             const std::vector<std::pair<std::string, std::string>>& Payload, bool Icon) {
  std::vector<qztest::ZipEntry> Entries{{"Config.ini", qz::Utf8ToGbk(ConfigIni)}};
  if (Icon) Entries.push_back({"icon.png", qztest::TinyPng()});
  for (const auto& [Name, Data] : Payload) Entries.push_back({Name, Data});
  qztest::MakeZip(Path, Entries);
}

}  // namespace insttest

int main(int argc, char** argv) {
#ifdef INSTALLER_TEST_UDEV
  if (!qz::test::UmockdevLoaded()) return qz::test::RerunUnderUmockdev(argv);
  // The programs this one starts (aapt, the driver wizard's stand-in) need neither umockdev nor the
  // sanitizer runtime that the re-run preloaded.
  unsetenv("LD_PRELOAD");
#endif
  QTemporaryDir Root;
  if (!Root.isValid()) return 2;
  insttest::g_Root = Root.path();
  const struct {
    const char* Variable;
    const char* Folder;
  } kFolders[] = {{"HOME", "home"},           {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                  {"XDG_DATA_DIRS", "sysdata"}, {"XDG_CONFIG_DIRS", "sysconfig"}};
  for (const auto& Folder : kFolders) {
    const QString Path = Root.filePath(QLatin1String(Folder.Folder));
    QDir().mkpath(Path);
    QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv(Folder.Variable, QFile::encodeName(Path).constData(), 1);
  }
  // The system's MIME types (application/zip, the apk type) stay known, as on a desktop.
  setenv("XDG_DATA_DIRS", QFile::encodeName(Root.filePath("sysdata") + ":/usr/local/share:/usr/share").constData(), 1);
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
#ifdef INSTALLER_TEST_UDEV
  ::testing::AddGlobalTestEnvironment(qz::test::NewUdevBedEnvironment());
#endif
  return RUN_ALL_TESTS();
}
