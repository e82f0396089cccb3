// Linked into an installer test that runs under umockdev (installer_children_without_preload): the
// programs it starts (aapt, the driver wizard's stand-in) need neither umockdev nor the sanitizer runtime
// that the re-run preloaded.
#include "TestMain.h"

#include <cstdlib>

namespace {

const qztest::TOnTestMain kChildrenWithoutPreload([](qztest::TTestMain& Main) {
  Main.Environment.push_back([] {
    unsetenv("LD_PRELOAD");
    return true;
  });
});

}  // namespace
