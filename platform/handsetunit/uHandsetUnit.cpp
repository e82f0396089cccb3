// The exports of libHandsetUnit.so. Each catches every failure: nothing is thrown across the ABI.

#include <libudev.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "HandsetUnit.h"
#include "TextUtils.h"
#include "uDeviceMonitor.h"
#include "uUsbScan.h"

namespace {

using qz::TDeviceMonitor;

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

// How long unloading waits for the monitor thread, which may be inside an observer's callback.
constexpr std::chrono::milliseconds kStopBound{2000};

// The process-wide monitor: created on first use, stopped and freed when the library unloads. Plain
// pointers and a mutex with trivial destructors, so no static destructor can run into a live thread.
std::mutex gMonitorMutex;
TDeviceMonitor* gMonitor = nullptr;
bool gUnloaded = false;

TDeviceMonitor* Monitor() {
  std::lock_guard lock(gMonitorMutex);
  if (gUnloaded) return nullptr;
  if (!gMonitor) gMonitor = new TDeviceMonitor;
  return gMonitor;
}

__attribute__((destructor)) void StopMonitorOnUnload() {
  TDeviceMonitor* monitor;
  {
    std::lock_guard lock(gMonitorMutex);
    gUnloaded = true;
    monitor = gMonitor;
    gMonitor = nullptr;
  }
  // A thread that does not end within the bound keeps the object; freeing it under the thread would be worse.
  if (monitor && monitor->Stop(kStopBound)) delete monitor;
}

bool StartMonitor() {
  TDeviceMonitor* monitor = Monitor();
  return monitor && monitor->Start();
}

struct UdevFree {
  void operator()(udev* Context) const { udev_unref(Context); }
};

// TADBDeviceInfo is 589 bytes long, so every second record of a list starts at an odd address, where a
// char16_t pointer must not go: texts are written byte-wise.
template <size_t Units>
void StoreText(void* Field, std::u16string_view Text) {
  qz::WritePackedText(Field, Units, Text);
}

std::vector<qz::TAdbUsbDevice> AttachedDevices() {
  std::unique_ptr<udev, UdevFree> context(udev_new());
  return qz::ListAdbDevices(context.get(), kDeviceListCapacity);
}

}  // namespace

// Starts the monitor thread; a repeated call finds it running and does nothing.
QZ_EXPORT int32_t QZ_STDCALL InitHandsetUnit() {
  try {
    return StartMonitor() ? kOk : kFailed;
  } catch (...) {
    return kFailed;
  }
}

QZ_EXPORT int32_t QZ_STDCALL GetADBDevices(TADBDeviceInfo* Devices) {
  if (!Devices) return 0;
  try {
    int32_t count = 0;
    for (const qz::TAdbUsbDevice& device : AttachedDevices()) {
      TADBDeviceInfo& record = Devices[count++];
      record.VendorId = device.VendorId;
      record.ProductId = device.ProductId;
      StoreText<sizeof record.DeviceId / sizeof(char16_t)>(
          reinterpret_cast<unsigned char*>(&record) + offsetof(TADBDeviceInfo, DeviceId), qz::DeviceIdText(device));
      record.DriverMissing = device.DriverMissing ? 1 : 0;
    }
    return count;
  } catch (...) {
    return 0;
  }
}

QZ_EXPORT int32_t QZ_STDCALL GetHandsetUnits(THandsetUnitInfo* Units) {
  if (!Units) return 0;
  try {
    int32_t count = 0;
    for (const qz::TAdbUsbDevice& device : AttachedDevices()) {
      THandsetUnitInfo& record = Units[count++];
      auto* bytes = reinterpret_cast<unsigned char*>(&record);
      StoreText<sizeof record.Serial / sizeof(char16_t)>(bytes + offsetof(THandsetUnitInfo, Serial),
                                                        qz::Utf8ToUtf16(device.Serial));
      // Linux shows no phone storage as a drive of its own.
      StoreText<sizeof record.Drive / sizeof(char16_t)>(bytes + offsetof(THandsetUnitInfo, Drive), u"");
    }
    return count;
  } catch (...) {
    return 0;
  }
}

QZ_EXPORT int32_t QZ_STDCALL AddHandsetUnitObserver(IHandsetUnitObserver* Observer) {
  if (!Observer) return kFailed;
  try {
    TDeviceMonitor* monitor = Monitor();
    if (!monitor) return kFailed;
    monitor->AddObserver(Observer);
    return monitor->Start() ? kOk : kFailed;
  } catch (...) {
    return kFailed;
  }
}

QZ_EXPORT int32_t QZ_STDCALL DelHandsetUnitObserver(IHandsetUnitObserver* Observer) {
  if (!Observer) return kFailed;
  try {
    TDeviceMonitor* monitor = Monitor();
    if (!monitor) return kFailed;
    monitor->DelObserver(Observer);
    return kOk;
  } catch (...) {
    return kFailed;
  }
}
