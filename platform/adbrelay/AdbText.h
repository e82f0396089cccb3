#pragma once
// Pure text work of the adb layer: quoting for the device shell, splitting the callers' argument texts, and
// reading what the server and the device answer. Nothing here touches a socket; tests feed captured text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AdbRelay.h"

namespace adbrelay {

// One argument for the device shell: always in single quotes, a ' inside as '\''. The device's shell
// then hands the text to the program as exactly one argument, whatever blanks, quotes, ;, $ or ` it holds.
std::string QuoteForDeviceShell(std::string_view Arg);

// The whole command line for the `shell:` service: every word quoted, joined by single blanks.
std::string DeviceShellCommand(const std::vector<std::string>& argv);

// Splits a caller's argument text ("-r -f \"/home/me/my app.apk\"") at blanks and tabs, a pair of double
// quotes keeping blanks inside one argument; the quotes themselves are dropped, "" gives an empty argument,
// an unclosed quote runs to the end of the text. There is no escape character (Windows paths kept theirs).
std::vector<std::string> SplitArguments(std::string_view Text);

struct TAdbDeviceEntry {
  std::string Serial;
  std::string State;  // "device" when the device takes commands; "offline", "unauthorized", ...
  std::string Model;  // the "model:" field, empty when the server gives none
};

// The answer of host:devices-l: one device a line, "<serial> <padding> <state> [key:value ...]".
// The serial may itself hold blanks; the state is recognised from the right.
std::vector<TAdbDeviceEntry> ParseDevicesList(std::string_view Text);

// The TAdbDeviceState of a server's state word, or nothing for a state ListedDevices leaves out. The
// passing states count with the one they lead to: "authorizing" (the phone checks the key) as unauthorized,
// "connecting" as offline.
std::optional<TAdbDeviceState> ListedDeviceState(std::string_view State);

// Reads `df <path>` output, in the forms devices print: toybox ("Filesystem 1K-blocks Used Available ..."),
// old toolbox ("Filesystem Size Used Free Blksize" with 1.2G style sizes) and the oldest
// ("<path>: 1234K total, 12K used, 1222K available (block size 4096)").
// An answer that holds no readable figure is still an answer: Code stays adbSuccess and Known false, so the
// caller's record says "no figure" (TAdbDfInfo::Valid 0) and the caller may look elsewhere.
struct TDfReading {
  TAdbResultCode Code = adbSuccess;  // adbNoStorageCard when df says the path does not exist
  bool Known = false;                // FreeBytes holds the card's free bytes
  int64_t FreeBytes = 0;
};
TDfReading ParseDfOutput(std::string_view Output);

// Package manager output (pm install / pm uninstall): "Success" on a line of its own means done; a line
// starting with "Failure" or "Error" means refused (INSTALL_FAILED_MEDIA_UNAVAILABLE: storage card missing).
// The v1 shell carries no exit code, so this text is all there is.
TAdbResultCode ClassifyPmOutput(std::string_view Output);

// `am start -W -n ...` output: started when a "Starting:" or "Status: ok" line comes and no "Error" line.
TAdbResultCode ClassifyAmStartOutput(std::string_view Output);

// Commands that print nothing when they succeed (mkdir -p, rm -f): any output is an error message.
TAdbResultCode ClassifyQuietOutput(std::string_view Output);

// The text that follows a server's FAIL: "more than one device" gives 8, a missing or unusable device 3.
TAdbResultCode ClassifyFailMessage(std::string_view Message);

// Four hexadecimal digits of the host protocol's length prefix, or nothing when they are not.
std::optional<uint32_t> ParseHex4(std::string_view Four);

// Phone paths reach the device absolute: callers give "sdcard/..." meaning "/sdcard/...", as the device's
// shell and sync service see it from their working folder "/".
std::string AbsolutePhonePath(std::string_view Path);

// The last part of a PC or phone path, trailing slashes ignored ("/a/b/" -> "b").
std::string_view LastPathPart(std::string_view Path);

// getprop prints the value and one line end (CRLF through a pty); only that line end is removed.
std::string PropValueFromOutput(std::string_view Output);

}  // namespace adbrelay
