// qz_gui_test_main: a QApplication, for programs that make windows (offscreen through the test's
// environment).
#include "TestMain.h"

#include <QApplication>

int qztest::RunWithApplication(int& Argc, char** Argv, const std::function<int()>& Tests) {
  QApplication App(Argc, Argv);
  return Tests();
}
