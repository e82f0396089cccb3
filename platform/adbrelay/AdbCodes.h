#pragma once
// Result codes of libAdbRelay.so. The callers rely on 0, 5, 8 and 9 (declared in AdbRelay.h); the other
// failure codes are ours, each nonzero and distinct so a log or a test can tell the causes apart:
//
//   0  adbSuccess             done
//   1  adbFailed              the device or the server refused: pm/am "Failure"/"Error", a shell command that
//                             printed an error, a sync FAIL, a forward FAIL
//   2  adbNoServer            nothing listens on the adb port (StartServer: not even after `adb start-server`)
//   3  adbNoDevice            no device, the selected device is not known, or it is offline/unauthorized
//   4  adbConnectionLost      an adb server closed the connection mid-answer, or answered outside the
//                             protocol (bad framing, an answer larger than the layer accepts)
//   5  adbNoStorageCard       the phone's storage card is unavailable
//   6  adbLocalFileError      a file or folder on the PC could not be read or written
//  12  adbBadArgument         a missing or unusable argument (null text, a port that is not a number, a path
//                             longer than the sync protocol carries, a buffer capacity below 1). Not 7: the
//                             package library passes adb codes on to its hosts, which read 7 as "more than
//                             one device".
//   8  adbMoreThanOneDevice   no serial selected and several devices attached
//   9  adbServiceConflict     the port answered, but not as a compatible adb server (from any call: a first
//                             answer outside the protocol, or none, is checked with host:version; the first
//                             answer runs to the end of the host answer's block, of the forward's second
//                             OKAY, or of the device service's OKAY, so "OKAY" and then garbage counts)
//  10  adbTimeout             a bounded wait ran out (connect, answer, or no progress on a transfer)
//  11  adbProgramFailed       StartServer could not run the `adb` program, or it did not finish in time
//
// Devices returns the count of records filled, or the negated code on failure (0 or less = none).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "AdbRelay.h"

namespace adbrelay {

inline constexpr TAdbResultCode adbFailed = 1;
inline constexpr TAdbResultCode adbNoServer = 2;
inline constexpr TAdbResultCode adbNoDevice = 3;
inline constexpr TAdbResultCode adbConnectionLost = 4;
inline constexpr TAdbResultCode adbLocalFileError = 6;
inline constexpr TAdbResultCode adbBadArgument = 12;
inline constexpr TAdbResultCode adbTimeout = 10;
inline constexpr TAdbResultCode adbProgramFailed = 11;

// Internal failures travel as this exception and become their code at the export boundary.
class TAdbError : public std::runtime_error {
 public:
  TAdbError(TAdbResultCode Code, const std::string& What) : std::runtime_error(What), m_Code(Code) {}
  TAdbResultCode Code() const { return m_Code; }

 private:
  TAdbResultCode m_Code;
};

}  // namespace adbrelay
