#pragma once
// SIGTERM and SIGINT end a program's event loop as closing its main window does, so the program's own
// shut-down (windows destroyed, settings saved, process-wide objects released) still runs. The handler only
// writes a byte to a socket pair; the loop reads it on the main thread and calls QCoreApplication::quit().
// Programs started later get the default handlers back when they exec.
//
// Main thread only; at most one watch at a time.

#include <QSocketNotifier>

#include <memory>

namespace qz {

// Installs the handlers; keep the notifier for as long as the loop runs. Null when no socket pair could be
// made (the signals then keep their default action).
std::unique_ptr<QSocketNotifier> WatchQuitSignals();
// Restores the default actions and closes the socket pair; call it after the notifier is gone.
void UnwatchQuitSignals();

}  // namespace qz
