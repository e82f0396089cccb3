// The built 6183Installer, started from a program folder of its own (a copy of the program beside links to
// the libraries), in the test's HOME and XDG folders: started twice, both run; its command line; its end.
#include "InstallerTest.h"
#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using insttest::Q;

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Apps = new qztest::TempDir;
    qztest::MakeApk(*Apps / "a.apk", {.packageName = "com.example.a"});
    insttest::MakeQpk(*Apps / "b.qpk", "[Info]\r\nAppName=B\r\nPackageName=com.example.b\r\n", {{"data/x", "x"}});
  }
  static void TearDownTestSuite() {
    delete Apps;
    Apps = nullptr;
  }

  void SetUp() override {
    // The program finds its libraries, aapt and the files it scans in its own folder.
    fs::create_directory(Bin());
    fs::copy_file(fs::path(QZ_OUTPUT_DIR) / "6183Installer", Bin() / "6183Installer");
    for (const auto& Entry : fs::directory_iterator(QZ_OUTPUT_DIR)) {
      const std::string Name = Entry.path().filename().string();
      if (Name.find(".so") != std::string::npos || Name == "aapt") fs::create_symlink(Entry.path(), Bin() / Name);
    }
    fs::copy_file(*Apps / "a.apk", Bin() / "a.apk");
    fs::copy_file(*Apps / "b.qpk", Bin() / "b.qpk");

    Env = qztest::EnvironmentWithHomeAt(Q(Dir.Path()));
    // The system's MIME types stay known, as in this process.
    Env.insert("XDG_DATA_DIRS", qEnvironmentVariable("XDG_DATA_DIRS"));
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("QT_LOGGING_RULES", "qz.*.debug=true");
    Env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    Env.insert("ADB", "/bin/false");
    Env.insert("ANDROID_ADB_SERVER_PORT", "1");
    // Associated silently at start, so no prompt waits for a click.
    const fs::path Data = Dir / "data" / "Qz6183" / "6183Installer";
    fs::create_directories(Data);
    qztest::WriteFile(Data / "Config.ini", "[Root]\nAutoAssociate=1\n");
  }

  fs::path Bin() const { return Dir / "bin"; }

  void Start(QProcess& Process, const QStringList& Arguments, const fs::path& Folder = {}) {
    Process.setProcessEnvironment(Env);
    Process.setWorkingDirectory(Q(Folder.empty() ? Dir.Path() : Folder));
    Process.start(Q(Bin() / "6183Installer"), Arguments);
    ASSERT_TRUE(Process.waitForStarted(10000));
  }
  // Reads the process's standard error until Line appears in it (bounded).
  static bool WaitForLine(QProcess& Process, QByteArray& Seen, const QByteArray& Line) {
    QDeadlineTimer Deadline(60000);
    while (!Seen.contains(Line) && !Deadline.hasExpired() && Process.state() == QProcess::Running) {
      Process.waitForReadyRead(200);
      Seen += Process.readAllStandardError();
    }
    return Seen.contains(Line);
  }
  // SIGTERM ends the program as closing its window does.
  static void End(QProcess& Process, QByteArray& Seen) {
    Process.terminate();
    ASSERT_TRUE(Process.waitForFinished(30000));
    Seen += Process.readAllStandardError();
    EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Process.exitCode(), 0) << Seen.toStdString();
  }

  static qztest::TempDir* Apps;
  qztest::TempDir Dir;
  QProcessEnvironment Env;
};

qztest::TempDir* ProgramTest::Apps = nullptr;

TEST_F(ProgramTest, TwoStartsRunSideBySideAndEachEndsInOrder) {
  QProcess First, Second;
  QByteArray FirstErr, SecondErr;
  Start(First, {});
  Start(Second, {});
  ASSERT_TRUE(WaitForLine(First, FirstErr, "load ended, 2 rows")) << FirstErr.toStdString();
  ASSERT_TRUE(WaitForLine(Second, SecondErr, "load ended, 2 rows")) << SecondErr.toStdString();
  End(First, FirstErr);
  End(Second, SecondErr);

  const char* const kOrder[] = {
      "qz.installer.startup: process-wide objects ready",
      "qz.installer.startup: created TMainForm",
      "qz.installer.startup: hint font",
      "qz.installer.startup: running",
      "qz.installer.packages: added ",
      "qz.installer.main: load ended, 2 rows",
      "qz.installer.startup: event loop ended with 0",
      "qz.installer.startup: destroyed TMainForm",
      "qz.installer.startup: released the package manager, the settings and the folder names",
  };
  for (const QByteArray* Log : {&FirstErr, &SecondErr}) {
    qsizetype At = 0;
    for (const char* Step : kOrder) {
      const qsizetype Found = Log->indexOf(Step, At);
      EXPECT_GE(Found, At) << "missing or out of order: " << Step << "\n" << Log->toStdString();
      if (Found >= 0) At = Found;
    }
    // The folder scan takes the apk before the qpk.
    EXPECT_LT(Log->indexOf("added " + QFile::encodeName(Q(Bin() / "a.apk"))),
              Log->indexOf("added " + QFile::encodeName(Q(Bin() / "b.qpk"))));
  }

  QSettings Record(Q(Dir / "sysconfig" / "Qz6183" / "6183Installer.ini"), QSettings::IniFormat);
  EXPECT_EQ(Record.value("VersionCode").toString(), "201212311");
  EXPECT_EQ(Record.value("Path").toString(), Q(Bin()) + "/");
  // The association names the program that made it.
  const QByteArray Entry = qztest::ReadFile(Dir / "data" / "applications" / "6183Installer.APK.desktop").c_str();
  EXPECT_TRUE(Entry.contains(QFile::encodeName(Q(Bin() / "6183Installer")))) << Entry.toStdString();
}

TEST_F(ProgramTest, CommandLineIsOneFilePath) {
  fs::create_directories(Dir / "下载 目录");
  const fs::path Chinese = Dir / "下载 目录" / "应用 安装.apk";
  fs::copy_file(*Apps / "a.apk", Chinese);
  fs::copy_file(*Apps / "a.apk", Dir / "relative.apk");
  qztest::WriteFile(Dir / "notes.txt", "text");
  const struct {
    const char* Name;
    QStringList Arguments;
    int Rows;
    fs::path Added;  // the one file added, when not the scan
  } kCases[] = {
      {"blanks and Chinese", {Q(Chinese)}, 1, Chinese},
      {"relative to the start folder", {"relative.apk"}, 1, Dir / "relative.apk"},
      {"missing file", {Q(Dir / "missing.apk")}, 2, {}},
      {"two files", {Q(Chinese), Q(Dir / "relative.apk")}, 2, {}},
      {"a file that is no package", {Q(Dir / "notes.txt")}, 0, {}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    QProcess Program;
    QByteArray Err;
    Start(Program, Case.Arguments);
    const QByteArray Ended = "load ended, " + QByteArray::number(Case.Rows) + " rows";
    EXPECT_TRUE(WaitForLine(Program, Err, Ended)) << Err.toStdString();
    if (!Case.Added.empty()) {
      EXPECT_TRUE(Err.contains("added " + QFile::encodeName(Q(Case.Added)) + "\n")) << Err.toStdString();
      EXPECT_FALSE(Err.contains("a.apk\n")) << "the program folder was scanned";
    }
    End(Program, Err);
  }
}

}  // namespace
