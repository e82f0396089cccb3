// PlantLauncher: the driver installer that the driver wizard hands an unpacked driver package to, as
// `PlantLauncher <device text> <unpacked driver folder>` (further arguments are ignored). It does here
// what its Windows namesake does there: it finds the driver's INF file in the folder and runs DrvPlantX64
// (found beside this program) with the device's hardware id and the INF's path, with administrator rights.
//
// - The hardware id is taken from the device text, a device instance id "USB\VID_vvvv&PID_pppp\<serial>":
//   "USB\VID_VVVV&PID_PPPP", in capital letters.
// - The INF is the first file named "*.inf" (letter case ignored) met breadth first, names in byte order
//   within a folder; symbolic links are not followed, and the search stops after kMaxDepth folder levels
//   and kMaxEntries entries. What the package holds besides is the catalogue's business.
// - Administrator rights: run directly when this program already runs as root, else through polkit's
//   `pkexec` (found in PATH), which asks for an administrator's password. An administrator's password only
//   ever runs a DrvPlantX64 that root alone can change (it and every folder above it, uDrvPlantHelper.h):
//   one a user could rewrite (a build folder, a copy in a home, a user's own `cmake --install`) is not
//   elevated, and the run ends with DH_EXIT_HELPER_NOT_INSTALLED. Installed from the package (under /usr),
//   DrvPlantX64 is a root-owned helper in /usr/lib/qz6183 and pkexec picks the suite's own action for it
//   (net.qz6183.drvplant.policy: its message in Chinese in a Chinese locale, the password kept for a
//   while). A root-owned one without that action (installed under a prefix whose actions polkit does not
//   read) is run the same way, the prompt is polkit's generic one, and one line on standard error says why.
// - Every wait is bounded: a run (the password prompt included) that has not ended after kRunTimeout is
//   killed (qz::RunBounded; a run that became root's cannot be, and is left to end by itself).
//
// Exit code: DrvPlantX64's own (0: the driver was installed) when it ran; otherwise never 0:
//   2    no INF file in the folder (ERROR_FILE_NOT_FOUND)
//   3    the folder does not exist or cannot be read (ERROR_PATH_NOT_FOUND)
//   87   the device text holds no USB vendor and product id (ERROR_INVALID_PARAMETER)
//   124  the run did not end within kRunTimeout
//   125  the run ended, but its exit code could not be read
//   126  pkexec's: the password prompt was dismissed
//   127  pkexec's: not authorised, or the authentication failed; also DrvPlantX64 or the elevation program
//        missing or not startable
//   128+n  the run was ended by signal n
//   100  DrvPlantX64 is not a root-owned helper, so no password is asked for (DH_EXIT_HELPER_NOT_INSTALLED)
//   160  fewer than two arguments (ERROR_BAD_ARGUMENTS)
// Each failure is told in one line on standard error, as is a generic password prompt before it shows.
//
// Environment, for tests:
//   QZ_ELEVATE         the elevation program instead of `pkexec`; it is run as `<program> <DrvPlantX64>
//                      <hardware id> <INF path>`
//   QZ_ELEVATE_ALWAYS  "1": elevate even when already root (the tests run as root on some machines)

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uDriverExitCode.h"
#include "uDrvPlantHelper.h"
#include "uRunBounded.h"

namespace {

enum TLauncherExitCode : int {
  PL_NO_INF = 2,
  PL_NO_FOLDER = 3,
  PL_BAD_DEVICE_TEXT = 87,
  PL_TIMED_OUT = 124,
  PL_STATUS_LOST = 125,
  PL_CANNOT_START = 127,
  PL_TOO_FEW_ARGUMENTS = 160,
  PL_HELPER_NOT_INSTALLED = DH_EXIT_HELPER_NOT_INSTALLED,
};

constexpr int kMaxDepth = 8;
constexpr size_t kMaxEntries = 10000;
// Long enough for a user to type a password, short enough that a forgotten prompt does not hold the
// wizard for ever.
constexpr std::chrono::minutes kRunTimeout{15};

void Say(const std::string& Line) {
  const std::string Text = "PlantLauncher: " + Line + "\n";
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fflush(stderr);
}

char Upper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (Upper(C) >= 'A' && Upper(C) <= 'F'); }

// Takes Prefix (letter case ignored) and 4 hexadecimal digits from the front of Text into Id, in capitals.
bool TakeField(std::string_view& Text, std::string_view Prefix, std::string& Id) {
  if (Text.size() < Prefix.size() + 4) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (Upper(Text[i]) != Prefix[i]) return false;
  Id += Prefix;
  for (size_t i = Prefix.size(); i < Prefix.size() + 4; ++i) {
    if (!IsHexDigit(Text[i])) return false;
    Id += Upper(Text[i]);
  }
  Text.remove_prefix(Prefix.size() + 4);
  return true;
}

// "USB\VID_vvvv&PID_pppp", alone or followed by "\" and the instance part, gives "USB\VID_VVVV&PID_PPPP".
std::optional<std::string> HardwareIdOf(std::string_view DeviceText) {
  std::string Id;
  if (!TakeField(DeviceText, "USB\\VID_", Id) || !TakeField(DeviceText, "&PID_", Id)) return std::nullopt;
  if (!DeviceText.empty() && DeviceText.front() != '\\') return std::nullopt;
  return Id;
}

bool IsInfName(std::string_view Name) {
  if (Name.size() <= 4) return false;
  const std::string_view Extension = Name.substr(Name.size() - 4);
  return Extension[0] == '.' && Upper(Extension[1]) == 'I' && Upper(Extension[2]) == 'N' &&
         Upper(Extension[3]) == 'F';
}

