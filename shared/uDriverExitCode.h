#pragma once
// The driver wizard's process exit code (TDriverHelmExitCode). The phone manager runs "DriverHelm -Exit"
// and refreshes its device list when the code is DH_EXIT_OK.

#include <cstdint>

enum TDriverHelmExitCode : int32_t {
  DH_EXIT_OK = 0,      // a phone has its driver, "完成" was pressed, or PlantLauncher itself ended with 0
  DH_EXIT_FAILED = 1,  // the value at start; a second instance; "取消"; driver package or PlantLauncher missing
  // PlantLauncher's: its DrvPlantX64 is not a root-owned helper (a copy the user could rewrite), so it asked
  // for no administrator's password. The wizard tells the user to install the package.
  DH_EXIT_HELPER_NOT_INSTALLED = 100,
};
// Any other value is PlantLauncher's own exit code, passed on unchanged; -1 (RunAndWaitFailed) when
// PlantLauncher could not be started or did not run to its end.
