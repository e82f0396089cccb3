// Push and pull one large file through libAdbRelay.so and through the adb program, both against the same
// fake adb server, and print the rates and their ratio.
//
//   adbrelay_bench [--mib N] [--runs N] [--adb PROGRAM] [--fake PROGRAM]
//
// Defaults: 256 MiB, 3 runs of each (the best run counts), Debian's `adb` from PATH, the fake server built
// beside the tests. Every copy is compared byte for byte with the original; a mismatch ends the run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AdbRelay.h"
#include "TextUtils.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kSerial = "BENCH1";

struct Child {
  pid_t Pid = -1;
  int StdinFd = -1;
  int StdoutFd = -1;
};

// Starts argv with pipes on its standard input and output (stderr stays ours).
Child Spawn(const std::vector<std::string>& argv, bool Quiet) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (Quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child child;
  int rc = ::posix_spawnp(&child.Pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
  child.StdinFd = in[1];
  child.StdoutFd = out[0];
  return child;
}

// Waits at most TimeoutSeconds for the child, killing it after that; returns its exit status or -1.
int Reap(Child& Child, int TimeoutSeconds) {
  ::close(Child.StdinFd);
  ::close(Child.StdoutFd);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, Child.Pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  bool ended = pidfd >= 0 && ::poll(&p, 1, TimeoutSeconds * 1000) > 0;
  if (pidfd >= 0) ::close(pidfd);
  if (!ended) ::kill(Child.Pid, SIGKILL);
  int status = 0;
  ::waitpid(Child.Pid, &status, 0);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadLine(int Fd, int TimeoutMs) {
  std::string line;
  char c;
  pollfd p{Fd, POLLIN, 0};
  while (::poll(&p, 1, TimeoutMs) > 0 && ::read(Fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  throw std::runtime_error("no line from the fake server");
}

void MakeFile(const fs::path& Path, size_t Bytes) {
  std::ofstream out(Path, std::ios::binary);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t done = 0; done < Bytes;) {
    for (uint64_t& v : block) {  // xorshift: incompressible and fast
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    size_t n = std::min(Bytes - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

bool SameFiles(const fs::path& A, const fs::path& B) {
  std::ifstream fa(A, std::ios::binary), fb(B, std::ios::binary);
  if (!fa || !fb || fs::file_size(A) != fs::file_size(B)) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
      return false;
  }
  return true;
}

// Seconds one copy took, after checking the copy.
template <typename TCopy>
double Timed(const char* What, TCopy Copy, const fs::path& Original, const fs::path& Result) {
  fs::remove(Result);
  auto start = Clock::now();
  bool ok = Copy();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) throw std::runtime_error(std::string(What) + " failed");
  if (!SameFiles(Original, Result)) throw std::runtime_error(std::string(What) + ": the copy differs");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 256;
  int runs = 3;
  std::string adb = "adb";
  std::string fake = FAKE_ADB_SERVER;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--mib") mib = std::strtoul(argv[i + 1], nullptr, 10);
    else if (arg == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--adb") adb = argv[i + 1];
    else if (arg == "--fake") fake = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: adbrelay_bench [--mib N] [--runs N] [--adb PROGRAM] [--fake PROGRAM]\n");
      return 2;
    }
  }

  fs::path work = fs::temp_directory_path() / ("adbrelay-bench-" + std::to_string(::getpid()));
  fs::create_directories(work / "fake");
  Child server;
  int exitCode = 0;
  try {
    const fs::path original = work / "original.bin";
    MakeFile(original, mib << 20);

    server = Spawn({fake, "--device", std::string(kSerial) + ":Bench", "--root", (work / "fake").string()}, false);
    const std::string port = ReadLine(server.StdoutFd, 10000);
    const std::string rootLine = ReadLine(server.StdoutFd, 10000);  // "root SERIAL FOLDER"
    const fs::path root = rootLine.substr(rootLine.find(' ', 5) + 1);
    ::setenv("ANDROID_ADB_SERVER_PORT", port.c_str(), 1);
    ::SetDeviceID(qz::Utf8ToUtf16(kSerial).c_str());

    const std::u16string originalText = qz::Utf8ToUtf16(original.string());
    const std::u16string layerOut = qz::Utf8ToUtf16((work / "layer.out").string());
    auto runAdb = [&](std::vector<std::string> Args) {
      Args.insert(Args.begin(), {adb, "-s", kSerial});
      Child c = Spawn(Args, true);
      return Reap(c, 600) == 0;
    };

    std::vector<double> layerPush, layerPull, adbPush, adbPull;
    for (int run = 0; run < runs; ++run) {
      layerPush.push_back(Timed("layer push", [&] { return ::Push(originalText.c_str(), u"/sdcard/layer.bin") == 0; },
                                original, root / "sdcard/layer.bin"));
      adbPush.push_back(Timed("adb push", [&] { return runAdb({"push", original.string(), "/sdcard/adb.bin"}); },
                              original, root / "sdcard/adb.bin"));
      layerPull.push_back(Timed("layer pull", [&] { return ::Pull(u"/sdcard/layer.bin", layerOut.c_str()) == 0; },
                                original, work / "layer.out"));
      adbPull.push_back(Timed("adb pull",
                              [&] { return runAdb({"pull", "/sdcard/adb.bin", (work / "adb.out").string()}); },
                              original, work / "adb.out"));
    }

    const double megabytes = static_cast<double>(mib << 20) / 1e6;
    auto rate = [&](const std::vector<double>& Seconds) {
      return megabytes / *std::min_element(Seconds.begin(), Seconds.end());
    };
    std::printf("file: %zu MiB, best of %d runs, MB = 10^6 bytes\n", mib, runs);
    std::printf("%-5s %16s %16s %8s\n", "", "libAdbRelay MB/s", "adb MB/s", "ratio");
    std::printf("%-5s %16.1f %16.1f %8.2f\n", "push", rate(layerPush), rate(adbPush), rate(layerPush) / rate(adbPush));
    std::printf("%-5s %16.1f %16.1f %8.2f\n", "pull", rate(layerPull), rate(adbPull), rate(layerPull) / rate(adbPull));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "adbrelay_bench: %s\n", e.what());
    exitCode = 1;
  }
  if (server.Pid > 0) Reap(server, 30);  // closing its standard input stops it
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return exitCode;
}
