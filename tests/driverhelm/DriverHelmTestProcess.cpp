// Linked into every driver wizard test program (driverhelm_test_process): the process environment before
// any thread and the application object (DriverHelmTestSupport.h), and the download library freed while
// the application object still lives.
#include "DriverHelmTestSupport.h"
#include "TestMain.h"
#include "VqDownloader.h"

namespace {

const qztest::TOnTestMain kDriverHelmProcess([](qztest::TTestMain& Main) {
  Main.Environment.push_back([] {
    drivertest::SetUpProcessEnvironment();
    return true;
  });
  Main.Ending.push_back([] { Vq_Uninit(); });
});

}  // namespace
