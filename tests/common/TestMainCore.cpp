// qz_core_test_main: a QCoreApplication, for programs whose code runs on the Qt event loop without windows.
#include "TestMain.h"

#include <QCoreApplication>

int qztest::RunWithApplication(int& Argc, char** Argv, const std::function<int()>& Tests) {
  QCoreApplication App(Argc, Argv);
  return Tests();
}
