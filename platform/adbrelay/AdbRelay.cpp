// The exports of libAdbRelay.so: UTF-16 in, result codes out, no exception across the boundary.
// Each call reads the selected serial once and works on a connection of its own.

#include "AdbRelay.h"

#include <mutex>
#include <new>
#include <string>

#include "AdbClient.h"
#include "AdbCodes.h"
#include "AdbProgram.h"
#include "TextUtils.h"

namespace {

using namespace adbrelay;

// Long enough for `adb start-server` to bring a server up (it waits for it itself).
constexpr int kStartServerTimeoutMs = 30000;

struct TSelection {
  std::mutex lock;
  std::string serial;  // empty: the device the server picks, when there is exactly one
};

TSelection& Selection() {
  static TSelection selection;
  return selection;
}

std::string SelectedSerial() {
  TSelection& s = Selection();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.serial;
}

TAdbClient Client() { return TAdbClient(AdbServerPort(), SelectedSerial()); }

std::string Text(const char16_t* text) {
  if (!text) throw TAdbError(adbBadArgument, "missing text argument");
  return qz::Utf16ToUtf8(text);
}

template <typename Body>
TAdbResultCode Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const TAdbError& e) {
    return e.Code();
  } catch (...) {
    return adbFailed;
  }
}

}  // namespace

QZ_EXPORT TAdbResultCode QZ_STDCALL StartServer() {
  return Guarded([] { return StartAdbServer(AdbServerPort(), TAdbTimeouts{}, kStartServerTimeoutMs); });
}

QZ_EXPORT int32_t QZ_STDCALL Devices(TSimpleHandsetUnit* units) {
  int32_t count = 0;
  TAdbResultCode code = Guarded([&] {
    if (!units) throw TAdbError(adbBadArgument, "no records");
    for (const TAdbDeviceEntry& device : Client().ListDevices()) {
      // Only a device in state "device" takes commands; the callers would offer the others in vain.
      if (device.State != "device") continue;
      if (count == kDeviceListCapacity) break;
      TSimpleHandsetUnit& unit = units[count++];
      qz::CopyToFixed(unit.Serial, qz::Utf8ToUtf16(device.Serial));
      qz::CopyToFixed(unit.Model, qz::Utf8ToUtf16(device.Model));
    }
    return adbSuccess;
  });
  return code == adbSuccess ? count : -code;
}

QZ_EXPORT TAdbResultCode QZ_STDCALL SetDeviceID(const char16_t* serial) {
  return Guarded([&] {
    std::string text = serial ? qz::Utf16ToUtf8(serial) : std::string();
    TSelection& s = Selection();
    std::lock_guard<std::mutex> guard(s.lock);
    s.serial = std::move(text);
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL AmStart(const char16_t* arguments) {
  return Guarded([&] { return Client().AmStart(Text(arguments)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Forward_(const char16_t* localPort, const char16_t* remotePort) {
  return Guarded([&] {
    Client().Forward(Text(localPort), Text(remotePort));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL MkDir(const char16_t* phoneFolder) {
  return Guarded([&] { return Client().MkDir(Text(phoneFolder)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Push(const char16_t* pcPath, const char16_t* phonePath) {
  return Guarded([&] {
    Client().Push(Text(pcPath), Text(phonePath));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Pull(const char16_t* phonePath, const char16_t* pcPath) {
  return Guarded([&] {
    Client().Pull(Text(phonePath), Text(pcPath));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Uninstall(const char16_t* packageName) {
  return Guarded([&] { return Client().Uninstall(Text(packageName)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Install(const char16_t* arguments) {
  return Guarded([&] { return Client().Install(Text(arguments)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL PmInstall(const char16_t* arguments) {
  return Guarded([&] { return Client().PmInstall(Text(arguments)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Rm(const char16_t* phonePath) {
  return Guarded([&] { return Client().Rm(Text(phonePath)); });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL GetProp(const char16_t* name, char16_t* buffer, int32_t capacity) {
  return Guarded([&] {
    if (!buffer || capacity < 1) throw TAdbError(adbBadArgument, "no room for the value");
    buffer[0] = 0;
    std::string value = Client().GetProp(Text(name));
    qz::CopyToFixed(buffer, static_cast<size_t>(capacity), qz::Utf8ToUtf16(value));
    return adbSuccess;
  });
}

QZ_EXPORT TAdbResultCode QZ_STDCALL Df(TAdbDfInfo* info) {
  return Guarded([&] {
    if (!info) throw TAdbError(adbBadArgument, "no record");
    info->Valid = 0;
    TDfReading reading = Client().Df();
    if (reading.Code != adbSuccess) return reading.Code;
    if (reading.Known) {
      info->FreeBytes = reading.FreeBytes;
      info->Valid = 1;
    }
    return adbSuccess;
  });
}
