#pragma once
// Support for the phone manager's Qt tests: QtTestMain.cpp creates the application object and points
// HOME and every XDG_* variable at folders below one temporary folder before any test runs.

#include <QString>

#include <functional>

namespace pmtest {

// The temporary folder that holds HOME, XDG_DATA_HOME, XDG_CONFIG_DIRS, ... for this test program.
QString TestRoot();

// Runs the event loop until Condition holds or TimeoutMs has passed; returns Condition().
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 10000);

}  // namespace pmtest
