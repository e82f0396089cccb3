#pragma once
// Finding the attached USB devices that expose an adb interface, through libudev.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct udev;
struct udev_device;

namespace qz {

struct TAdbUsbDevice {
  std::string SysPath;  // the usb_device's sysfs path
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  // The USB serial, which adb uses as the device's serial. A device that reports none gets
  // "usb:<port path>" (e.g. "usb:1-4.2"), the device path adb accepts in place of a serial.
  std::string Serial;
  // The device node (/dev/bus/usb/BBB/DDD) is missing or not readable and writable for this user:
  // on Linux this is what a missing driver looks like (no udev rule grants the user the device).
  bool DriverMissing = true;
};

// A text libudev returns, empty when it has none.
inline std::string_view UdevText(const char* Value) {
  return Value ? std::string_view(Value) : std::string_view();
}

// An adb interface: class ff, subclass 42, protocol 01. Read from the uevent's INTERFACE property when
// the event carries it (it outlives the sysfs entry), else from the interface's attributes.
bool IsAdbInterface(udev_device* Iface);

// The usb_device of an interface: its parent in sysfs, derived from the path so that it also works once
// the entry is gone.
std::string DeviceSysPathOf(const std::string& IfaceSysPath);

// The sysfs paths of the adb interfaces present, in sysfs order.
std::vector<std::string> ListAdbInterfaces(udev* Context);

// The devices with at least one adb interface, in sysfs order, each once, at most `Limit`.
// `Context` is used on the calling thread only.
std::vector<TAdbUsbDevice> ListAdbDevices(udev* Context, size_t Limit);

// "USB\VID_xxxx&PID_yyyy\<serial>", the ids in upper-case hex.
std::u16string DeviceIdText(const TAdbUsbDevice& Device);

}  // namespace qz
