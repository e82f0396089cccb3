#pragma once
// The main window's device list and driver check, without the window. The list shows the device
// observer's devices from the last to the first, so row r of n rows shows the observer's device n - 1 - r.
// The list is rebuilt from the observer's list whenever that list is handed over and emptied with it when a
// refresh starts, so a row always finds its device.

#include <QList>
#include <QString>

#include "HandsetUnit.h"
#include "uDeviceInfo.h"

namespace phonemanager {

// What a row of a device that is not ready says below its name.
QString AllowUsbDebuggingHint();

struct TDeviceRow {
  QString Text;
  // A click or the automatic connect may connect the device: it is ready.
  bool Connectable = false;
};

// The rows for the devices given in the observer's order. A ready device shows its model; one that is not
// ready its model or, without one, its serial, with the hint in brackets after it.
QList<TDeviceRow> DeviceRows(const QList<TDeviceInfo>& Devices);

// The observer's index of the device that row Row of RowCount rows shows; -1 when there is no such row.
int DeviceOfRow(int Row, int RowCount);

// The row a single phone is connected through without a click: the only connectable row; -1 when there is
// none or more than one (devices that are not ready do not count).
int AutoConnectRow(const QList<TDeviceRow>& Rows);

// The number of driver wizard runs the device library's answer calls for: one for every record among the
// first min(Answered, 8) whose DriverMissing byte is not 0. Records may lie at odd addresses.
int DriverWizardRuns(const TADBDeviceInfo* Records, int Answered);

}  // namespace phonemanager
