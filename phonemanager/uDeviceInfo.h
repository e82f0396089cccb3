#pragma once
// A device of the device observer's list (uHandsetUnitObserver.h), as the main window's rows show it
// (uDeviceRows.h).

#include <QString>

namespace phonemanager {

struct TDeviceInfo {
  QString Serial;  // adb serial
  QString Model;   // model name; the adb server gives none for a device that is not ready
  // Takes commands. Not ready: unauthorized (the phone waits for the user to allow USB debugging) or
  // offline; such a device is shown but cannot be connected.
  bool Ready = true;
};

}  // namespace phonemanager
