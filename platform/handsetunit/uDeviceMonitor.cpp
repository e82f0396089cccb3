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
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool TDeviceMonitor::Start() {
  std::lock_guard lock(mutex_);
  if (running_ && !ended_) return true;
  if (running_) {
    // The thread gave up (its poll failed): it has returned, so the join is immediate. Start afresh.
    pthread_join(thread_, nullptr);
    ReleaseUdev();
    running_ = false;
  }

  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  uint64_t stale;
  if (wakeFd_ >= 0 && read(wakeFd_, &stale, sizeof stale) < 0) {
    // Nothing left from an earlier stop: the usual case.
  }
  context_ = udev_new();
  monitor_ = context_ ? udev_monitor_new_from_netlink(context_, "udev") : nullptr;
  if (wakeFd_ < 0 || !monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    std::fprintf(stderr, "HandsetUnit: cannot watch the usb devices through udev\n");
    ReleaseUdev();
    return false;
  }

  // Seeded after the monitor receives, so that a device arriving in between is not missed; a device seen
  // both ways is reported once, as arrival counts only unknown devices.
  known_.clear();
  for (const std::string& iface : ListAdbInterfaces(context_)) Remember(DeviceSysPathOf(iface), iface);

  ended_ = false;
  if (pthread_create(&thread_, nullptr, &TDeviceMonitor::ThreadMain, this) != 0) {
    ReleaseUdev();
    return false;
  }
  pthread_setname_np(thread_, kThreadName);
  running_ = true;
  return true;
}

void TDeviceMonitor::ReleaseUdev() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (context_) udev_unref(context_);
  monitor_ = nullptr;
  context_ = nullptr;
}

void TDeviceMonitor::AddObserver(IHandsetUnitObserver* observer) {
  std::lock_guard lock(mutex_);
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void TDeviceMonitor::DelObserver(IHandsetUnitObserver* observer) {
  std::unique_lock lock(mutex_);
  std::erase(observers_, observer);
  if (std::this_thread::get_id() == threadId_) return;
  // Lasts as long as the running callback: returning earlier would let the caller free an observer
  // that is still in use.
  changed_.wait(lock, [&] { return calling_ != observer; });
}

bool TDeviceMonitor::Stop(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (!running_) return true;
  running_ = false;
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // An eventfd write fails only when its counter is full, and then the thread is woken already.
  }
  bool ended = false;
  if (std::this_thread::get_id() != threadId_) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    if (changed_.wait_until(lock, deadline, [&] { return ended_; })) {
      // Only the return from the thread function is left; it needs no lock, but the join is bounded all
      // the same. steady_clock is CLOCK_MONOTONIC.
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
      timespec until{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
      ended = pthread_clockjoin_np(thread_, nullptr, CLOCK_MONOTONIC, &until) == 0;
    }
  }
  if (!ended) {
    // Busy in a callback that does not return, or stopped from inside a callback: the thread, its udev
    // objects and this object are left to the process.
    pthread_detach(thread_);
    return false;
  }
  threadId_ = {};
  // Released here rather than by the thread: while the library unloads, this runs under the loader's lock,
  // and the thread must not need anything (such as symbol lookup) that waits for that lock.
  ReleaseUdev();
  return true;
}

void* TDeviceMonitor::ThreadMain(void* self) {
  static_cast<TDeviceMonitor*>(self)->Run();
  return nullptr;
}

void TDeviceMonitor::Run() {
  {
    std::lock_guard lock(mutex_);
    threadId_ = std::this_thread::get_id();
  }
  try {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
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
        if (udev_device* event = udev_monitor_receive_device(monitor_)) {
          Handle(event);
          udev_device_unref(event);
        }
      }
    }
  } catch (...) {
    // Only allocation can throw here; the monitor ends rather than take the process down.
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void TDeviceMonitor::Remember(const std::string& deviceSysPath, const std::string& ifaceSysPath) {
  if (!deviceSysPath.empty()) known_[deviceSysPath].insert(ifaceSysPath);
}

void TDeviceMonitor::Handle(udev_device* event) {
  std::string_view action = UdevText(udev_device_get_action(event));
  std::string_view type = UdevText(udev_device_get_devtype(event));
  std::string path(UdevText(udev_device_get_syspath(event)));

  if (action == "remove") {
    auto device = known_.end();
    if (type == "usb_interface") {
      device = known_.find(DeviceSysPathOf(path));
      // Gone when its last adb interface is gone; another interface of the device leaving changes nothing.
      if (device != known_.end() && (device->second.erase(path) == 0 || !device->second.empty())) {
        device = known_.end();
      }
    } else {
      device = known_.find(path);
    }
    if (device != known_.end()) {
      known_.erase(device);
      Notify(&IHandsetUnitObserver::DeviceRemoveComplete);
    }
    return;
  }

  // The kernel announces a device before its interfaces, so arrival is judged on the interface's own
  // event ("bind" too: a device whose interfaces were known earlier cannot arrive twice).
  if ((action == "add" || action == "bind" || action == "change") && type == "usb_interface" &&
      IsAdbInterface(event)) {
    std::string device = DeviceSysPathOf(path);
    bool arrived = known_.find(device) == known_.end();
    Remember(device, path);
    if (arrived) Notify(&IHandsetUnitObserver::DeviceArrival);
  }
}

void TDeviceMonitor::Notify(void (IHandsetUnitObserver::*slot)(int32_t, int32_t)) {
  std::vector<IHandsetUnitObserver*> targets;
  {
    std::lock_guard lock(mutex_);
    targets = observers_;
  }
  for (IHandsetUnitObserver* observer : targets) {
    {
      std::lock_guard lock(mutex_);
      // Deleted by an earlier callback of this round, or while the round ran.
      if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
      calling_ = observer;
    }
    try {
      (observer->*slot)(0, 0);
    } catch (...) {
      // An observer's failure is its own; the others still hear of the device.
    }
    {
      std::lock_guard lock(mutex_);
      calling_ = nullptr;
    }
    changed_.notify_all();
  }
}

}  // namespace qz
