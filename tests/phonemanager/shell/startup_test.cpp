// The built QzPhoneManager started twice in temporary HOME and XDG folders: the second start ends at once
// with exit code 0, and the first creates and destroys its windows and process-wide objects in order.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "QtTestSupport.h"

namespace {

const QString kProgram = QStringLiteral(QZ_OUTPUT_DIR "/QzPhoneManager");

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(kProgram));
    Env = qztest::EnvironmentWithHomeAt(Root.path());
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("QT_LOGGING_RULES", "qz.phonemanager.startup.debug=true");
    Env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    // No adb server to find and none to start.
    Env.insert("ADB", "/bin/false");
    Env.insert("ANDROID_ADB_SERVER_PORT", "1");
  }

  void Start(QProcess& Process) {
    Process.setProcessEnvironment(Env);
    Process.setWorkingDirectory(Root.path());  // not the program's folder: siblings are found beside it
    Process.start(kProgram, {});
    ASSERT_TRUE(Process.waitForStarted(10000));
  }

  // Reads the process's standard error until Line appears in it (bounded).
  bool WaitForLine(QProcess& Process, QByteArray& Seen, const QByteArray& Line) {
    QDeadlineTimer Deadline(60000);
    while (!Seen.contains(Line) && !Deadline.hasExpired() && Process.state() == QProcess::Running) {
      Process.waitForReadyRead(200);
      Seen += Process.readAllStandardError();
    }
    return Seen.contains(Line);
  }

  QString Registration() const {
    return Root.filePath("sysconfig/Qz6183/6183PhoneManager.ini");
  }

  QTemporaryDir Root;
  QProcessEnvironment Env;
};

}  // namespace

TEST_F(StartupTest, SecondStartEndsSilentlyAndTheFirstShutsDownInOrder) {
  QProcess First;
  Start(First);
  QByteArray FirstErr;
  ASSERT_TRUE(WaitForLine(First, FirstErr, "qz.phonemanager.startup: running")) << FirstErr.toStdString();
  ASSERT_TRUE(QFile::exists(Registration()));
  QFile::remove(Registration());

  QProcess Second;
  Start(Second);
  ASSERT_TRUE(Second.waitForFinished(30000));
  EXPECT_EQ(Second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second.exitCode(), 0);
  const QByteArray SecondErr = Second.readAllStandardError();
  EXPECT_FALSE(SecondErr.contains("qz.phonemanager")) << SecondErr.toStdString();
  EXPECT_TRUE(Second.readAllStandardOutput().isEmpty());
  // The registration runs before the single-instance check, in the second start too.
  EXPECT_EQ(QSettings(Registration(), QSettings::IniFormat).value("VersionCode").toString(), "201301061");
  EXPECT_EQ(First.state(), QProcess::Running);

  First.terminate();
  ASSERT_TRUE(First.waitForFinished(30000));
  EXPECT_EQ(First.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(First.exitCode(), 0);
  FirstErr += First.readAllStandardError();

  const char* const kOrder[] = {
      "process-wide objects ready",
      "created TMainForm",
      "created TDownloadForm",
      "created TOptionsForm",
      "created TSkinsForm",
      "created TMessageBoxForm",
      "hint font",
      "running",
      "event loop ended with 0",
      "destroyed TMessageBoxForm",
      "destroyed TSkinsForm",
      "destroyed TOptionsForm",
      "destroyed TDownloadForm",
      "destroyed TMainForm",
      "released the device observer",
      "releasing the settings, folder names, phone data and phone-link socket",
  };
  qsizetype At = 0;
  for (const char* Step : kOrder) {
    const qsizetype Found = FirstErr.indexOf(QByteArray("qz.phonemanager.startup: ") + Step, At);
    EXPECT_GE(Found, At) << "missing or out of order: " << Step << "\n" << FirstErr.toStdString();
    if (Found >= 0) At = Found;
  }
  // The main window saved the settings while it was destroyed.
  EXPECT_TRUE(QFile::exists(Root.filePath("data/Qz6183/6183PhoneManager/Config.xml")));

  // The lock went with the first process: a new start runs.
  QProcess Third;
  Start(Third);
  QByteArray ThirdErr;
  EXPECT_TRUE(WaitForLine(Third, ThirdErr, "qz.phonemanager.startup: running")) << ThirdErr.toStdString();
  Third.terminate();
  ASSERT_TRUE(Third.waitForFinished(30000));
  EXPECT_EQ(Third.exitCode(), 0);
}
