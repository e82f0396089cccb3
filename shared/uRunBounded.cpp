#include "uRunBounded.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace qz {

namespace {

using Clock = std::chrono::steady_clock;

// Without pidfd support (old kernels, some sandboxes) the child's end is looked for at this interval.
constexpr int kFallbackPollMs = 10;

class TFd {
 public:
  explicit TFd(int Fd = -1) : m_Fd(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  int Get() const { return m_Fd; }
  void Reset(int Fd = -1) {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = Fd;
  }

 private:
  int m_Fd;
};

class TSpawnSetup {
 public:
  TSpawnSetup() {
    posix_spawn_file_actions_init(&Actions);
    posix_spawnattr_init(&Attributes);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
  ~TSpawnSetup() {
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
  }
  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attributes;
};

std::vector<char*> Pointers(std::vector<std::string>& Texts) {
  std::vector<char*> Result;
  Result.reserve(Texts.size() + 1);
  for (std::string& Text : Texts) Result.push_back(Text.data());
  Result.push_back(nullptr);
  return Result;
}

bool HoldsNul(const std::vector<std::string>& Texts) {
  return std::any_of(Texts.begin(), Texts.end(),
                     [](const std::string& Text) { return Text.find('\0') != std::string::npos; });
}

// What the child ended with, reaped; StatusLost when someone else reaped it first.
void Reap(pid_t Pid, TRunResult& Result) {
  int Status = 0;
  for (;;) {
    if (::waitpid(Pid, &Status, 0) == Pid) break;
    if (errno == EINTR) continue;
    Result.End = TRunEnd::StatusLost;
    return;
  }
  if (WIFEXITED(Status)) {
    Result.End = TRunEnd::Exited;
    Result.ExitCode = WEXITSTATUS(Status);
  } else {
    Result.End = TRunEnd::Signalled;
    Result.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  }
}

// True when the child has ended (reaped or not), asked without blocking.
bool HasEnded(pid_t Pid) {
  siginfo_t Info{};
  if (::waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return Info.si_pid == Pid;
}

class TCapture {
 public:
  TCapture(int Fd, TRunResult& Result, std::size_t Limit) : m_Fd(Fd), m_Result(Result), m_Limit(Limit) {}

  // Reads what is there; false at the end of the output (or a read error).
  bool ReadSome() {
    for (;;) {
      const ssize_t Count = ::read(m_Fd, m_Chunk, sizeof m_Chunk);
      if (Count > 0) {
        Keep(static_cast<std::size_t>(Count));
        return true;
      }
      if (Count < 0 && errno == EINTR) continue;
      return Count < 0 && errno == EAGAIN;
    }
  }

  // The child has ended: what it wrote is all in the pipe now. Takes that much, not waiting for helpers
  // of the child that may still hold the pipe open (their later output is not the child's).
  void Drain() {
    ::fcntl(m_Fd, F_SETFL, ::fcntl(m_Fd, F_GETFL) | O_NONBLOCK);
    const int PipeSize = ::fcntl(m_Fd, F_GETPIPE_SZ);
    const std::size_t Bound = PipeSize > 0 ? static_cast<std::size_t>(PipeSize) : 1 << 20;
    for (std::size_t Taken = 0; Taken < Bound;) {
      const ssize_t Count = ::read(m_Fd, m_Chunk, std::min(sizeof m_Chunk, Bound - Taken));
      if (Count < 0 && errno == EINTR) continue;
      if (Count <= 0) break;
      Keep(static_cast<std::size_t>(Count));
      Taken += static_cast<std::size_t>(Count);
    }
  }

 private:
  void Keep(std::size_t Count) {
    const std::size_t Room = m_Limit - std::min(m_Limit, m_Result.Output.size());
    m_Result.Output.append(m_Chunk, std::min(Room, Count));
    if (Count > Room) m_Result.OutputCut = true;
  }

  int m_Fd;
  TRunResult& m_Result;
  std::size_t m_Limit;
  char m_Chunk[65536];
};

// Kills the child (and its group) after the time bound. A child that may no longer be signalled (it
// became another user's, as a set-user-id program does) cannot be reaped without waiting for good, and
// is left to end by itself.
void KillAndReap(pid_t Pid, int PidFd, bool Group) {
  if (Group) ::kill(-Pid, SIGKILL);
  // Through the pidfd the signal never reaches another process that took over a reaped child's pid.
  const int Sent = PidFd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, PidFd, SIGKILL, nullptr, 0))
                              : ::kill(Pid, SIGKILL);
  if (Sent != 0 && errno == EPERM) return;
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TRunResult RunBounded(const std::vector<std::string>& Argv, const TRunOptions& Options) {
  TRunResult Result;
  Result.End = TRunEnd::NotStarted;
  if (Argv.empty() || Argv.front().empty()) {
    Result.Error = ENOENT;
    return Result;
  }
  if (HoldsNul(Argv) || (Options.Environment && HoldsNul(*Options.Environment))) {
    Result.Error = EINVAL;
    return Result;
  }

  const bool Capture = Options.Output == TRunStream::Capture;
  TFd ReadEnd, WriteEnd;
  if (Capture) {
    int Fds[2];
    // Close-on-exec, so a program another thread starts at the same moment never holds the write end
    // (which would keep this read from seeing the end of the output).
    if (::pipe2(Fds, O_CLOEXEC) != 0) {
      Result.Error = errno;
      return Result;
    }
    ReadEnd.Reset(Fds[0]);
    WriteEnd.Reset(Fds[1]);
  }

  TSpawnSetup Setup;
  posix_spawn_file_actions_t* Actions = &Setup.Actions;
  if (Options.Input == TRunStream::Null) posix_spawn_file_actions_addopen(Actions, 0, "/dev/null", O_RDONLY, 0);
  if (Capture) posix_spawn_file_actions_adddup2(Actions, WriteEnd.Get(), 1);
  else if (Options.Output == TRunStream::Null)
    posix_spawn_file_actions_addopen(Actions, 1, "/dev/null", O_WRONLY, 0);
  if (Options.Error == TRunStream::WithOutput) posix_spawn_file_actions_adddup2(Actions, 1, 2);
  else if (Options.Error == TRunStream::Null) posix_spawn_file_actions_addopen(Actions, 2, "/dev/null", O_WRONLY, 0);
  // Only the standard streams reach the child, even descriptors the caller left inheritable.
  posix_spawn_file_actions_addclosefrom_np(Actions, 3);

  sigset_t Signals;
  sigemptyset(&Signals);
  posix_spawnattr_setsigmask(&Setup.Attributes, &Signals);
  sigfillset(&Signals);
  posix_spawnattr_setsigdefault(&Setup.Attributes, &Signals);
  short Flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (Options.OwnProcessGroup) {
    Flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&Setup.Attributes, 0);
  }
  posix_spawnattr_setflags(&Setup.Attributes, Flags);

