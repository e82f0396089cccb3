// The installer's settings file, folders and registration, and its small routines.
#include "InstallerTest.h"
#include "TestFiles.h"
#include "uConfig.h"
#include "uRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using installer::TConfig;
using insttest::Q;

namespace {

class ConfigFile : public ::testing::Test {
 protected:
  QString Path() const { return Q(Dir / "Config.ini"); }
  void Write(const std::string& Bytes) { qztest::WriteFile(Dir / "Config.ini", Bytes); }
  std::string Read() const { return qztest::ReadFile(Dir / "Config.ini"); }

  qztest::TempDir Dir;
};

TEST_F(ConfigFile, MissingFileGivesTheDefaultsAndReadsCreateNothing) {
  TConfig Config(Path());
  EXPECT_FALSE(Config.AutoAssociate());
  EXPECT_EQ(Config.Location(), 1);
  EXPECT_FALSE(fs::exists(Dir / "Config.ini"));
}

TEST_F(ConfigFile, ReadsValuesAsTheProfileFunctionsDo) {
  const struct {
    const char* Name;
    std::string Text;
    bool AutoAssociate;
    int Location;
  } kCases[] = {
      {"phone memory", "[Root]\nLocation=0\n", false, 0},
      {"any other location", "[Root]\nLocation=7\n", false, 7},
      {"nonzero is true", "[Root]\nAutoAssociate=2\n", true, 1},
      {"names ignore case, blanks around", "[root]\r\n autoassociate = 1 \r\nLOCATION\t=\t0\r\n", true, 0},
      {"hexadecimal", "[Root]\nLocation=0x10\nAutoAssociate=$0\n", false, 16},
      {"negative", "[Root]\nLocation=-3\n", false, -3},
      {"not numbers give the defaults", "[Root]\nLocation=abc\nAutoAssociate=yes\n", false, 1},
      {"empty value", "[Root]\nLocation=\n", false, 1},
      {"quoted value", "[Root]\nLocation=\"0\"\n", false, 0},
      {"first occurrence counts", "[Root]\nLocation=0\nLocation=1\n[Root]\nLocation=5\n", false, 0},
      {"other section", "[Other]\nLocation=0\nAutoAssociate=1\n", false, 1},
      {"comment", "[Root]\n;Location=0\n", false, 1},
      {"no line end", "[Root]\nLocation=0", false, 0},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    Write(Case.Text);
    TConfig Config(Path());
    EXPECT_EQ(Config.AutoAssociate(), Case.AutoAssociate);
    EXPECT_EQ(Config.Location(), Case.Location);
    EXPECT_EQ(Read(), Case.Text) << "a read changed the file";
  }
}

TEST_F(ConfigFile, WritesGoToTheFileAtOnceAndKeepItsOtherLines) {
  Write("; kept\n[Other]\nLocation=9\n[ROOT]\nlocation=1\nExtra=z\n\n[Last]\nY=2\n");
  TConfig Config(Path());
  Config.SetLocation(0);
  Config.SetAutoAssociate(true);
  EXPECT_EQ(Read(), "; kept\n[Other]\nLocation=9\n[ROOT]\nLocation=0\nExtra=z\nAutoAssociate=1\n\n[Last]\nY=2\n");
  // A second object over the same file sees the writes: nothing is cached.
  TConfig Other(Path());
  EXPECT_EQ(Other.Location(), 0);
  EXPECT_TRUE(Other.AutoAssociate());
  Other.SetAutoAssociate(false);
  EXPECT_FALSE(Config.AutoAssociate());
}

TEST_F(ConfigFile, FirstWriteCreatesTheSectionAndLeavesNoTemporaryFile) {
  TConfig Config(Path());
  Config.SetLocation(0);
  EXPECT_EQ(Read(), "[Root]\nLocation=0\n");
  EXPECT_EQ(QDir(Q(Dir.Path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"Config.ini"});
}

TEST_F(ConfigFile, UnreadableFileIsKeptAsideAndTheDefaultsApply) {
  const auto AsDirectory = [this] { fs::create_directory(Dir / "Config.ini"); };
  const struct {
    const char* Name;
    std::function<void()> Make;
  } kCases[] = {
      {"NUL bytes", [this] { Write(std::string("[Root]\nLocation=0\n\0\x01", 21)); }},
      {"too large", [this] { Write("[Root]\nLocation=0\n" + std::string(installer::kMaxConfigBytes, ';')); }},
      {"a folder", AsDirectory},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dir / "Config.ini");
    fs::remove_all(Dir / "Config.ini.corrupt");
    Case.Make();
    TConfig Config(Path());
    EXPECT_EQ(Config.Location(), 1);
    EXPECT_FALSE(fs::exists(Dir / "Config.ini"));
    EXPECT_TRUE(fs::exists(Dir / "Config.ini.corrupt"));
    Config.SetAutoAssociate(true);
    EXPECT_EQ(Read(), "[Root]\nAutoAssociate=1\n");
  }
}

TEST_F(ConfigFile, WriteThatCannotBeStoredIsSwallowed) {
  qztest::WriteFile(Dir / "file", "x");
  TConfig Config(Q(Dir / "file" / "Config.ini"));
  Config.SetLocation(0);
  EXPECT_EQ(Config.Location(), 1);
}

TEST(InstallerFolders, DataPathLiesBelowTheApplicationDataFolderAndIsMade) {
  const QString Expected = insttest::TestRoot() + "/data/Qz6183/6183Installer/";
  QDir(Expected).removeRecursively();
  installer::ClearFolderCache();
  EXPECT_EQ(installer::DataPath(), Expected);
  EXPECT_TRUE(QFileInfo(Expected).isDir());
  installer::ReleaseConfig();
  EXPECT_EQ(installer::Config().FileName(), Expected + "Config.ini");
  installer::ReleaseConfig();
  EXPECT_EQ(installer::AppPath(), QCoreApplication::applicationDirPath() + "/");
}

TEST(InstallerRegistration, RecordsPlaceAndVersion) {
  installer::RegisterInstaller();
  QSettings Record(insttest::TestRoot() + "/sysconfig/Qz6183/6183Installer.ini", QSettings::IniFormat);
  EXPECT_EQ(Record.value("VersionCode").toString(), "201212311");
  EXPECT_EQ(Record.value("VersionName").toString(), "1.0.0");
  EXPECT_EQ(Record.value("Default").toString(), QCoreApplication::applicationFilePath());
  EXPECT_EQ(Record.value("Path").toString(), QCoreApplication::applicationDirPath() + "/");
}

TEST(InstallerRoutines, SdkVersionNames) {
  const struct {
    int Level;
    const char* Name;
  } kCases[] = {{-1, "Android"},       {0, "Android"},      {1, "Android 1.0"},   {2, "Android 1.1"},
                {3, "Android 1.5"},    {4, "Android 1.6"},  {5, "Android 2.0"},   {6, "Android 2.0.1"},
                {7, "Android 2.1"},    {8, "Android 2.2"},  {9, "Android 2.3"},   {10, "Android 2.3.3"},
                {11, "Android 3.0"},   {12, "Android 3.1"}, {13, "Android 3.2"},  {14, "Android 4.0"},
                {15, "Android 4.0.3"}, {16, "Android"},     {19, "Android"}};
  for (const auto& Case : kCases) EXPECT_EQ(installer::SdkVersionName(Case.Level), Case.Name) << Case.Level;
}

TEST(InstallerRoutines, KillProcessByNameIgnoresTheCaseOfLettersOnly) {
  qztest::TempDir Dir;
  for (const char* Name : {"tadb.exe", "tadb.exe2", "Täd.exe"})
    fs::copy_file("/bin/sleep", Dir / Name);
  QProcess Target, Longer, Umlaut;
  Target.start(Q(Dir / "tadb.exe"), {"30"});
  Longer.start(Q(Dir / "tadb.exe2"), {"30"});
  Umlaut.start(Q(Dir / "Täd.exe"), {"30"});
  for (QProcess* Process : {&Target, &Longer, &Umlaut}) ASSERT_TRUE(Process->waitForStarted(5000));

  installer::KillProcessByName("TADB.EXE");
  installer::KillProcessByName("TÄD.EXE");  // Ä is not one of A-Z
  EXPECT_TRUE(Target.waitForFinished(5000));
  EXPECT_EQ(Target.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(Longer.state(), QProcess::Running);
  EXPECT_EQ(Umlaut.state(), QProcess::Running);
  for (QProcess* Process : {&Longer, &Umlaut}) {
    Process->kill();
    Process->waitForFinished(5000);
  }
}

}  // namespace
