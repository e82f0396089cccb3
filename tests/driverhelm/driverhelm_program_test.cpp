// The built DriverHelm program: its single-instance lock, as the phone manager meets it when two phones
// without driver start two runs of "DriverHelm -Exit".

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "DriverHelmTestSupport.h"

namespace {

const char kProgram[] = QZ_OUTPUT_DIR "/DriverHelm";

// Whether some process holds a flock on File, read from /proc/locks without touching the lock.
bool IsLocked(const std::string& File) {
  struct stat Info {};
  if (::stat(File.c_str(), &Info) != 0) return false;
  std::ifstream Locks("/proc/locks");
  for (std::string Line; std::getline(Locks, Line);) {
    std::istringstream Fields(Line);
    std::string Number, Kind, Mode, Access, Pid, Device;
    Fields >> Number >> Kind >> Mode >> Access >> Pid >> Device;
    if (Kind != "FLOCK") continue;
    const size_t Colon = Device.rfind(':');
    if (Colon != std::string::npos && Device.substr(Colon + 1) == std::to_string(Info.st_ino)) return true;
  }
  return false;
}

TEST(DriverHelmProgram, ASecondInstanceEndsAtOnceWithOneAndShowsNothing) {
  const std::string Lock =
      std::string(std::getenv("XDG_RUNTIME_DIR")) + "/{5743121F-7E03-4F43-B5F6-06182B0D34E9}.lock";
  QProcess First;
  First.start(kProgram, {"-Exit"});
  ASSERT_TRUE(First.waitForStarted(10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return IsLocked(Lock); }, 20000)) << "the first instance took no lock";

  QProcess Second;
  Second.start(kProgram, {"-Exit"});
  ASSERT_TRUE(Second.waitForFinished(10000));
  EXPECT_EQ(Second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second.exitCode(), 1);
  EXPECT_EQ(Second.readAllStandardError(), QByteArray());  // not even the debugger line of a window
  EXPECT_EQ(First.state(), QProcess::Running);

  First.kill();
  ASSERT_TRUE(First.waitForFinished(10000));
  // The lock goes with its holder: the next start is a first instance again.
  EXPECT_FALSE(IsLocked(Lock));
}

}  // namespace
