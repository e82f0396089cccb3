// qz::RunBounded against small shell commands: each outcome (exit code, signal, not started, time bound,
// exit status lost to another reaper), captured and bounded output, closed standard input, a replaced
// environment, and helpers of the child that outlive it. That the child inherits no other file is shown
// through its Qt face (run_and_wait_test).
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "uRunBounded.h"

using namespace qz;
using namespace std::chrono_literals;

namespace {

struct TRunCase {
  const char* Name;
  std::vector<std::string> Argv;
  std::function<void(TRunOptions&)> Options;
  TRunEnd End;
  int Value = 0;  // the exit code, the signal or the errno, by End
  std::optional<std::string> Output = std::nullopt;
  bool Cut = false;
};

void Capture(TRunOptions& Options) { Options.Output = TRunStream::Capture; }

const TRunCase kCases[] = {
    {"exit_0", {"sh", "-c", "exit 0"}, {}, TRunEnd::Exited, 0},
    {"exit_3", {"sh", "-c", "exit 3"}, {}, TRunEnd::Exited, 3},
    {"exit_255", {"/bin/sh", "-c", "exit 255"}, {}, TRunEnd::Exited, 255},
    {"killed_by_signal", {"sh", "-c", "kill -TERM $$; exit 0"}, {}, TRunEnd::Signalled, SIGTERM},
    {"missing_path", {"/nonexistent/adb", "start-server"}, {}, TRunEnd::NotStarted, ENOENT},
    {"name_not_in_path", {"qz-no-such-program"}, {}, TRunEnd::NotStarted, ENOENT},
    {"bare_name_without_path_search",
     {"sh", "-c", "exit 0"},
     [](TRunOptions& O) { O.SearchPath = false; },
     TRunEnd::NotStarted,
     ENOENT},
    {"not_a_program_file", {"/dev/null"}, {}, TRunEnd::NotStarted, EACCES},
    {"empty_vector", {}, {}, TRunEnd::NotStarted, ENOENT},
    {"empty_program", {""}, {}, TRunEnd::NotStarted, ENOENT},
    {"nul_in_an_argument", {"echo", std::string("a\0b", 3)}, {}, TRunEnd::NotStarted, EINVAL},
    // SIGKILL, not SIGTERM: a child that ignores SIGTERM ends all the same.
    {"time_bound_kills_one_ignoring_sigterm",
     {"sh", "-c", "trap '' TERM; echo started; while :; do :; done"},
     [](TRunOptions& O) {
       Capture(O);
       O.Timeout = 300ms;
     },
     TRunEnd::TimedOut,
     0},
    {"ends_within_its_bound", {"sh", "-c", "exit 5"}, [](TRunOptions& O) { O.Timeout = 30s; }, TRunEnd::Exited, 5},
    {"arguments_reach_it_verbatim",
     {"/usr/bin/printf", "[%s]", "a b", "'q'", "$HOME", "`id`", "x;y", "中文", "*"},
     Capture,
     TRunEnd::Exited,
     0,
     "[a b]['q'][$HOME][`id`][x;y][中文][*]"},
    {"standard_error_apart", {"sh", "-c", "echo out; echo err >&2"}, [](TRunOptions& O) {
       Capture(O);
       O.Error = TRunStream::Null;
     }, TRunEnd::Exited, 0, "out\n"},
    {"standard_error_with_output", {"sh", "-c", "echo out; echo err >&2; echo end"}, [](TRunOptions& O) {
       Capture(O);
       O.Error = TRunStream::WithOutput;
     }, TRunEnd::Exited, 0, "out\nerr\nend\n"},
    // Far more than a pipe holds: the rest is read and dropped, and the child is never blocked.
    {"big_output_bounded",
     {"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' a; exit 4"},
     [](TRunOptions& O) {
       Capture(O);
       O.MaxOutput = 1000;
     },
     TRunEnd::Exited,
     4,
     std::string(1000, 'a'),
     true},
    {"output_not_captured_is_empty", {"sh", "-c", "echo hidden"}, [](TRunOptions& O) { O.Output = TRunStream::Null; },
     TRunEnd::Exited, 0, ""},
    // A child reading a closed standard input meets its end at once.
    {"standard_input_closed",
     {"sh", "-c", "cat; read line; echo $?"},
     [](TRunOptions& O) {
       Capture(O);
       O.Input = TRunStream::Null;
     },
     TRunEnd::Exited,
     0,
     "1\n"},
    {"environment_replaced",
     {"/usr/bin/env"},
     [](TRunOptions& O) {
       Capture(O);
       O.Environment = std::vector<std::string>{"QZ_ONLY=1 2"};
     },
     TRunEnd::Exited,
     0,
     "QZ_ONLY=1 2\n"},
};

class RunBoundedCases : public testing::TestWithParam<TRunCase> {};

TEST_P(RunBoundedCases, Outcome) {
  const TRunCase& Case = GetParam();
  TRunOptions Options;
  if (Case.Options) Case.Options(Options);
  const TRunResult Result = RunBounded(Case.Argv, Options);
  SCOPED_TRACE(DescribeRunEnd(Result));
  ASSERT_EQ(Result.End, Case.End);
  switch (Case.End) {
    case TRunEnd::Exited:
      EXPECT_EQ(Result.ExitCode, Case.Value);
      break;
    case TRunEnd::Signalled:
      EXPECT_EQ(Result.Signal, Case.Value);
      break;
    case TRunEnd::NotStarted:
      EXPECT_EQ(Result.Error, Case.Value);
      break;
    case TRunEnd::TimedOut:
    case TRunEnd::StatusLost:
      break;
  }
  if (Case.Output) {
    EXPECT_EQ(Result.Output, *Case.Output);
  }
  EXPECT_EQ(Result.OutputCut, Case.Cut);
}

INSTANTIATE_TEST_SUITE_P(Table, RunBoundedCases, testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// True when the process is gone or only a zombie waiting for its parent.
bool Gone(const std::string& Pid) {
  std::ifstream Stat("/proc/" + Pid + "/stat");
  std::string Line;
  if (!std::getline(Stat, Line)) return true;
  const size_t Paren = Line.rfind(')');
  return Paren != std::string::npos && Paren + 2 < Line.size() && Line[Paren + 2] == 'Z';
}

// With a process group of its own, the time bound ends the helpers the child started too; without, a
// helper still holding the output pipe when the child ends does not hold the caller (its later output is
// not the child's).
TEST(RunBounded, HelpersOfTheChild) {
  TRunOptions Options;
  Options.Output = TRunStream::Capture;
  Options.OwnProcessGroup = true;
  Options.Timeout = 1s;
  const TRunResult Killed = RunBounded({"sh", "-c", "sleep 60 & echo $!; wait"}, Options);
  ASSERT_EQ(Killed.End, TRunEnd::TimedOut);
  const std::string Helper = Killed.Output.substr(0, Killed.Output.find('\n'));
  ASSERT_FALSE(Helper.empty());
  EXPECT_TRUE(qztest::PollUntil([&] { return Gone(Helper); }, 10s)) << Helper;

  Options = TRunOptions{};
  Options.Output = TRunStream::Capture;
  const TRunResult Left = RunBounded({"sh", "-c", "echo mine; sleep 60 & echo $!"}, Options);
  ASSERT_EQ(Left.End, TRunEnd::Exited);
  ASSERT_EQ(Left.Output.rfind("mine\n", 0), 0u);
  const std::string Lingering = Left.Output.substr(5, Left.Output.find('\n', 5) - 5);
  ::kill(std::stoi(Lingering), SIGKILL);
}

// A host that ignores SIGCHLD has its children reaped by the kernel: the run ended, but its exit status
// is gone. That is neither success nor "did not end in time".
TEST(RunBounded, ExitStatusReapedElsewhere) {
  struct sigaction Ignore {}, Previous {};
  Ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &Ignore, &Previous), 0);
  TRunOptions Bounded;
  Bounded.Timeout = 30s;
  const TRunResult Quick = RunBounded({"sh", "-c", "exit 3"}, {});
  const TRunResult Slower = RunBounded({"sh", "-c", "sleep 0.2; exit 0"}, Bounded);
  ::sigaction(SIGCHLD, &Previous, nullptr);
  EXPECT_EQ(Quick.End, TRunEnd::StatusLost) << DescribeRunEnd(Quick);
  EXPECT_EQ(Slower.End, TRunEnd::StatusLost) << DescribeRunEnd(Slower);
  EXPECT_EQ(DescribeRunEnd(Quick), "ended, exit status unknown");
}

}  // namespace
