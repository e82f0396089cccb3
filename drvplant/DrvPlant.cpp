// DrvPlantX86 and DrvPlantX64: `DrvPlantX86 <hardware id> <INF path>`. One source for both programs;
// QZ_DRVPLANT_X64 selects the second one's differences. Both are built for this machine's architecture:
// the 32-bit/64-bit split of the original has no meaning for a udev rule.

#include <string_view>
#include <vector>

#include "uDrvPlant.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string_view> Arguments(argv + 1, argv + argc);
#ifdef QZ_DRVPLANT_X64
  return drvplant::RunDrvPlant(Arguments, true);
#else
  return drvplant::RunDrvPlant(Arguments, false);
#endif
}
