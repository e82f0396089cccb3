#include "uDeviceMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "uUsbScan.h"

namespace qz {

TDeviceMonitor::~TDeviceMonitor() {
  if (m_WakeFd >= 0) close(m_WakeFd);
}

bool TDeviceMonitor::Start() {
  std::lock_guard lock(m_Mutex);
  if (m_Running && !m_Ended) return true;
  if (m_Running) {
    // The thread gave up (its poll failed): it has returned, so the join is immediate. Start afresh.
    pthread_join(m_Thread, nullptr);
    ReleaseUdev();
    m_Running = false;
  }

  if (m_WakeFd < 0) m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  uint64_t stale;
  if (m_WakeFd >= 0 && read(m_WakeFd, &stale, sizeof stale) < 0) {
    // Nothing left from an earlier stop: the usual case.
  }
  m_Context = udev_new();
  m_Monitor = m_Context ? udev_monitor_new_from_netlink(m_Context, "udev") : nullptr;
  if (m_WakeFd < 0 || !m_Monitor || udev_monitor_filter_add_match_subsystem_devtype(m_Monitor, "usb", nullptr) < 0 ||
      udev_monitor_enable_receiving(m_Monitor) < 0) {
    std::fprintf(stderr, "HandsetUnit: cannot watch the usb devices through udev\n");
    ReleaseUdev();
    return false;
  }

  // Seeded after the monitor receives, so that a device arriving in between is not missed; a device seen
  // both ways is reported once, as arrival counts only unknown devices.
  m_Known.clear();
  for (const std::string& iface : ListAdbInterfaces(m_Context)) Remember(DeviceSysPathOf(iface), iface);

  m_Ended = false;
  if (pthread_create(&m_Thread, nullptr, &TDeviceMonitor::ThreadMain, this) != 0) {
    ReleaseUdev();
    return false;
  }
  pthread_setname_np(m_Thread, kThreadName);
  m_Running = true;
  return true;
}

void TDeviceMonitor::ReleaseUdev() {
  if (m_Monitor) udev_monitor_unref(m_Monitor);
  if (m_Context) udev_unref(m_Context);
  m_Monitor = nullptr;
  m_Context = nullptr;
}

void TDeviceMonitor::AddObserver(IHandsetUnitObserver* Observer) {
  std::lock_guard lock(m_Mutex);
  if (std::find(m_Observers.begin(), m_Observers.end(), Observer) == m_Observers.end()) {
    m_Observers.push_back(Observer);
  }
}

void TDeviceMonitor::DelObserver(IHandsetUnitObserver* Observer) {
  std::unique_lock lock(m_Mutex);
  std::erase(m_Observers, Observer);
  if (std::this_thread::get_id() == m_ThreadId) return;
  // Lasts as long as the running callback: returning earlier would let the caller free an observer
  // that is still in use.
  m_Changed.wait(lock, [&] { return m_Calling != Observer; });
}

bool TDeviceMonitor::Stop(std::chrono::milliseconds Bound) {
  std::unique_lock lock(m_Mutex);
  if (!m_Running) return true;
  m_Running = false;
  const uint64_t one = 1;
  if (write(m_WakeFd, &one, sizeof one) < 0) {
    // An eventfd write fails only when its counter is full, and then the thread is woken already.
  }
  bool ended = false;
  if (std::this_thread::get_id() != m_ThreadId) {
    auto deadline = std::chrono::steady_clock::now() + Bound;
    if (m_Changed.wait_until(lock, deadline, [&] { return m_Ended; })) {
      // Only the return from the thread function is left; it needs no lock, but the join is bounded all
      // the same. steady_clock is CLOCK_MONOTONIC.
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
      timespec until{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
      ended = pthread_clockjoin_np(m_Thread, nullptr, CLOCK_MONOTONIC, &until) == 0;
    }
  }
  if (!ended) {
    // Busy in a callback that does not return, or stopped from inside a callback: the thread, its udev
    // objects and this object are left to the process.
    pthread_detach(m_Thread);
    return false;
  }
  m_ThreadId = {};
  // Released here rather than by the thread: while the library unloads, this runs under the loader's lock,
  // and the thread must not need anything (such as symbol lookup) that waits for that lock.
  ReleaseUdev();
  return true;
}

void* TDeviceMonitor::ThreadMain(void* Self) {
  static_cast<TDeviceMonitor*>(Self)->Run();
  return nullptr;
}

void TDeviceMonitor::Run() {
  {
    std::lock_guard lock(m_Mutex);
    m_ThreadId = std::this_thread::get_id();
  }
  try {
    pollfd fds[2] = {{udev_monitor_get_fd(m_Monitor), POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    for (;;) {
      // No timeout: the wake-up fd ends the wait when the library stops.
      int ready = poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;
      if (fds[0].revents & POLLNVAL) break;
      if (fds[0].revents != 0) {
        // Also on POLLERR: receiving clears a socket error such as a full buffer (ENOBUFS).
        if (udev_device* event = udev_monitor_receive_device(m_Monitor)) {
          Handle(event);
          udev_device_unref(event);
        }
      }
    }
  } catch (...) {
    // Only allocation can throw here; the monitor ends rather than take the process down.
  }
  std::lock_guard lock(m_Mutex);
  m_Ended = true;
  m_Changed.notify_all();
}

void TDeviceMonitor::Remember(const std::string& DeviceSysPath, const std::string& IfaceSysPath) {
  if (!DeviceSysPath.empty()) m_Known[DeviceSysPath].insert(IfaceSysPath);
}

void TDeviceMonitor::Handle(udev_device* Event) {
  std::string_view action = UdevText(udev_device_get_action(Event));
  std::string_view type = UdevText(udev_device_get_devtype(Event));
  std::string path(UdevText(udev_device_get_syspath(Event)));

  if (action == "remove") {
    auto device = m_Known.end();
    if (type == "usb_interface") {
      device = m_Known.find(DeviceSysPathOf(path));
      // Gone when its last adb interface is gone; another interface of the device leaving changes nothing.
      if (device != m_Known.end() && (device->second.erase(path) == 0 || !device->second.empty())) {
        device = m_Known.end();
      }
    } else {
      device = m_Known.find(path);
    }
    if (device != m_Known.end()) {
      m_Known.erase(device);
      Notify(&IHandsetUnitObserver::DeviceRemoveComplete);
    }
    return;
  }

  // The kernel announces a device before its interfaces, so arrival is judged on the interface's own
  // event ("bind" too: a device whose interfaces were known earlier cannot arrive twice).
  if ((action == "add" || action == "bind" || action == "change") && type == "usb_interface" &&
      IsAdbInterface(Event)) {
    std::string device = DeviceSysPathOf(path);
    bool arrived = m_Known.find(device) == m_Known.end();
    Remember(device, path);
    if (arrived) Notify(&IHandsetUnitObserver::DeviceArrival);
  }
}

void TDeviceMonitor::Notify(void (IHandsetUnitObserver::*Slot)(int32_t, int32_t)) {
  std::vector<IHandsetUnitObserver*> targets;
  {
    std::lock_guard lock(m_Mutex);
    targets = m_Observers;
  }
  for (IHandsetUnitObserver* observer : targets) {
    {
      std::lock_guard lock(m_Mutex);
      // Deleted by an earlier callback of this round, or while the round ran.
      if (std::find(m_Observers.begin(), m_Observers.end(), observer) == m_Observers.end()) continue;
      m_Calling = observer;
    }
    try {
      (observer->*Slot)(0, 0);
    } catch (...) {
      // An observer's failure is its own; the others still hear of the device.
    }
    {
      std::lock_guard lock(m_Mutex);
      m_Calling = nullptr;
    }
    m_Changed.notify_all();
  }
}

}  // namespace qz
