// main() of the libHandsetUnit test programs: under umockdev, with one testbed for the process.
#include "UdevBed.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (!qz::test::UmockdevLoaded()) return qz::test::RerunUnderUmockdev(argv);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(qz::test::NewUdevBedEnvironment());
  return RUN_ALL_TESTS();
}
