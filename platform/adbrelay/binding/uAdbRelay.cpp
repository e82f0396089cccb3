#include "uAdbRelay.h"

#include <utility>

#include "TextUtils.h"
#include "uStartWorker.h"

namespace qz {
namespace {

// Runs `Operation` (which calls the export with copies it owns) on a detached worker, then the event there;
// without an event, runs it here and returns its code.
template <typename TOperation>
int32_t RunMaybeAsync(const TAdbResultEvent& Event, TOperation Operation) {
  if (!Event) return Operation();
  const bool started = qz::StartWorker("qz-adbrelay", [operation = std::move(Operation), Event]() mutable {
    int32_t code = operation();
    Event(code);
  });
  return started ? 0 : kAdbWorkerNotStarted;
}

}  // namespace

int32_t TAdbRelay::StartServer(const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [] { return ::StartServer(); });
}

int32_t TAdbRelay::Devices(TSimpleHandsetUnit* Units) { return ::Devices(Units); }

int32_t TAdbRelay::ListedDevices(TListedHandsetUnit* Units) { return ::ListedDevices(Units); }

void TAdbRelay::SetDeviceID(const std::u16string& Serial) {
  DeviceID = Serial;
  ::SetDeviceID(DeviceID.c_str());
}

int32_t TAdbRelay::AmStart(const std::u16string& Arguments, const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [Arguments] { return ::AmStart(Arguments.c_str()); });
}

int32_t TAdbRelay::Forward_(const std::u16string& LocalPort, const std::u16string& RemotePort) {
  return ::Forward_(LocalPort.c_str(), RemotePort.c_str());
}

int32_t TAdbRelay::MkDir(const std::u16string& PhoneFolder) { return ::MkDir(PhoneFolder.c_str()); }

int32_t TAdbRelay::Push(const std::u16string& PcPath, const std::u16string& PhonePath, const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [PcPath, PhonePath] { return ::Push(PcPath.c_str(), PhonePath.c_str()); });
}

int32_t TAdbRelay::Pull(const std::u16string& PhonePath, const std::u16string& PcPath, const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [PhonePath, PcPath] { return ::Pull(PhonePath.c_str(), PcPath.c_str()); });
}

int32_t TAdbRelay::Uninstall(const std::u16string& PackageName, const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [PackageName] { return ::Uninstall(PackageName.c_str()); });
}

int32_t TAdbRelay::Install(const std::u16string& Arguments, const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [Arguments] { return ::Install(Arguments.c_str()); });
}

int32_t TAdbRelay::PmInstall(const std::u16string& Arguments, const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [Arguments] { return ::PmInstall(Arguments.c_str()); });
}

int32_t TAdbRelay::Rm(const std::u16string& PhonePath) { return ::Rm(PhonePath.c_str()); }

int32_t TAdbRelay::GetProp(const std::u16string& Name, std::u16string& Value) {
  Value.clear();
  constexpr int32_t kCapacity = 128;
  std::u16string buffer(kCapacity, u'\0');
  int32_t code = ::GetProp(Name.c_str(), buffer.data(), kCapacity);
  if (code == 0) Value = std::u16string(qz::TrimBlanks(std::u16string_view(buffer.c_str())));
  return code;
}

int32_t TAdbRelay::Df(TAdbDfInfo& Info) { return ::Df(&Info); }

TAdbRelay& AdbRelayInstance() {
  // Made on first use under the language's lock for local statics, so two first callers get one object.
  static TAdbRelay instance;
  return instance;
}

}  // namespace qz
