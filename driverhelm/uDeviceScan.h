#pragma once
// The driver wizard's reading of the device list and of its command line; no windows, no library calls.

#include <QString>
#include <QStringList>

#include "HandsetUnit.h"

namespace driverhelm {

struct TScanOutcome {
  enum TKind {
    NoDevice,       // nothing listed
    DriverPresent,  // a listed phone has its driver: nothing to install
    DriverMissing,  // every listed phone lacks its driver: offer one for the last of them
  };
  TKind Kind = NoDevice;
  // For DriverMissing: the last record's USB ids as 4 upper-case hexadecimal digits, and its DeviceId.
  QString Vid;
  QString Pid;
  QString DeviceText;
};

// Reads the first min(Answered, 8) records in order and stops at the first whose DriverMissing byte is
// 0. Records may lie at odd addresses.
TScanOutcome ScanDeviceRecords(const TADBDeviceInfo* Records, int Answered);

// True when an argument is the switch "Exit" behind "-" or "/", in any letter case.
bool HasExitSwitch(const QStringList& Arguments);

}  // namespace driverhelm
