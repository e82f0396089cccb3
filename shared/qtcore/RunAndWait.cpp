#include "RunAndWait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

extern char** environ;

namespace qz {

namespace {

Q_LOGGING_CATEGORY(lcRun, "qz.shared.run")

// Starts the program; the pid, or nullopt when it could not be started (error logged).
std::optional<pid_t> Spawn(const QString& Program, const QStringList& Arguments) {
  std::vector<QByteArray> storage;
  storage.reserve(Arguments.size() + 1);
  storage.push_back(QFile::encodeName(Program));
  for (const QString& argument : Arguments) storage.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& value : storage) {
    if (value.contains('\0')) {
      qCWarning(lcRun) << "argument holds a NUL character, not started:" << Program;
      return std::nullopt;
    }
    argv.push_back(value.data());
  }
  argv.push_back(nullptr);
  if (storage.front().isEmpty()) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Only the standard streams reach the child, as a start without inherited handles gives.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t signalSet;
  sigemptyset(&signalSet);
  posix_spawnattr_setsigmask(&attributes, &signalSet);
  sigfillset(&signalSet);
  posix_spawnattr_setsigdefault(&attributes, &signalSet);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    qCWarning(lcRun) << "cannot start" << Program << ":" << qt_error_string(error);
    return std::nullopt;
  }
  return pid;
}

// Waits for the child to end and reaps it; its wait status, or nullopt when the wait failed.
std::optional<int> Reap(pid_t Pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(Pid, &status, 0) == Pid) return status;
    if (errno != EINTR) return std::nullopt;
  }
}

// Waits until the child has ended or Timeout has passed; true when it has ended (not yet reaped).
bool WaitForEnd(pid_t Pid, std::chrono::milliseconds Timeout) {
  const QDeadlineTimer deadline(Timeout);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      pollfd entry{pidfd, POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
      if (ready == 0 && deadline.hasExpired()) break;
    }
    ::close(pidfd);
  }
  // The pidfd said "ended" or the time is up; ask the kernel itself, without blocking.
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    if (info.si_pid == Pid) return true;
    if (deadline.hasExpired()) return false;
    // Only reached without pidfd support: poll the child at a short interval until the deadline.
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// The exit status when the program ran to its end, nullopt otherwise.
std::optional<quint32> Run(const QString& Program, const QStringList& Arguments,
                           std::chrono::milliseconds Timeout) {
  const std::optional<pid_t> pid = Spawn(Program, Arguments);
  if (!pid) return std::nullopt;
  if (Timeout >= std::chrono::milliseconds::zero() && !WaitForEnd(*pid, Timeout)) {
    qCWarning(lcRun) << Program << "still runs after" << Timeout.count() << "ms, killed";
    ::kill(*pid, SIGKILL);
    Reap(*pid);
    return std::nullopt;
  }
  const std::optional<int> status = Reap(*pid);
  if (!status) return std::nullopt;
  if (WIFEXITED(*status)) return static_cast<quint32>(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) qCWarning(lcRun) << Program << "killed by signal" << WTERMSIG(*status);
  return std::nullopt;
}

}  // namespace

bool RunAndWait(const QString& Program, const QStringList& Arguments, quint32& ExitCode,
                std::chrono::milliseconds Timeout) {
  const std::optional<quint32> code = Run(Program, Arguments, Timeout);
  if (!code) return false;
  ExitCode = *code;
  return true;
}

qint32 RunAndWait(const QString& Program, const QStringList& Arguments, std::chrono::milliseconds Timeout) {
  const std::optional<quint32> code = Run(Program, Arguments, Timeout);
  return code ? static_cast<qint32>(*code) : RunAndWaitFailed;
}

}  // namespace qz