  std::vector<std::string> Arguments = Argv;
  std::vector<std::string> Environment = Options.Environment.value_or(std::vector<std::string>{});
  std::vector<char*> ArgumentPointers = Pointers(Arguments);
  std::vector<char*> EnvironmentPointers = Pointers(Environment);
  char** EnvironmentBlock = Options.Environment ? EnvironmentPointers.data() : environ;

  pid_t Pid = -1;
  const int Error = Options.SearchPath
                        ? ::posix_spawnp(&Pid, Argv.front().c_str(), Actions, &Setup.Attributes,
                                         ArgumentPointers.data(), EnvironmentBlock)
                        : ::posix_spawn(&Pid, Argv.front().c_str(), Actions, &Setup.Attributes,
                                        ArgumentPointers.data(), EnvironmentBlock);
  WriteEnd.Reset();
  if (Error != 0) {
    Result.Error = Error;
    return Result;
  }

  const bool Bounded = Options.Timeout >= std::chrono::milliseconds::zero();
  const Clock::time_point Deadline = Clock::now() + (Bounded ? Options.Timeout : std::chrono::milliseconds::zero());
  TFd PidFd(static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0)));
  TCapture Output(ReadEnd.Get(), Result, Options.MaxOutput);
  bool OutputOpen = Capture;
  for (;;) {
    int WaitMs = -1;
    if (Bounded) {
      const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (Left <= 0) {
        KillAndReap(Pid, PidFd.Get(), Options.OwnProcessGroup);
        Result.End = TRunEnd::TimedOut;
        return Result;
      }
      WaitMs = static_cast<int>(std::min<long long>(Left, INT_MAX));
    }
    if (PidFd.Get() < 0) WaitMs = WaitMs < 0 ? kFallbackPollMs : std::min(WaitMs, kFallbackPollMs);

    pollfd Entries[2];
    nfds_t Count = 0;
    if (OutputOpen) Entries[Count++] = {ReadEnd.Get(), POLLIN, 0};
    const nfds_t PidEntry = Count;
    if (PidFd.Get() >= 0) Entries[Count++] = {PidFd.Get(), POLLIN, 0};
    const int Ready = ::poll(Entries, Count, WaitMs);
    if (Ready < 0 && errno != EINTR) break;  // cannot wait any more: reap, blocking
    if (Ready > 0 && OutputOpen && Entries[0].revents != 0) OutputOpen = Output.ReadSome();
    const bool Ended = PidFd.Get() >= 0 ? (Ready > 0 && Entries[PidEntry].revents != 0) : HasEnded(Pid);
    if (Ended) {
      if (OutputOpen) Output.Drain();
      break;
    }
  }
  Reap(Pid, Result);
  return Result;
}

std::string DescribeRunEnd(const TRunResult& Result) {
  switch (Result.End) {
    case TRunEnd::Exited:
      return "exited with " + std::to_string(Result.ExitCode);
    case TRunEnd::Signalled:
      return "killed by signal " + std::to_string(Result.Signal);
    case TRunEnd::NotStarted:
      return std::string("cannot start: ") + std::strerror(Result.Error);
    case TRunEnd::TimedOut:
      return "did not end in time";
    case TRunEnd::StatusLost:
      return "ended, exit status unknown";
  }
  return {};
}

}  // namespace qz
