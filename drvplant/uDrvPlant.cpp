#include "uDrvPlant.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "uRunBounded.h"

namespace drvplant {

namespace {

// Every failure must read as a failure from the 8-bit exit status too.
static_assert((DP_TOO_FEW_ARGUMENTS & 0xFF) != 0 && (DP_ERROR_FILE_NOT_FOUND & 0xFF) != 0 &&
              (DP_ERROR_PATH_NOT_FOUND & 0xFF) != 0 && (DP_ERROR_ACCESS_DENIED & 0xFF) != 0 &&
              (DP_ERROR_WRITE_FAULT & 0xFF) != 0 && (DP_ERROR_INVALID_PARAMETER & 0xFF) != 0 &&
              (DP_ERROR_NO_SUCH_DEVINST & 0xFF) != 0);

constexpr size_t kMaxDeviceIdLength = 200;  // MAX_DEVICE_ID_LEN
constexpr char kDefaultRulesFolder[] = "/etc/udev/rules.d";
// Where Debian's udev package puts udevadm (with and without the merged /usr); PATH is not searched, as
// the program runs as root.
constexpr const char* kUdevadmPaths[] = {"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm",
                                         "/sbin/udevadm"};

char Upper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  C = Upper(C);
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Consumes Prefix (letter case ignored) followed by exactly Digits hexadecimal digits; consumes nothing
// when the text does not begin so.
bool TakeField(std::string_view& Text, std::string_view Prefix, size_t Digits, uint16_t& Value) {
  if (Text.size() < Prefix.size() + Digits) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (Upper(Text[i]) != Prefix[i]) return false;
  unsigned Result = 0;
  for (size_t i = 0; i < Digits; ++i) {
    const int Digit = HexValue(Text[Prefix.size() + i]);
    if (Digit < 0) return false;
    Result = Result * 16 + static_cast<unsigned>(Digit);
  }
  Value = static_cast<uint16_t>(Result);
  Text.remove_prefix(Prefix.size() + Digits);
  return true;
}

std::string Hex4(uint16_t Value, bool UpperCase = false) {
  char Text[5];
  std::snprintf(Text, sizeof Text, UpperCase ? "%04X" : "%04x", static_cast<unsigned>(Value));
  return Text;
}

bool ReadHex4(const char* Text, uint16_t& Value) {
  if (!Text) return false;
  std::string_view View(Text);
  while (!View.empty() && (View.back() == '\n' || View.back() == ' ')) View.remove_suffix(1);
  return View.size() == 4 && TakeField(View, "", 4, Value) && View.empty();
}

struct TUdevFree {
  void operator()(udev* Context) const { udev_unref(Context); }
  void operator()(udev_enumerate* Enumerate) const { udev_enumerate_unref(Enumerate); }
  void operator()(udev_device* Device) const { udev_device_unref(Device); }
};

std::string RulesFolder() {
  const char* Folder = std::getenv("QZ_UDEV_RULES_DIR");
  return (Folder && *Folder) ? std::string(Folder) : std::string(kDefaultRulesFolder);
}

int32_t CodeOfErrno(int Error) {
  switch (Error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return DP_ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return DP_ERROR_PATH_NOT_FOUND;
    default:
      return DP_ERROR_WRITE_FAULT;
  }
}

// Writes the rule under a temporary name in the same folder and renames it, so udev never reads half a
// rule and a rule of the same ids is replaced whole.
int32_t WriteRule(const std::string& Folder, const TUsbIds& Ids) {
  if (Folder.empty() || Folder.front() != '/') return DP_ERROR_PATH_NOT_FOUND;
  const std::string Target = Folder + "/" + RuleFileName(Ids);
  std::string Temporary = Folder + "/." + RuleFileName(Ids) + ".XXXXXX";
  const int Fd = mkostemp(Temporary.data(), O_CLOEXEC);
  if (Fd < 0) return CodeOfErrno(errno);
  const std::string Text = RuleText(Ids);
  bool Ok = fchmod(Fd, 0644) == 0;
  for (size_t Done = 0; Ok && Done < Text.size();) {
    const ssize_t Written = write(Fd, Text.data() + Done, Text.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) Ok = false;
    else Done += static_cast<size_t>(Written);
  }
  Ok = Ok && fsync(Fd) == 0;
  int Error = Ok ? 0 : errno;
  if (close(Fd) != 0 && Ok) {
    Ok = false;
    Error = errno;
  }
  if (Ok && rename(Temporary.c_str(), Target.c_str()) != 0) {
    Ok = false;
    Error = errno;
  }
  if (!Ok) {
    unlink(Temporary.c_str());
    return CodeOfErrno(Error);
  }
  return DP_OK;
}

std::string UdevadmPath() {
  if (const char* Path = std::getenv("QZ_UDEVADM"); Path && *Path) return Path;
  for (const char* Path : kUdevadmPaths)
    if (access(Path, X_OK) == 0) return Path;
  return {};
}

// "udevadm control --reload": udev reads the new rule before the devices are announced again. Nothing of
// the caller's reaches udevadm (it runs as root): no environment, /dev/null for its standard streams, no
// other open file. One that has not ended within kUdevadmTimeout is killed.
void ReloadRules() {
  const std::string Program = UdevadmPath();
  if (Program.empty()) return;
  qz::TRunOptions Options;
  Options.Timeout = kUdevadmTimeout;
  Options.SearchPath = false;
  Options.Input = Options.Output = Options.Error = qz::TRunStream::Null;
  Options.Environment = std::vector<std::string>{};
  // Whatever the outcome, the rule stands: udev reads it at the latest when it next starts.
  qz::RunBounded({Program, "control", "--reload"}, Options);
}

// Asks the kernel to announce the device again, as "udevadm trigger" does, so that udev applies the new
// rule to a device that is already attached. A device that cannot be announced gets the rule when it is
// next plugged in.
void AnnounceChange(const std::string& SysPath) {
  const std::string File = SysPath + "/uevent";
  const int Fd = open(File.c_str(), O_WRONLY | O_CLOEXEC);
  if (Fd < 0) return;
  static constexpr char kChange[] = "change";
  if (write(Fd, kChange, sizeof kChange - 1) < 0) {
    // Nothing more to do: see above.
  }
  close(Fd);
}

void OutputDebugLine(const std::string& Line) {
  const std::string Text = Line + "\n";
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<TUsbIds> ParseHardwareId(std::string_view HardwareId) {
  if (HardwareId.size() > kMaxDeviceIdLength) return std::nullopt;
  std::string_view Text = HardwareId;
  TUsbIds Ids;
  if (!TakeField(Text, "USB\\VID_", 4, Ids.VendorId) || !TakeField(Text, "&PID_", 4, Ids.ProductId))
    return std::nullopt;
  // The revision and the interface number narrow nothing here: the rule is for vendor and product.
  uint16_t Ignored = 0;
  TakeField(Text, "&REV_", 4, Ignored);
  TakeField(Text, "&MI_", 2, Ignored);
  if (!Text.empty()) return std::nullopt;
  return Ids;
}

int32_t CheckInfPath(std::string_view InfPath) {
  if (InfPath.empty() || InfPath.front() != '/' || InfPath.size() >= PATH_MAX) return DP_ERROR_INVALID_PARAMETER;
  for (const char c : InfPath)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return DP_ERROR_INVALID_PARAMETER;
  struct stat Info {};
  if (stat(std::string(InfPath).c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return DP_ERROR_FILE_NOT_FOUND;
  return DP_OK;
}

std::string RuleFileName(const TUsbIds& Ids) {
  return "51-qz6183-" + Hex4(Ids.VendorId) + "-" + Hex4(Ids.ProductId) + ".rules";
}

std::string RuleText(const TUsbIds& Ids) {
  const std::string Vid = Hex4(Ids.VendorId);
  const std::string Pid = Hex4(Ids.ProductId);
  return "# Driver installed by DrvPlant for USB\\VID_" + Hex4(Ids.VendorId, true) + "&PID_" +
         Hex4(Ids.ProductId, true) + "\n" +
         "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + Vid + "\", ATTR{idProduct}==\"" + Pid +
         "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
}

std::vector<std::string> MatchingDevices(const TUsbIds& Ids) {
  std::vector<std::string> Found;
  std::unique_ptr<udev, TUdevFree> Context(udev_new());
  if (!Context) return Found;
  std::unique_ptr<udev_enumerate, TUdevFree> Enumerate(udev_enumerate_new(Context.get()));
  if (!Enumerate) return Found;
  udev_enumerate_add_match_subsystem(Enumerate.get(), "usb");
  udev_enumerate_add_match_property(Enumerate.get(), "DEVTYPE", "usb_device");
  if (udev_enumerate_scan_devices(Enumerate.get()) < 0) return Found;
  udev_list_entry* Entry = nullptr;
  udev_list_entry_foreach(Entry, udev_enumerate_get_list_entry(Enumerate.get())) {
    const char* SysPath = udev_list_entry_get_name(Entry);
    std::unique_ptr<udev_device, TUdevFree> Device(udev_device_new_from_syspath(Context.get(), SysPath));
    if (!Device) continue;
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    if (ReadHex4(udev_device_get_sysattr_value(Device.get(), "idVendor"), Vendor) &&
        ReadHex4(udev_device_get_sysattr_value(Device.get(), "idProduct"), Product) && Vendor == Ids.VendorId &&
        Product == Ids.ProductId)
      Found.emplace_back(SysPath);
  }
  return Found;
}

int32_t InstallDriver(std::string_view HardwareId, std::string_view InfPath) {
  const std::optional<TUsbIds> Ids = ParseHardwareId(HardwareId);
  if (!Ids) return DP_ERROR_INVALID_PARAMETER;
  if (const int32_t Code = CheckInfPath(InfPath); Code != DP_OK) return Code;
  const std::vector<std::string> Devices = MatchingDevices(*Ids);
  if (Devices.empty()) return DP_ERROR_NO_SUCH_DEVINST;
  if (const int32_t Code = WriteRule(RulesFolder(), *Ids); Code != DP_OK) return Code;
  ReloadRules();
  for (const std::string& Device : Devices) AnnounceChange(Device);
  return DP_OK;
}

int32_t RunDrvPlant(const std::vector<std::string_view>& Arguments, bool X64) {
  int32_t ExitCode = X64 ? DP_OK : DP_TOO_FEW_ARGUMENTS;
  // Further arguments are ignored.
  if (Arguments.size() >= 2) ExitCode = InstallDriver(Arguments[0], Arguments[1]);
  if (!X64) OutputDebugLine("DrvPlantX86 ExitCode = " + std::to_string(ExitCode));
  return ExitCode;
}

}  // namespace drvplant
