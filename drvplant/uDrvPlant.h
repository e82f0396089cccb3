#pragma once
// DrvPlantX86 and DrvPlantX64: install the driver of an INF file for the devices that match one hardware
// id, and report the outcome as the process exit code. On Linux "installing the driver" means giving the
// user the matching USB devices: a udev rule for the id's vendor and product id, written into the rules
// folder as Debian's own Android rules are (device node in group plugdev, MODE 0660, and the "uaccess" tag
// that gives the logged-in user access), then udev's rules reloaded ("udevadm control --reload") and a
// "change" uevent for each matching attached device, so that udev applies the rule without a replug.
//
// The rules folder is $QZ_UDEV_RULES_DIR when set (tests point it at a temporary folder), else
// /etc/udev/rules.d, which only root may write: like the original, the programs ask for no rights.
// udevadm is $QZ_UDEVADM when set (tests give a stand-in), else the system's; it gets no environment and
// no standard streams, and is killed when it has not ended within kUdevadmTimeout. A reload that cannot be
// done (no udevadm, udev not running) changes nothing of the result: udev reads the rule at its next
// start or event.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drvplant {

// The exit code (TDrvPlantExitCode). Failures carry the Windows error code of the same failure. The
// process exit status on Linux keeps only the low 8 bits (DP_ERROR_NO_SUCH_DEVINST ends the process with
// 11); the debugger line shows the whole value. No failure's low 8 bits are 0.
enum TDrvPlantExitCode : int32_t {
  DP_OK = 0,
  DP_TOO_FEW_ARGUMENTS = 1,          // DrvPlantX86 only; DrvPlantX64 ends with DP_OK then
  DP_ERROR_FILE_NOT_FOUND = 2,       // the INF path names no regular file
  DP_ERROR_PATH_NOT_FOUND = 3,       // the rules folder does not exist
  DP_ERROR_ACCESS_DENIED = 5,        // the rules folder may not be written (not root)
  DP_ERROR_WRITE_FAULT = 29,         // the rule could not be written for any other reason
  DP_ERROR_INVALID_PARAMETER = 87,   // a hardware id or INF path that is not of the accepted form
  DP_ERROR_NO_SUCH_DEVINST = static_cast<int32_t>(0xE000020Bu),  // no attached device matches the id
};

// How long the rules reload may take before udevadm is killed.
inline constexpr std::chrono::milliseconds kUdevadmTimeout{5000};

struct TUsbIds {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
};

// A USB hardware id as Windows writes it, letter case ignored: "USB\VID_vvvv&PID_pppp", optionally
// followed by "&REV_rrrr" and then by "&MI_ii" (hexadecimal digits). Anything else, a device instance id
// with a serial included, gives nothing.
std::optional<TUsbIds> ParseHardwareId(std::string_view HardwareId);

// DP_OK for an absolute path without control characters that names a regular file;
// DP_ERROR_INVALID_PARAMETER for a path of another form, DP_ERROR_FILE_NOT_FOUND when there is no such file.
int32_t CheckInfPath(std::string_view InfPath);

// The rule file's name and text for these ids; both hold nothing but the ids' hexadecimal digits.
std::string RuleFileName(const TUsbIds& Ids);
std::string RuleText(const TUsbIds& Ids);

// The sysfs paths of the attached USB devices with these ids, through libudev.
std::vector<std::string> MatchingDevices(const TUsbIds& Ids);

// The whole installation; the exit code.
int32_t InstallDriver(std::string_view HardwareId, std::string_view InfPath);

// The program: Arguments without the program name. X64 selects DrvPlantX64's differences (start value
// DP_OK, no debugger line).
int32_t RunDrvPlant(const std::vector<std::string_view>& Arguments, bool X64);

}  // namespace drvplant
