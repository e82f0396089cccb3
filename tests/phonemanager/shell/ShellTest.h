#pragma once
// Support for the phone manager shell's tests. ShellTestMain.cpp points HOME and every XDG_* variable at
// folders below one temporary folder, then creates the QApplication (offscreen through the test's
// environment) before any test runs.

#include <QString>

#include <functional>

namespace shelltest {

// The temporary folder that holds HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, ... of this test program.
QString TestRoot();

// Runs the event loop until Condition holds or TimeoutMs has passed; returns Condition().
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 10000);

}  // namespace shelltest