enum class TSearch { Found, NoFolder, NoInf };

// Breadth first below Folder (an absolute path); Inf receives the first INF's full path.
TSearch FindInf(const std::string& Folder, std::string& Inf) {
  struct stat Info {};
  if (lstat(Folder.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode) || access(Folder.c_str(), R_OK | X_OK) != 0)
    return TSearch::NoFolder;
  std::deque<std::pair<std::string, int>> Pending{{Folder, 0}};
  size_t Seen = 0;
  while (!Pending.empty()) {
    const auto [Path, Depth] = Pending.front();
    Pending.pop_front();
    DIR* Dir = opendir(Path.c_str());
    if (!Dir) continue;
    std::vector<std::string> Names;
    while (const dirent* Entry = readdir(Dir)) {
      const std::string_view Name = Entry->d_name;
      if (Name == "." || Name == "..") continue;
      if (++Seen > kMaxEntries) break;
      Names.emplace_back(Name);
    }
    closedir(Dir);
    std::sort(Names.begin(), Names.end());
    for (const std::string& Name : Names) {
      const std::string Child = Path + "/" + Name;
      if (Child.size() >= PATH_MAX || lstat(Child.c_str(), &Info) != 0) continue;
      if (S_ISREG(Info.st_mode) && IsInfName(Name)) {
        Inf = Child;
        return TSearch::Found;
      }
      if (S_ISDIR(Info.st_mode) && Depth + 1 < kMaxDepth) Pending.emplace_back(Child, Depth + 1);
    }
    if (Seen > kMaxEntries) break;
  }
  return TSearch::NoInf;
}

// The folder this program lies in.
std::string OwnFolder() {
  char Path[PATH_MAX] = {};
  const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path - 1);
  if (Length <= 0) return {};
  std::string Text(Path, static_cast<size_t>(Length));
  return Text.substr(0, Text.rfind('/'));
}

// Runs Argv (Argv[0] a path, or a bare name looked up in PATH) with this program's environment and
// standard streams; the exit code as the header tells.
int Run(const std::vector<std::string>& Argv) {
  qz::TRunOptions Options;
  Options.Timeout = kRunTimeout;
  const qz::TRunResult Result = qz::RunBounded(Argv, Options);
  switch (Result.End) {
    case qz::TRunEnd::NotStarted:
      Say("cannot start " + Argv[0] + ": " + std::strerror(Result.Error));
      return PL_CANNOT_START;
    case qz::TRunEnd::TimedOut:
      Say(Argv[0] + " did not end in time");
      return PL_TIMED_OUT;
    case qz::TRunEnd::Signalled:
      Say(Argv[0] + " ended by signal " + std::to_string(Result.Signal));
      return 128 + Result.Signal;
    case qz::TRunEnd::StatusLost:
      Say(Argv[0] + " ended, but its exit code could not be read");
      return PL_STATUS_LOST;
    case qz::TRunEnd::Exited:
      break;
  }
  if (Result.ExitCode != 0) Say(Argv[0] + " ended with " + std::to_string(Result.ExitCode));
  return Result.ExitCode;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A parent that ignores SIGCHLD passes that on, and the kernel would then reap the run before its exit
  // code is read.
  signal(SIGCHLD, SIG_DFL);
  if (argc < 3) {
    Say("usage: PlantLauncher <device text> <driver folder>");
    return PL_TOO_FEW_ARGUMENTS;
  }
  const std::optional<std::string> HardwareId = HardwareIdOf(argv[1]);
  if (!HardwareId) {
    Say(std::string("no USB vendor and product id in the device text: ") + argv[1]);
    return PL_BAD_DEVICE_TEXT;
  }
  char Resolved[PATH_MAX] = {};
  std::string Inf;
  const TSearch Search = realpath(argv[2], Resolved) ? FindInf(Resolved, Inf) : TSearch::NoFolder;
  if (Search != TSearch::Found) {
    Say(std::string(Search == TSearch::NoFolder ? "cannot read the driver folder " : "no INF file in ") + argv[2]);
    return Search == TSearch::NoFolder ? PL_NO_FOLDER : PL_NO_INF;
  }
  const std::string DrvPlant = OwnFolder() + "/DrvPlantX64";
  struct stat Info {};
  if (stat(DrvPlant.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode) || access(DrvPlant.c_str(), X_OK) != 0) {
    Say("cannot start " + DrvPlant);
    return PL_CANNOT_START;
  }

  std::vector<std::string> Argv{DrvPlant, *HardwareId, Inf};
  const char* Always = std::getenv("QZ_ELEVATE_ALWAYS");
  if (geteuid() != 0 || (Always && std::string_view(Always) == "1")) {
    const char* Elevate = std::getenv("QZ_ELEVATE");
    Argv.insert(Argv.begin(), (Elevate && *Elevate) ? Elevate : "pkexec");
    const qz::TDrvPlantCheck Check = qz::CheckDrvPlantInstall(DrvPlant);
    if (Check.State == qz::TDrvPlantInstall::NotRootOwned) {
      Say("no administrator's password is asked for " + DrvPlant + ": it is not installed as a root-owned helper (" +
          Check.Detail + "); install the package");
      return PL_HELPER_NOT_INSTALLED;
    }
    const std::string Generic = qz::GenericPromptReason(DrvPlant, Check);
    if (!Generic.empty()) Say(Generic);
  }
  return Run(Argv);
}
