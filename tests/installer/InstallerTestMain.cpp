#include "InstallerTest.h"

#include "TestFiles.h"
#include "TextUtils.h"

#include <QApplication>
#include <QTemporaryDir>

#include "QtTestSupport.h"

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
  return qztest::WaitUntil(Condition, TimeoutMs);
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
  // The system's MIME types (application/zip, the apk type) stay known, as on a desktop.
  qztest::PointHomeAt(Root.path(), true);
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
#ifdef INSTALLER_TEST_UDEV
  ::testing::AddGlobalTestEnvironment(qz::test::NewUdevBedEnvironment());
#endif
  return RUN_ALL_TESTS();
}
