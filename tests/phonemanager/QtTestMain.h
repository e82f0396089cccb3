#pragma once
// Support for the phone manager's Qt tests. QtTestMain.cpp is the programs' main(): it points HOME and every
// XDG_* variable at folders below one temporary folder and creates the application object before any test
// runs. It is built in three forms, chosen by compile definitions:
//   (none)             a QCoreApplication
//   PM_TEST_WIDGETS    a QApplication with the program's display name (offscreen through the environment)
//   PM_TEST_UDEV       the same, run under umockdev with one testbed for the process (UdevBed.h), so
//                      libHandsetUnit sees only the devices a test plugs in

#include <QString>

#include <functional>

namespace pmtest {

// The temporary folder that holds HOME, XDG_DATA_HOME, XDG_CONFIG_DIRS, ... for this test program.
QString TestRoot();

// Runs the event loop until Condition holds or TimeoutMs has passed; returns Condition().
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 10000);

}  // namespace pmtest
