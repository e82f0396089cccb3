// main() of the driver wizard's tests without windows: the process environment, then the application
// object the download library needs, then the tests.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "DriverHelmTestSupport.h"
#include "VqDownloader.h"

int main(int argc, char** argv) {
  drivertest::SetUpProcessEnvironment();
  testing::InitGoogleTest(&argc, argv);
  int Result = 0;
  {
    QCoreApplication App(argc, argv);
    Result = RUN_ALL_TESTS();
    Vq_Uninit();
  }
  return Result;
}
