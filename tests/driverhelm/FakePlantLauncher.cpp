// A PlantLauncher for the driver wizard's tests: takes the command line the wizard gives PlantLauncher,
// `PlantLauncher <device text> <unpacked driver folder>`, installs nothing, tells what it was given and
// ends with the exit code it is told to, so the wizard's side can be tested with any exit code and with a
// run that lasts as long as a test needs. (The real PlantLauncher and DrvPlant run in the install tests.)
//
//   QZ_PLANTLAUNCHER_EXIT_CODE       the exit code, 0 to 255 (default 0); anything else ends with 2
//   QZ_PLANTLAUNCHER_EXIT_CODE_FILE  a file holding the exit code, read when the variable above is unset;
//                                    a missing file means 0
//   QZ_PLANTLAUNCHER_RECORD          a file that receives the arguments, each followed by a NUL byte
//   QZ_PLANTLAUNCHER_HOLD            a FIFO: when it exists, wait until a writer has opened and closed it
//                                    (at most 120 s) before ending, so a test can act while it runs
// The arguments also go to standard error, one a line.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kHoldSeconds = 120;

bool ParseExitCode(std::string Text, int& Code) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  char* End = nullptr;
  errno = 0;
  const long Value = std::strtol(Text.c_str(), &End, 10);
  if (Text.empty() || errno != 0 || *End != '\0' || Value < 0 || Value > 255) return false;
  Code = static_cast<int>(Value);
  return true;
}

bool ReadExitCode(int& Code) {
  Code = 0;
  if (const char* Text = std::getenv("QZ_PLANTLAUNCHER_EXIT_CODE"); Text && *Text) return ParseExitCode(Text, Code);
  const char* Path = std::getenv("QZ_PLANTLAUNCHER_EXIT_CODE_FILE");
  if (!Path || !*Path) return true;
  std::FILE* File = std::fopen(Path, "rb");
  if (!File) return errno == ENOENT;
  char Buffer[32] = {};
  const size_t Got = std::fread(Buffer, 1, sizeof Buffer - 1, File);
  std::fclose(File);
  return ParseExitCode(std::string(Buffer, Got), Code);
}

bool Record(int argc, char* argv[]) {
  const char* Path = std::getenv("QZ_PLANTLAUNCHER_RECORD");
  if (!Path || !*Path) return true;
  std::string Bytes;
  for (int i = 1; i < argc; ++i) {
    Bytes += argv[i];
    Bytes += '\0';
  }
  // Written under another name and renamed, so a reader never sees half a record.
  const std::string Temporary = std::string(Path) + ".part";
  std::FILE* File = std::fopen(Temporary.c_str(), "wb");
  if (!File) return false;
  const bool Written = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  if (std::fclose(File) != 0 || !Written) return false;
  return std::rename(Temporary.c_str(), Path) == 0;
}

// Opens the hold FIFO for reading: -1 when there is none to wait on, -2 when it cannot be opened.
int OpenHold() {
  const char* Path = std::getenv("QZ_PLANTLAUNCHER_HOLD");
  if (!Path || !*Path) return -1;
  const int Fd = open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return errno == ENOENT ? -1 : -2;
  return Fd;
}

// Reads the FIFO until its writer closes it; false when that does not happen within the bound.
bool Hold(int Fd) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHoldSeconds);
  bool Released = false;
  while (!Released) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) break;
    pollfd Entry{Fd, POLLIN, 0};
    const int Ready = poll(&Entry, 1, static_cast<int>(Left.count()));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready <= 0) break;
    char Buffer[256];
    const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
    // A FIFO read end reports hang-up only once a writer has come and gone.
    if (Got == 0) Released = true;
    if (Got < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  close(Fd);
  return Released;
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) std::fprintf(stderr, "PlantLauncher argument %d: %s\n", i, argv[i]);
  int Code = 0;
  if (!ReadExitCode(Code)) {
    std::fprintf(stderr, "PlantLauncher: the exit code given is not a number from 0 to 255\n");
    return 2;
  }
  // The FIFO is open before the record appears, so a test that sees the record can release the hold.
  const int HoldFd = OpenHold();
  if (HoldFd == -2 || !Record(argc, argv)) {
    std::fprintf(stderr, "PlantLauncher: cannot hold or write the record: %s\n", std::strerror(errno));
    return 2;
  }
  if (HoldFd >= 0 && !Hold(HoldFd)) {
    std::fprintf(stderr, "PlantLauncher: not released through QZ_PLANTLAUNCHER_HOLD\n");
    return 2;
  }
  return Code;
}
