#include "uAdbRelay.h"

#include <condition_variable>
#include <mutex>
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

// Which device the library has selected, and the operations that rely on it. One per binding copy, as the
// library's selection is one per process.
class TDeviceGate {
 public:
  static TDeviceGate& Instance() {
    static TDeviceGate gate;
    return gate;
  }

  void Select(const std::u16string& Serial) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Wanted = Serial;
    if (m_Running == 0) SelectLocked(m_Wanted);
  }

  // Waits until Serial is selected or nothing relies on another selection, selects Serial, runs Operation.
  int32_t Run(const std::u16string& Serial, const std::function<int32_t()>& Operation) {
    {
      std::unique_lock<std::mutex> lock(m_Lock);
      m_Free.wait(lock, [&] { return m_Running == 0 || m_Selected == Serial; });
      if (m_Selected != Serial) SelectLocked(Serial);
      ++m_Running;
    }
    struct TRelease {
      TDeviceGate& Gate;
      ~TRelease() {
        std::lock_guard<std::mutex> guard(Gate.m_Lock);
        if (--Gate.m_Running == 0 && Gate.m_Selected != Gate.m_Wanted) Gate.SelectLocked(Gate.m_Wanted);
        Gate.m_Free.notify_all();
      }
    } release{*this};
    return Operation();
  }

 private:
  // Under m_Lock.
  void SelectLocked(const std::u16string& Serial) {
    ::SetDeviceID(Serial.c_str());
    m_Selected = Serial;
  }

  std::mutex m_Lock;
  std::condition_variable m_Free;
  std::u16string m_Selected;  // what the library has selected
  std::u16string m_Wanted;    // the serial last given to SetDeviceID
  int m_Running = 0;          // operations under way, all for m_Selected
};

}  // namespace

int32_t TAdbRelay::StartServer(const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [] { return ::StartServer(); });
}

int32_t TAdbRelay::Devices(TSimpleHandsetUnit* Units) { return ::Devices(Units); }

int32_t TAdbRelay::ListedDevices(TListedHandsetUnit* Units) { return ::ListedDevices(Units); }

void TAdbRelay::SetDeviceID(const std::u16string& Serial) {
  DeviceID = Serial;
  TDeviceGate::Instance().Select(DeviceID);
}

int32_t TAdbRelay::OnDevice(const std::u16string& Serial, std::function<int32_t()> Operation,
                            const TAdbResultEvent& Event) {
  return RunMaybeAsync(Event, [Serial, Operation = std::move(Operation)] {
    return TDeviceGate::Instance().Run(Serial, Operation);
  });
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
