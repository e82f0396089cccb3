#pragma once
// The device library (libHandsetUnit.so): attached adb devices, their drivers and their arrival and removal.

#include <cstddef>
#include <cstdint>

#include "DeviceList.h"
#include "QzAbi.h"

#pragma pack(push, 1)
struct TADBDeviceInfo {
  uint16_t VendorId;
  uint16_t ProductId;
  char16_t Reserved[32];   // not read by the suite
  char16_t DeviceId[260];  // "USB\VID_xxxx&PID_yyyy\<serial>", NUL-terminated
  uint8_t DriverMissing;   // nonzero: the device lacks its driver (here: its node is not usable by this user)
};

struct THandsetUnitInfo {
  uint8_t Reserved[4];  // not read by the suite
  char16_t Serial[32];  // the adb serial
  char16_t Drive[26];   // first character: the drive under which the PC sees the storage card; empty here
};
#pragma pack(pop)

QZ_ASSERT_SIZE(TADBDeviceInfo, 589);
QZ_ASSERT_OFFSET(TADBDeviceInfo, VendorId, 0);
QZ_ASSERT_OFFSET(TADBDeviceInfo, ProductId, 2);
QZ_ASSERT_OFFSET(TADBDeviceInfo, Reserved, 4);
QZ_ASSERT_OFFSET(TADBDeviceInfo, DeviceId, 68);
QZ_ASSERT_OFFSET(TADBDeviceInfo, DriverMissing, 588);

QZ_ASSERT_SIZE(THandsetUnitInfo, 120);
QZ_ASSERT_OFFSET(THandsetUnitInfo, Reserved, 0);
QZ_ASSERT_OFFSET(THandsetUnitInfo, Serial, 4);
QZ_ASSERT_OFFSET(THandsetUnitInfo, Drive, 68);

// Observer handed to AddHandsetUnitObserver. The caller keeps it alive; the library adds no reference.
// The slot order is part of the ABI: three reference-counting slots, then the two notifications.
// The suite ignores the notifications' arguments.
class IHandsetUnitObserver {
 public:
  virtual int32_t QZ_STDCALL QueryInterface(const void* Iid, void** Object) = 0;
  virtual int32_t QZ_STDCALL AddRef() = 0;
  virtual int32_t QZ_STDCALL Release() = 0;
  virtual void DeviceArrival(int32_t Arg1, int32_t Arg2) = 0;
  virtual void DeviceRemoveComplete(int32_t Arg1, int32_t Arg2) = 0;

 protected:
  ~IHandsetUnitObserver() = default;
};

// Exports of libHandsetUnit.so. The list arguments point at the first of 8 records of a TDeviceListBlock.
QZ_EXPORT int32_t QZ_STDCALL InitHandsetUnit();
QZ_EXPORT int32_t QZ_STDCALL GetADBDevices(TADBDeviceInfo* Devices);
QZ_EXPORT int32_t QZ_STDCALL GetHandsetUnits(THandsetUnitInfo* Units);
QZ_EXPORT int32_t QZ_STDCALL AddHandsetUnitObserver(IHandsetUnitObserver* Observer);
QZ_EXPORT int32_t QZ_STDCALL DelHandsetUnitObserver(IHandsetUnitObserver* Observer);
