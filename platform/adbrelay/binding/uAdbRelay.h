#pragma once
// TAdbRelay: the suite's only way to call libAdbRelay.so. Each deliverable that talks to a phone links its
// own copy of this unit and so holds one object of its own (AdbRelayInstance); objects in one process share
// only the library's state, such as the selected device.
//
// Threads: any thread may call the methods; the class takes no lock. DeviceID is written and read by the
// main thread only. Methods given a non-empty event return 0 at once and run the export on a new, detached
// worker thread, then call the event with the export's code on that same worker. The worker holds copies of
// the arguments and of the event, never the object: a receiver that touches windows hands the code over to
// the main thread itself. An empty event runs the export on the calling thread and returns its code.
//
// The library's selected device is one for the whole process, and a worker reads it when its export runs,
// not when it was asked for. OnDevice runs operations for one phone, named by its serial, while that phone
// stays selected: a selection made meanwhile (SetDeviceID) takes effect once they end, and operations for
// another phone wait for them. Only this object's calls are covered; another binding in the process (the
// package library's) addresses whatever is selected when it calls.

#include <cstdint>
#include <functional>
#include <string>

#include "AdbRelay.h"

namespace qz {

// The event of an asynchronous call, called with the operation's TAdbResultCode.
using TAdbResultEvent = std::function<void(int32_t ErrCode)>;

// What a method given an event returns when no worker thread could be started (the event is not called).
inline constexpr int32_t kAdbWorkerNotStarted = -1;

class TAdbRelay {
 public:
  // The serial last given to SetDeviceID; empty until then.
  std::u16string DeviceID;

  int32_t StartServer(const TAdbResultEvent& Event = {});
  // Hands the caller's first of 8 records (a TDeviceListBlock) to the library; returns the count filled.
  int32_t Devices(TSimpleHandsetUnit* Units);
  // The same for the library's listing with states (ready, unauthorized and offline devices).
  int32_t ListedDevices(TListedHandsetUnit* Units);
  // Stores the serial in DeviceID, then selects it in the library (an empty serial too): at once, or once the
  // operations OnDevice runs for another phone have ended.
  void SetDeviceID(const std::u16string& Serial);
  // Runs Operation (calls of this binding without event; it must not call SetDeviceID or OnDevice) while
  // the phone Serial is the selected device, after the operations for another phone have ended. With an
  // event, on a worker as the other asynchronous forms (kAdbWorkerNotStarted when none could be made);
  // without one it may wait for those operations, so a window's thread gives it an event.
  int32_t OnDevice(const std::u16string& Serial, std::function<int32_t()> Operation, const TAdbResultEvent& Event = {});
  int32_t AmStart(const std::u16string& Arguments, const TAdbResultEvent& Event = {});
  int32_t Forward_(const std::u16string& LocalPort, const std::u16string& RemotePort);
  int32_t MkDir(const std::u16string& PhoneFolder);
  int32_t Push(const std::u16string& PcPath, const std::u16string& PhonePath, const TAdbResultEvent& Event = {});
  int32_t Pull(const std::u16string& PhonePath, const std::u16string& PcPath, const TAdbResultEvent& Event = {});
  int32_t Uninstall(const std::u16string& PackageName, const TAdbResultEvent& Event = {});
  int32_t Install(const std::u16string& Arguments, const TAdbResultEvent& Event = {});
  int32_t PmInstall(const std::u16string& Arguments, const TAdbResultEvent& Event = {});
  int32_t Rm(const std::u16string& PhonePath);
  // Clears value; on code 0 it becomes the library's answer without leading and trailing blanks and control
  // characters.
  int32_t GetProp(const std::u16string& Name, std::u16string& Value);
  // Hands the caller's record to the library unchanged.
  int32_t Df(TAdbDfInfo& Info);
};

// The deliverable's single TAdbRelay, created on the first call (safe when two threads make it at once).
TAdbRelay& AdbRelayInstance();

}  // namespace qz
