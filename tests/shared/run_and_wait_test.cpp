// Both forms of RunAndWait against small shell scripts: exit codes, programs that cannot start, paths
// and arguments with blanks, signals, a time limit and the files the child inherits.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "RunAndWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

using namespace qz;
using namespace std::chrono_literals;

namespace {

// Writes an executable shell script and returns its path.
QString Script(const QString& Path, const QByteArray& Body, bool Executable = true) {
  qztest::WriteScript(Path, Body + "\n");
  if (!Executable) QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return Path;
}

struct RunCase {
  const char* Name;
  // Makes the program in Folder; returns program and arguments.
  std::function<std::pair<QString, QStringList>(const QString& Folder)> Make;
  std::optional<quint32> Exit;  // nullopt: the program does not run to its end
};

class RunAndWaitCases : public ::testing::TestWithParam<RunCase> {
 protected:
  QTemporaryDir m_Folder;
};

// The phone manager's form keeps the caller's preset on failure; the driver wizard's form never reads
// a failure as 0 ("driver installed").
TEST_P(RunAndWaitCases, BothForms) {
  const auto [program, arguments] = GetParam().Make(m_Folder.path());
  quint32 exitCode = 1;  // the driver check's preset
  const bool ran = RunAndWait(program, arguments, exitCode);
  const qint32 driverCode = RunAndWait(program, arguments);
  if (GetParam().Exit) {
    EXPECT_TRUE(ran);
    EXPECT_EQ(exitCode, *GetParam().Exit);
    EXPECT_EQ(driverCode, static_cast<qint32>(*GetParam().Exit));
  } else {
    EXPECT_FALSE(ran);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(driverCode, RunAndWaitFailed);
    EXPECT_NE(driverCode, 0);
  }
}

std::pair<QString, QStringList> Exits(const QString& Folder, int Code) {
  return {Script(Folder + QStringLiteral("/exit.sh"), "exit " + QByteArray::number(Code)), {}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunAndWaitCases,
    ::testing::Values(
        RunCase{"exit_0", [](const QString& f) { return Exits(f, 0); }, 0u},
        RunCase{"exit_3", [](const QString& f) { return Exits(f, 3); }, 3u},
        RunCase{"exit_255", [](const QString& f) { return Exits(f, 255); }, 255u},
        RunCase{"missing_program",
                [](const QString& f) { return std::pair{f + QStringLiteral("/DriverHelm"), QStringList{"-Exit"}}; },
                std::nullopt},
        RunCase{"not_executable",
                [](const QString& f) { return std::pair{Script(f + "/plain.sh", "exit 0", false), QStringList{}}; },
                std::nullopt},
        RunCase{"empty_program", [](const QString&) { return std::pair{QString(), QStringList{}}; }, std::nullopt},
        RunCase{"killed_by_signal",
                [](const QString& f) { return std::pair{Script(f + "/die.sh", "kill -TERM $$\nexit 0"), QStringList{}}; },
                std::nullopt},
        // Blanks and quotes stay inside one argument: no shell splits them.
        RunCase{"blanks_in_path_and_arguments",
                [](const QString& f) {
                  const QString program = Script(f + QStringLiteral("/dir with blanks/run me.sh"),
                                                 "[ \"$#\" = 2 ] && [ \"$1\" = 'a b' ] && [ \"$2\" = '\"q\" $HOME' ] && exit 7\n"
                                                 "exit 9");
                  return std::pair{program, QStringList{QStringLiteral("a b"), QStringLiteral("\"q\" $HOME")}};
                },
                7u},
        RunCase{"bare_name_found_in_path",
                [](const QString&) { return std::pair{QStringLiteral("sh"), QStringList{"-c", "exit 4"}}; }, 4u}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RunAndWait, TimeLimitKillsTheProgram) {
  quint32 exitCode = 1;
  EXPECT_FALSE(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, exitCode, 200ms));
  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, 200ms), RunAndWaitFailed);
  // A program that ends in time is not affected by the limit.
  EXPECT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 5")}, exitCode, 10s));
  EXPECT_EQ(exitCode, 5u);
}

// Only the standard streams reach the child, even a descriptor the parent left inheritable.
TEST(RunAndWait, ChildInheritsNoOtherFile) {
  QTemporaryDir folder;
  const int fd = ::open(QFile::encodeName(folder.filePath("open.txt")).constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 3);
  quint32 exitCode = 99;
  const QString check = QStringLiteral("[ -e /proc/self/fd/%1 ] && exit 1; [ -e /proc/self/fd/2 ] || exit 2; exit 0").arg(fd);
  EXPECT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), check}, exitCode));
  EXPECT_EQ(exitCode, 0u);
  ::close(fd);
}

}  // namespace
