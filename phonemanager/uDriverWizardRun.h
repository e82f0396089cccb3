#pragma once
// The phone manager's run of the driver wizard for a phone without driver.

#include <QObject>
#include <QString>

#include <functional>

namespace phonemanager {

// Runs the driver wizard Program (empty: it was not found) with "-Exit" on a worker of its own, waits for
// it without time limit and hands its exit code to Done on the main thread: 1 when it could not be run.
// Done is dropped when Context is gone by then. False, and no Done, when no worker could be started.
// Main thread.
bool RunDriverWizard(const QString& Program, QObject* Context, std::function<void(quint32 ExitCode)> Done);

}  // namespace phonemanager
