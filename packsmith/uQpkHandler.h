#pragma once
// .qpk packages: a zip archive with "Config.ini" (sections Info and Command), "icon.png" and payload files.
//
// Config.ini is GBK text (the original platform's "ANSI" code page; a byte-order mark is not recognised).
// Each line is trimmed; empty lines and lines starting with ";" are skipped; "[name]" starts a section;
// blanks around the first "=" are removed. Section and key names ignore ASCII case; in Info the first of a
// repeated key counts; Command keeps every line in file order. Integers are decimal, or hexadecimal after
// "0x" or "$"; anything else reads as the key's default.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PackageTypes.h"

namespace packsmith {

// An opened package, reference counted; freed with its last reference.
class TQpkInfo final : public IQpkInfo {
 public:
  TQpkInfo();

  int32_t QZ_STDCALL QueryInterface(const void* iid, void** object) override;
  int32_t QZ_STDCALL AddRef() override;
  int32_t QZ_STDCALL Release() override;
  void GetInfo(TPackageInfo* info) override;
  TQzBool Load(const char16_t* path) override;

  // Reads the package at a UTF-8 path; false when it is not a zip archive or has no Config.ini.
  bool LoadFile(const std::string& path);

  // The command cursor: First rewinds and returns the first line; Next the following one; "" at the end.
  std::string First();
  std::string Next();

  const TPackageInfo& PackageInfo() const { return PackageInfo_; }
  const std::vector<std::string>& Commands() const { return Commands_; }

 private:
  ~TQpkInfo() = default;

  std::atomic<int32_t> RefCount_{0};
  TPackageInfo PackageInfo_;
  std::vector<std::string> Commands_;
  size_t CommandIndex_ = 0;
};

}  // namespace packsmith

#include <functional>

#include "HandsetUnit.h"

namespace packsmith {

// One InstallQpk call: checks the package against the phone, unpacks it beside the package file on a
// worker thread while this thread reports progress, runs its commands and removes the unpacked files.
class TQpkInstaller {
 public:
  TQpkInstaller(std::string path, bool sdFlag, std::string deviceSerial, void* userData,
                TQpkProgressProc progressProc);

  TInstallQpkResult Install();

  // Free bytes of the phone's storage card, -1 when they cannot be told. Sets CardRoot when the card is
  // found as a PC folder.
  int64_t FreeSpace();
  // True when the phone reports an SDK level below sdkVersion; a phone that does not answer passes.
  bool SdkTooLow(int32_t sdkVersion);

  // Where the storage-card records come from: InitHandsetUnit and GetHandsetUnits of the device library.
  // A record's Drive here names the folder under which the PC sees that phone's card.
  std::function<int32_t(THandsetUnitInfo* units)> GetUnits;

  std::string CardRoot;  // that folder, ending in "/"; empty when the card is not seen by the PC

  // The interval between progress reports while the package unpacks.
  std::chrono::milliseconds PollInterval{50};

 private:
  std::string Path_;
  bool SdFlag_;
  std::string DeviceSerial_;
  void* UserData_;
  TQpkProgressProc ProgressProc_;
};

// A package name that may name the unpack folder: no path delimiter, no drive colon, no "..".
bool IsSafePackageName(std::string_view name);

}  // namespace packsmith
