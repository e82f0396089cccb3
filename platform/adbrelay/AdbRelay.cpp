// The exports of libAdbRelay.so: UTF-16 in, result codes out, no exception across the boundary.
// Each call reads the selected serial once and works on a connection of its own.

#include "AdbRelay.h"

#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "AdbClient.h"
#include "AdbCodes.h"
#include "AdbProgram.h"
#include "AdbText.h"
#include "TextUtils.h"

namespace {

using namespace adbrelay;

// Long enough for `adb start-server` to bring a server up (it waits for it itself).
constexpr int kStartServerTimeoutMs = 30000;

struct TSelection {
  std::mutex Lock;
  std::string Serial;  // empty: the device the server picks, when there is exactly one
};

TSelection& Selection() {
  static TSelection selection;
  return selection;
}

std::string SelectedSerial() {
  TSelection& s = Selection();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Serial;
}

TAdbClient Client() { return TAdbClient(AdbServerPort(), SelectedSerial()); }

std::string Text(const char16_t* Text) {
  if (!Text) throw TAdbError(adbBadArgument, "missing text argument");
  return qz::Utf16ToUtf8(Text);
}

template <typename TBody>
TAdbResultCode Guarded(TBody&& Body) noexcept {
  try {
    return Body();
  } catch (const TAdbError& e) {
    return e.Code();
  } catch (...) {
    return adbFailed;
  }
}

template <typename TRecord>
void FillNames(TRecord& Unit, const TAdbDeviceEntry& Device) {
  qz::CopyToFixed(Unit.Serial, qz::Utf8ToUtf16(Device.Serial));
  qz::CopyToFixed(Unit.Model, qz::Utf8ToUtf16(Device.Model));
}

// Fills at most 8 of the caller's records from the server's list, in its order, with the devices Take fills
// a record for (it says whether it took the device). The count filled, or the negated code of a failure.
template <typename TRecord, typename TTake>
int32_t FillDeviceRecords(TRecord* Units, TTake Take) noexcept {
  int32_t count = 0;
  TAdbResultCode code = Guarded([&] {
    if (!Units) throw TAdbError(adbBadArgument, "no records");
    for (const TAdbDeviceEntry& device : Client().ListDevices()) {
      if (count == kDeviceListCapacity) break;
      if (Take(device, Units[count])) ++count;
    }
    return adbSuccess;
  });
  return code == adbSuccess ? count : -code;
}

}  // namespace

QZ_EXPORT TAdbResultCode QZ_STDCALL StartServer() {
  return Guarded([] { return StartAdbServer(AdbServerPort(), TAdbTimeouts{}, kStartServerTimeoutMs); });
}

QZ_EXPORT int32_t QZ_STDCALL Devices(TSimpleHandsetUnit* Units) {
  // Only a device in state "device" takes commands; the callers would offer the others in vain.
  return FillDeviceRecords(Units, [](const TAdbDeviceEntry& Device, TSimpleHandsetUnit& Unit) {
    if (Device.State != "device") return false;
    FillNames(Unit, Device);
    return true;
  });
}

QZ_EXPORT int32_t QZ_STDCALL ListedDevices(TListedHandsetUnit* Units) {
  return FillDeviceRecords(Units, [](const TAdbDeviceEntry& Device, TListedHandsetUnit& Unit) {
    const std::optional<TAdbDeviceState> State = ListedDeviceState(Device.State);
    if (!State) return false;
    FillNames(Unit, Device);
    Unit.State = *State;
    return true;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL SetDeviceID(const char16_t* Serial) {
  return Guarded([&] {
    std::string text = Serial ? qz::Utf16ToUtf8(Serial) : std::string();
    TSelection& s = Selection();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Serial = std::move(text);
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL AmStart(const char16_t* Arguments) {
  return Guarded([&] { return Client().AmStart(Text(Arguments)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Forward_(const char16_t* LocalPort, const char16_t* RemotePort) {
  return Guarded([&] {
    Client().Forward(Text(LocalPort), Text(RemotePort));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL MkDir(const char16_t* PhoneFolder) {
  return Guarded([&] { return Client().MkDir(Text(PhoneFolder)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Push(const char16_t* PcPath, const char16_t* PhonePath) {
  return Guarded([&] {
    Client().Push(Text(PcPath), Text(PhonePath));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Pull(const char16_t* PhonePath, const char16_t* PcPath) {
  return Guarded([&] {
    Client().Pull(Text(PhonePath), Text(PcPath));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Uninstall(const char16_t* PackageName) {
  return Guarded([&] { return Client().Uninstall(Text(PackageName)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Install(const char16_t* Arguments) {
  return Guarded([&] { return Client().Install(Text(Arguments)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL PmInstall(const char16_t* Arguments) {
  return Guarded([&] { return Client().PmInstall(Text(Arguments)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Rm(const char16_t* PhonePath) {
  return Guarded([&] { return Client().Rm(Text(PhonePath)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL GetProp(const char16_t* Name, char16_t* Buffer, int32_t Capacity) {
  return Guarded([&] {
    if (!Buffer || Capacity < 1) throw TAdbError(adbBadArgument, "no room for the value");
    Buffer[0] = 0;
    std::string value = Client().GetProp(Text(Name));
    qz::CopyToFixed(Buffer, static_cast<size_t>(Capacity), qz::Utf8ToUtf16(value));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Df(TAdbDfInfo* Info) {
  return Guarded([&] {
    if (!Info) throw TAdbError(adbBadArgument, "no record");
    Info->Valid = 0;
    TDfReading reading = Client().Df();
    if (reading.Code != adbSuccess) return reading.Code;
    if (reading.Known) {
      Info->FreeBytes = reading.FreeBytes;
      Info->Valid = 1;
    }
    return adbSuccess;
  });
}
