#pragma once
// The observers of libHandsetUnit and the udev monitor thread that calls them.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <pthread.h>

#include <thread>
#include <vector>

#include "HandsetUnit.h"

struct udev;
struct udev_device;
struct udev_monitor;

namespace qz {

// Watches the usb subsystem and calls each observer's DeviceArrival when a device with an adb interface
// arrives and DeviceRemoveComplete when it is gone. Arrival and removal are counted per device, not per
// interface. A removal is recognised by sysfs path against what was seen at start or at arrival, since a
// removed device's attributes can no longer be read.
//
// All methods may be called on any thread, observer callbacks included.
class TDeviceMonitor {
 public:
  TDeviceMonitor() = default;
  TDeviceMonitor(const TDeviceMonitor&) = delete;
  TDeviceMonitor& operator=(const TDeviceMonitor&) = delete;
  ~TDeviceMonitor();  // expects Stop() to have returned true

  // Starts the monitor thread unless it runs already. False when libudev or the thread cannot be set up;
  // a later call tries again.
  bool Start();

  // An observer is called once per event however often it is added. The library holds no reference.
  void AddObserver(IHandsetUnitObserver* Observer);
  // After this returns the observer is not called again. When a callback is running for it on another
  // thread, waits until that callback returns; on the monitor thread itself (from inside a callback)
  // returns at once, as the dispatcher checks registration before every call.
  void DelObserver(IHandsetUnitObserver* Observer);

  // Wakes the thread and waits up to `Bound` for it to end, joining it. True when it ended (or never
  // ran): the object may then be deleted. False when a callback is still busy or this is the monitor
  // thread: the thread is then detached and the object must be left alive.
  bool Stop(std::chrono::milliseconds Bound);

  // The monitor thread's name, as /proc shows it.
  static constexpr const char* kThreadName = "HandsetUnit";

 private:
  static void* ThreadMain(void* Self);
  void Run();
  void ReleaseUdev();
  void Handle(udev_device* Event);
  void Notify(void (IHandsetUnitObserver::*Slot)(int32_t, int32_t));
  void Remember(const std::string& DeviceSysPath, const std::string& IfaceSysPath);

  std::mutex m_Mutex;
  std::condition_variable m_Changed;  // a callback returned, or the thread ended
  std::vector<IHandsetUnitObserver*> m_Observers;
  IHandsetUnitObserver* m_Calling = nullptr;
  // A plain pthread, for a join with a time bound.
  pthread_t m_Thread{};
  std::thread::id m_ThreadId;
  bool m_Running = false;
  bool m_Ended = false;
  int m_WakeFd = -1;
  // Used by the monitor thread while it runs; released by Start on failure and by Stop after the join.
  udev* m_Context = nullptr;
  udev_monitor* m_Monitor = nullptr;

  // Monitor thread only (filled before it starts): each known adb device's sysfs path with the sysfs
  // paths of its adb interfaces.
  std::map<std::string, std::set<std::string>> m_Known;
};

}  // namespace qz
