#pragma once
// Test helpers for libHandsetUnit: one umockdev testbed per test process, USB devices plugged in and out
// of it from the description files in fixtures/, and an observer that counts its calls.
//
// The test main's hooks (UnderUdevBed.cpp, qz_udevbed_main) re-run the program with umockdev's preload
// library (after the AddressSanitizer runtime when there is one, which must come first), then add the
// testbed environment before any test, so the library's udev monitor binds inside it.
//
// Every plug and unplug is announced by uevents, as the kernel does. umockdev sends a uevent to each
// monitor's socket and aborts the process when one is full (net.unix.max_dgram_qlen, often 10
// datagrams); a test that runs a monitor therefore sends fewer than that at once.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "HandsetUnit.h"

namespace testing {
class Environment;
}

namespace qz::test {

// For the test main: true once umockdev's preload library is loaded. Otherwise RerunUnderUmockdev runs the
// program again with it and returns (1) only when that fails.
bool UmockdevLoaded();
int RerunUnderUmockdev(char** argv);
// The process's one testbed, made before the first test and freed after the last; for
// testing::AddGlobalTestEnvironment.
testing::Environment* NewUdevBedEnvironment();

// Devices of one fixture file. Unplugging (at the latest when the object ends) sends "remove" uevents,
// interfaces before their device, and takes the devices and their nodes out of the testbed.
class TPlugged {
 public:
  TPlugged() = default;
  TPlugged(TPlugged&& Other) noexcept;
  TPlugged& operator=(TPlugged&& Other) noexcept;
  ~TPlugged();

  void Unplug();
  // The testbed file that stands for the device node of the fixture's first device.
  std::string NodeFile() const;

 private:
  friend class TUdevBed;
  std::vector<std::string> m_SysPaths;  // as in the file: "/sys/devices/..."
  std::vector<std::string> m_Nodes;     // relative to the testbed's /dev
};

class TUdevBed {
 public:
  // Loads fixtures/<name>.umockdev (a name holding "/" is the description file's own path); umockdev
  // sends an "add" uevent for each device, in file order (each device before its interfaces).
  static TPlugged Plug(const std::string& Name);
  // The testbed's root folder, which stands for "/".
  static std::string Root();
};

// Counts DeviceArrival and DeviceRemoveComplete. `Hook` (set before the observer is added) runs inside
// each callback before the count rises.
class TCountingObserver final : public IHandsetUnitObserver {
 public:
  int32_t QZ_STDCALL QueryInterface(const void*, void**) override { return static_cast<int32_t>(0x80004002); }
  int32_t QZ_STDCALL AddRef() override { return 1; }
  int32_t QZ_STDCALL Release() override { return 1; }
  void DeviceArrival(int32_t, int32_t) override { Count(true); }
  void DeviceRemoveComplete(int32_t, int32_t) override { Count(false); }

  // Waits until at least these counts are reached, at most `Bound`.
  bool WaitFor(int Arrivals, int Removals, std::chrono::milliseconds Bound = std::chrono::seconds(5));
  int Arrivals();
  int Removals();

  std::function<void(bool Arrival)> Hook;

 private:
  void Count(bool Arrival);

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  int m_Arrivals = 0;
  int m_Removals = 0;
};

// Plugs the fixture with its uevents and waits until `Sentinel` has heard its arrival and removal.
// Events are handled in order, so afterwards every earlier event has reached every observer.
void PassSentinel(TCountingObserver& Sentinel, const char* Fixture = "phone-noserial");


}  // namespace qz::test
