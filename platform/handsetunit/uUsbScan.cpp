#include "uUsbScan.h"

#include <libudev.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string_view>

#include "TextUtils.h"

namespace qz {

namespace {

struct EnumerateFree {
  void operator()(udev_enumerate* E) const { udev_enumerate_unref(E); }
};
struct DeviceFree {
  void operator()(udev_device* D) const { udev_device_unref(D); }
};

// A 16-bit id as sysfs prints it ("18d1"); anything else reads as 0.
uint16_t HexId(const char* Value) {
  std::string_view text = TrimBlanks(UdevText(Value));
  if (text.empty() || text.size() > 4) return 0;
  unsigned id = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    id = id * 16 + digit;
  }
  return static_cast<uint16_t>(id);
}

TAdbUsbDevice Describe(udev_device* Device) {
  TAdbUsbDevice info;
  info.SysPath = UdevText(udev_device_get_syspath(Device));
  info.VendorId = HexId(udev_device_get_sysattr_value(Device, "idVendor"));
  info.ProductId = HexId(udev_device_get_sysattr_value(Device, "idProduct"));
  info.Serial = TrimBlanks(UdevText(udev_device_get_sysattr_value(Device, "serial")));
  if (info.Serial.empty()) info.Serial = "usb:" + std::string(UdevText(udev_device_get_sysname(Device)));
  // access() asks for the real user, which is the user the suite runs as.
  const char* node = udev_device_get_devnode(Device);
  info.DriverMissing = node == nullptr || access(node, R_OK | W_OK) != 0;
  return info;
}

}  // namespace

bool IsAdbInterface(udev_device* Iface) {
  if (const char* triple = udev_device_get_property_value(Iface, "INTERFACE")) {
    return std::string_view(triple) == "255/66/1";
  }
  return TrimBlanks(UdevText(udev_device_get_sysattr_value(Iface, "bInterfaceClass"))) == "ff" &&
         TrimBlanks(UdevText(udev_device_get_sysattr_value(Iface, "bInterfaceSubClass"))) == "42" &&
         TrimBlanks(UdevText(udev_device_get_sysattr_value(Iface, "bInterfaceProtocol"))) == "01";
}

std::string DeviceSysPathOf(const std::string& IfaceSysPath) {
  size_t slash = IfaceSysPath.rfind('/');
  return slash == std::string::npos ? std::string() : IfaceSysPath.substr(0, slash);
}

std::vector<std::string> ListAdbInterfaces(udev* Context) {
  std::vector<std::string> found;
  if (!Context) return found;
  std::unique_ptr<udev_enumerate, EnumerateFree> scan(udev_enumerate_new(Context));
  if (!scan) return found;
  // Matches on different attributes must all hold.
  if (udev_enumerate_add_match_subsystem(scan.get(), "usb") < 0 ||
      udev_enumerate_add_match_sysattr(scan.get(), "bInterfaceClass", "ff") < 0 ||
      udev_enumerate_add_match_sysattr(scan.get(), "bInterfaceSubClass", "42") < 0 ||
      udev_enumerate_add_match_sysattr(scan.get(), "bInterfaceProtocol", "01") < 0 ||
      udev_enumerate_scan_devices(scan.get()) < 0) {
    return found;
  }
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    found.emplace_back(udev_list_entry_get_name(entry));
  }
  return found;
}

std::vector<TAdbUsbDevice> ListAdbDevices(udev* Context, size_t Limit) {
  std::vector<TAdbUsbDevice> found;
  std::set<std::string> seen;
  for (const std::string& ifacePath : ListAdbInterfaces(Context)) {
    if (found.size() >= Limit) break;
    std::unique_ptr<udev_device, DeviceFree> iface(udev_device_new_from_syspath(Context, ifacePath.c_str()));
    if (!iface) continue;  // gone since the scan
    // Owned by the interface: not unreferenced here.
    udev_device* device = udev_device_get_parent_with_subsystem_devtype(iface.get(), "usb", "usb_device");
    if (!device) continue;
    if (!seen.insert(std::string(UdevText(udev_device_get_syspath(device)))).second) continue;
    found.push_back(Describe(device));
  }
  return found;
}

std::u16string DeviceIdText(const TAdbUsbDevice& Device) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", Device.VendorId, Device.ProductId);
  return Utf8ToUtf16(ids) + Utf8ToUtf16(Device.Serial);
}

}  // namespace qz
