#pragma once
// The install job of a .qpk package (one InstallQpk call): the package is opened (uQpkPackage.h), checked
// against the phone, unpacked into a folder beside it (or, when that folder is not this user's alone or may
// not be written, into a private temporary folder of the user's cache), its commands run (QzCommand.h), and the unpacked files
// removed again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "HandsetUnit.h"
#include "PackageTypes.h"
#include "uPrivateDir.h"

namespace packsmith {

// One InstallQpk call: checks the package against the phone, unpacks it into "~6183_<package name>"
// beside the package file when that folder is private to this user (qz::IsPrivateDir) and may be written
// (otherwise inside a fresh private folder below <user cache>/Qz6183) on a worker thread while this thread
// reports progress, runs its commands and removes the unpacked files (and the temporary folder). The
// unpacking is bounded (entries, each entry, the whole by the package's size, the free disk space); a
// package past a bound fails as one that does not unpack, with nothing left.
class TQpkInstaller {
 public:
  TQpkInstaller(std::string Path, bool SdFlag, std::string DeviceSerial, void* UserData,
                TQpkProgressProc ProgressProc);

  TInstallQpkResult Install();

  // Free bytes of the phone's storage card, -1 when they cannot be told. Sets CardRoot when the card is
  // found as a PC folder.
  int64_t FreeSpace();
  // True when the phone reports an SDK level below SdkVersion; a phone that does not answer passes.
  bool SdkTooLow(int32_t SdkVersion);

  // Where the storage-card records come from: InitHandsetUnit and GetHandsetUnits of the device library.
  // A record's Drive here names the folder under which the PC sees that phone's card.
  std::function<int32_t(THandsetUnitInfo* Units)> GetUnits;

  // The user and group databases that decide whether the package's folder is private.
  qz::TAccountBook Accounts = qz::SystemAccounts();

  std::string CardRoot;  // that folder, ending in "/"; empty when the card is not seen by the PC

  // The interval between progress reports while the package unpacks.
  std::chrono::milliseconds PollInterval{50};

  // Where the package was unpacked during the last Install (removed again by then); empty before.
  std::filesystem::path UnpackFolder;

 private:
  std::string m_Path;
  bool m_SdFlag;
  std::string m_DeviceSerial;
  void* m_UserData;
  TQpkProgressProc m_ProgressProc;
};

// A package name that may name the unpack folder: no path delimiter, no drive colon, no "..".
bool IsSafePackageName(std::string_view Name);

}  // namespace packsmith
