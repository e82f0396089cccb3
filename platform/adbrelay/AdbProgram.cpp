#include "AdbProgram.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "uRunBounded.h"

namespace adbrelay {

std::string AdbProgramPath() {
  const char* adb = std::getenv("ADB");
  return (adb && *adb) ? std::string(adb) : std::string("adb");
}

std::optional<int> RunAdbProgram(const std::vector<std::string>& Arguments, int TimeoutMs) {
  const std::string program = AdbProgramPath();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), Arguments.begin(), Arguments.end());
  qz::TRunOptions options;
  options.Timeout = std::chrono::milliseconds(TimeoutMs);
  // The server that `adb start-server` leaves running inherits these; it must hold no pipe of ours.
  options.Input = options.Output = options.Error = qz::TRunStream::Null;
  const qz::TRunResult result = qz::RunBounded(argv, options);
  switch (result.End) {
    case qz::TRunEnd::Exited:
      return result.ExitCode;
    case qz::TRunEnd::Signalled:
      return 128 + result.Signal;
    case qz::TRunEnd::StatusLost:
      return std::nullopt;
    case qz::TRunEnd::NotStarted:
      throw TAdbError(adbProgramFailed, "cannot run " + program + ": " + std::strerror(result.Error));
    case qz::TRunEnd::TimedOut:
      break;
  }
  throw TAdbError(adbProgramFailed, program + " did not finish in time");
}

TAdbResultCode StartAdbServer(uint16_t Port, const TAdbTimeouts& Timeouts, int ProgramTimeoutMs) {
  // Two callers at once would both start the program; one at a time is enough.
  static std::mutex startLock;
  std::lock_guard<std::mutex> lock(startLock);
  TAdbClient client(Port, std::string(), Timeouts);
  try {
    client.Version();
    return adbSuccess;
  } catch (const TAdbError& e) {
    if (e.Code() != adbNoServer) throw;
  }
  const std::optional<int> status = RunAdbProgram({"start-server"}, ProgramTimeoutMs);
  try {
    client.Version();
    return adbSuccess;
  } catch (const TAdbError& e) {
    // Nothing listens even now: the program failed, when its status says so (a status reaped by someone
    // else says nothing, and the failure stays that no server answers).
    if (e.Code() == adbNoServer && status && *status != 0)
      throw TAdbError(adbProgramFailed, "adb start-server exited with " + std::to_string(*status));
    throw;
  }
}

}  // namespace adbrelay
