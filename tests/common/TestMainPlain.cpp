// qz_test_main: no application object, for programs that run no Qt event loop.
#include "TestMain.h"

int qztest::RunWithApplication(int&, char**, const std::function<int()>& Tests) { return Tests(); }
