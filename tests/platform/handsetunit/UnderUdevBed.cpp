// Linked into a test program (qz_udevbed_main), runs it under umockdev with one testbed for the whole
// process (UdevBed.h): the program re-runs itself with umockdev's preload library first.
#include "TestMain.h"
#include "UdevBed.h"

namespace {

const qztest::TOnTestMain kUnderUdevBed([](qztest::TTestMain& Main) {
  Main.Start.push_back([](char** Argv) -> std::optional<int> {
    if (qz::test::UmockdevLoaded()) return std::nullopt;
    return qz::test::RerunUnderUmockdev(Argv);
  });
  Main.TestEnvironments.push_back(&qz::test::NewUdevBedEnvironment);
});

}  // namespace
