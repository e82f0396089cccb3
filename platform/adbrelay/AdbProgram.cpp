#include "AdbProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace adbrelay {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child to end, at most until deadline; true when it ended (and was reaped).
bool WaitChild(pid_t pid, Clock::time_point deadline, int& status) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno == ECHILD) {  // reaped elsewhere (SIGCHLD ignored by the host)
      status = 0;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      // Kernels without pidfd: look again shortly, still within the deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

}  // namespace

std::string AdbProgramPath() {
  const char* adb = std::getenv("ADB");
  return (adb && *adb) ? std::string(adb) : std::string("adb");
}

int RunAdbProgram(const std::vector<std::string>& arguments, int timeoutMs) {
  std::string program = AdbProgramPath();
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server that `adb start-server` leaves running inherits these; it must hold no pipe of ours.
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling whatever the host blocks or ignores.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw TAdbError(adbProgramFailed, "cannot run " + program + ": " + std::strerror(error));

  int status = 0;
  if (!WaitChild(pid, Clock::now() + std::chrono::milliseconds(timeoutMs), status)) {
    ::kill(pid, SIGKILL);
    WaitChild(pid, Clock::now() + std::chrono::seconds(5), status);
    throw TAdbError(adbProgramFailed, program + " did not finish in time");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TAdbResultCode StartAdbServer(uint16_t port, const TAdbTimeouts& timeouts, int programTimeoutMs) {
  // Two callers at once would both start the program; one at a time is enough.
  static std::mutex startLock;
  std::lock_guard<std::mutex> lock(startLock);
  TAdbClient client(port, std::string(), timeouts);
  try {
    client.Version();
    return adbSuccess;
  } catch (const TAdbError& e) {
    if (e.Code() != adbNoServer) throw;
  }
  int status = RunAdbProgram({"start-server"}, programTimeoutMs);
  try {
    client.Version();
    return adbSuccess;
  } catch (const TAdbError& e) {
    // Nothing listens even now: the program failed, and its status says so.
    if (e.Code() == adbNoServer && status != 0)
      throw TAdbError(adbProgramFailed, "adb start-server exited with " + std::to_string(status));
    throw;
  }
}

}  // namespace adbrelay
