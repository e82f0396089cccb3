#include "uCmd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "TextUtils.h"

extern char** environ;

namespace {

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

}  // namespace

std::string TCmd::Run(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return {};

  // Close-on-exec, so a program started by another thread at the same moment never holds our write end
  // (which would keep this read from ever seeing the end of the output).
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};

  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions.fa, fds[1], 2);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions.fa, nullptr, args.data(), environ);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }

  std::string collected;
  char buf[2048];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      size_t room = kMaxOutput - collected.size();
      collected.append(buf, std::min<size_t>(room, static_cast<size_t>(n)));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  close(fds[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // Decoding replaces ill-formed sequences, so what the parsers see is always valid UTF-8.
  std::string decoded = qz::Utf16ToUtf8(qz::Utf8ToUtf16(collected));
  return std::string(qz::TrimBlanks(decoded));
}
