#pragma once
// The install job of a .qpk package (one InstallQpk call): the package is opened (uQpkPackage.h), checked
// against the phone, unpacked into a folder beside it, its commands run (QzCommand.h), and the unpacked
// files removed again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "HandsetUnit.h"
#include "PackageTypes.h"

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
  std::string m_Path;
  bool m_SdFlag;
  std::string m_DeviceSerial;
  void* m_UserData;
  TQpkProgressProc m_ProgressProc;
};

// A package name that may name the unpack folder: no path delimiter, no drive colon, no "..".
bool IsSafePackageName(std::string_view name);

}  // namespace packsmith
