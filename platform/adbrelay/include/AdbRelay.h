#pragma once
// The adb library (libAdbRelay.so): adb operations on the attached device. The suite reaches it only
// through TAdbRelay (uAdbRelay.h).

#include <cstddef>
#include <cstdint>

#include "DeviceList.h"
#include "QzAbi.h"

#pragma pack(push, 1)
struct TSimpleHandsetUnit {
  char16_t Serial[32];  // NUL-terminated
  char16_t Model[32];   // NUL-terminated
};

// The caller reserves 464 bytes; only Valid and FreeBytes are read by the suite.
struct TAdbDfInfo {
  int32_t Reserved0;
  int32_t Valid;           // nonzero: FreeBytes holds the storage card's free bytes
  uint8_t Reserved1[168];
  int64_t FreeBytes;       // free bytes of the phone's storage card
  uint8_t Reserved2[280];
};

// A device of the server's list with its state (ListedDevices): also the devices that do not take commands
// yet, so a caller can tell the user what the phone waits for.
struct TListedHandsetUnit {
  char16_t Serial[32];  // NUL-terminated
  char16_t Model[32];   // NUL-terminated; empty when the server gives none (a device not ready has none)
  int32_t State;        // TAdbDeviceState
};
#pragma pack(pop)

QZ_ASSERT_SIZE(TSimpleHandsetUnit, 128);
QZ_ASSERT_OFFSET(TSimpleHandsetUnit, Serial, 0);
QZ_ASSERT_OFFSET(TSimpleHandsetUnit, Model, 64);

QZ_ASSERT_SIZE(TListedHandsetUnit, 132);
QZ_ASSERT_OFFSET(TListedHandsetUnit, Serial, 0);
QZ_ASSERT_OFFSET(TListedHandsetUnit, Model, 64);
QZ_ASSERT_OFFSET(TListedHandsetUnit, State, 128);

QZ_ASSERT_SIZE(TAdbDfInfo, 464);
QZ_ASSERT_OFFSET(TAdbDfInfo, Valid, 4);
QZ_ASSERT_OFFSET(TAdbDfInfo, FreeBytes, 176);

// TAdbResultCode: the codes of the adb library as its callers read them. Any other nonzero value is a failure.
using TAdbResultCode = int32_t;
inline constexpr TAdbResultCode adbSuccess = 0;
inline constexpr TAdbResultCode adbNoStorageCard = 5;
inline constexpr TAdbResultCode adbMoreThanOneDevice = 8;
inline constexpr TAdbResultCode adbServiceConflict = 9;

// TAdbDeviceState: the states ListedDevices reports. Devices in other states (bootloader, recovery, no
// permission to the USB device, ...) are not listed: no answer on the phone makes them ready.
using TAdbDeviceState = int32_t;
inline constexpr TAdbDeviceState adbDeviceReady = 0;         // "device": takes commands
inline constexpr TAdbDeviceState adbDeviceUnauthorized = 1;  // waits for the user to allow USB debugging
inline constexpr TAdbDeviceState adbDeviceOffline = 2;       // attached but not answering (yet)

// Exports of libAdbRelay.so. Texts are NUL-terminated UTF-16 owned by the caller for the call.
QZ_EXPORT TAdbResultCode QZ_STDCALL StartServer();
// The devices in state "device" only.
QZ_EXPORT int32_t QZ_STDCALL Devices(TSimpleHandsetUnit* Units);
// The ready, unauthorized and offline devices, in the server's order; 8 records laid out as for Devices.
QZ_EXPORT int32_t QZ_STDCALL ListedDevices(TListedHandsetUnit* Units);
QZ_EXPORT TAdbResultCode QZ_STDCALL SetDeviceID(const char16_t* Serial);
QZ_EXPORT TAdbResultCode QZ_STDCALL AmStart(const char16_t* Arguments);
QZ_EXPORT TAdbResultCode QZ_STDCALL Forward_(const char16_t* LocalPort, const char16_t* RemotePort);
QZ_EXPORT TAdbResultCode QZ_STDCALL MkDir(const char16_t* PhoneFolder);
QZ_EXPORT TAdbResultCode QZ_STDCALL Push(const char16_t* PcPath, const char16_t* PhonePath);
QZ_EXPORT TAdbResultCode QZ_STDCALL Pull(const char16_t* PhonePath, const char16_t* PcPath);
QZ_EXPORT TAdbResultCode QZ_STDCALL Uninstall(const char16_t* PackageName);
QZ_EXPORT TAdbResultCode QZ_STDCALL Install(const char16_t* Arguments);
QZ_EXPORT TAdbResultCode QZ_STDCALL PmInstall(const char16_t* Arguments);
QZ_EXPORT TAdbResultCode QZ_STDCALL Rm(const char16_t* PhonePath);
QZ_EXPORT TAdbResultCode QZ_STDCALL GetProp(const char16_t* Name, char16_t* Buffer, int32_t Capacity);
QZ_EXPORT TAdbResultCode QZ_STDCALL Df(TAdbDfInfo* Info);
