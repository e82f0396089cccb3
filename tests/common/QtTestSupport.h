#pragma once
// What the Qt test programs' main() functions share: a private home for the program and a bounded wait.

#include <QString>

#include <functional>

namespace qztest {

// Points HOME and every XDG_* variable at folders below root ("home", "data", "config", "cache", "state",
// "runtime", "sysdata", "sysconfig"), creating them private to this user. With keepSystemData the system's
// data folders (MIME types among them) stay visible after the test's own "sysdata".
void PointHomeAt(const QString& root, bool keepSystemData);

// Runs the event loop until condition holds or timeoutMs has passed; returns condition().
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace qztest
