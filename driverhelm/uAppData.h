#pragma once
// The driver wizard's folders below the user's application-data folder. Folder paths end in "/".

#include <QString>

namespace driverhelm {

class TRoamingPath {
 public:
  TRoamingPath() = delete;

  // TShellFolders::AppData() + "6183PhoneManager/", directly below the application-data folder (no vendor
  // folder between). Created with its missing parents on the first call; worked out once and returned
  // unchanged by later calls until ClearCache.
  static QString DataPath();
  // DataPath() + "Drivers/", created when missing; worked out afresh at every call.
  static QString DriversPath();
  // Forgets DataPath. main() calls it at the end; tests between cases that move $XDG_DATA_HOME.
  static void ClearCache();
};

}  // namespace driverhelm
