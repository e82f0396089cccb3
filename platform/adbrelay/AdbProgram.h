#pragma once
// Starting the adb server through the `adb` program, the one thing the layer leaves to that program.

#include <optional>
#include <string>
#include <vector>

#include "AdbClient.h"

namespace adbrelay {

// The program to run: $ADB when set and not empty, else "adb" looked up on PATH.
std::string AdbProgramPath();

// Runs the program with these arguments (an argument vector; no PC shell), its standard streams on
// /dev/null and the process environment (so ANDROID_ADB_SERVER_PORT carries over). Waits at most
// TimeoutMs, then kills it. Throws adbProgramFailed when it cannot be started or does not end in time;
// returns its exit status otherwise (128 + the signal that ended it), nullopt when the host reaped it
// first (SIGCHLD ignored) and the status is unknown.
std::optional<int> RunAdbProgram(const std::vector<std::string>& Arguments, int TimeoutMs);

// StartServer's road: a server that answers host:version is ready; when nothing listens, `adb start-server`
// runs and the port is asked again; a port that answers otherwise is adbServiceConflict.
TAdbResultCode StartAdbServer(uint16_t Port, const TAdbTimeouts& Timeouts, int ProgramTimeoutMs);

}  // namespace adbrelay
