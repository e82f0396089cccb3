#pragma once
// The operations of libAdbRelay.so over the adb server's host protocol, one connection per request, so calls
// from several threads run side by side. Texts are UTF-8 here; the exports convert from UTF-16.
// Every method throws TAdbError (AdbCodes.h) on failure or returns a result code read from device output.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AdbCodes.h"
#include "AdbText.h"
#include "AdbWire.h"

namespace adbrelay {

// ANDROID_ADB_SERVER_PORT, 5037 when unset or empty; a value that is not a port is adbBadArgument.
uint16_t AdbServerPort();

class TAdbClient {
 public:
  // serial: the device to address; empty addresses the only attached one (transport-any).
  TAdbClient(uint16_t Port, std::string Serial, TAdbTimeouts Timeouts = {});

  // host:version. The server's protocol version; a peer that answers but not in the adb framing is
  // adbServiceConflict, nothing listening is adbNoServer.
  uint32_t Version();
  // host:devices-l.
  std::vector<TAdbDeviceEntry> ListDevices();

  // Runs argv on the device (every word quoted for its shell) and returns what it printed.
  std::string Shell(const std::vector<std::string>& argv);

  // Push: a file to a phone path (a path ending in "/" is a folder that receives the file under its own
  // name), or a folder recursively (into the phone folder when the path ends in "/", else as that path).
  void Push(const std::string& PcPath, const std::string& PhonePath);
  // Pull: a phone file to a PC file.
  void Pull(const std::string& PhonePath, const std::string& PcPath);
  // host-serial:<serial>:forward:tcp:<local>;tcp:<remote> (host:forward: without a serial). Ports are texts
  // of decimal digits, so nothing else can reach the forward request.
  void Forward(const std::string& LocalPort, const std::string& RemotePort);

  TAdbResultCode AmStart(const std::string& Arguments);
  TAdbResultCode MkDir(const std::string& PhoneFolder);
  TAdbResultCode Uninstall(const std::string& PackageName);
  // As `adb install` does it: push to /data/local/tmp/, pm install with the options, remove the copy.
  TAdbResultCode Install(const std::string& Arguments);
  TAdbResultCode PmInstall(const std::string& Arguments);
  TAdbResultCode Rm(const std::string& PhonePath);
  // The property's value (its line end removed).
  std::string GetProp(const std::string& Name);
  // Free bytes of the storage card; adbNoStorageCard when the device has none.
  TDfReading Df();

 private:
  TAdbSocket OpenHost();
  // A connection whose first request the server answered OKAY, and on which `Rest` then read the rest of
  // that first answer (a host answer's block, a second OKAY, the device service's OKAY). When any of it is
  // garbage, a close or silence, host:version tells whether an adb server holds the port at all: if none
  // does, the failure is adbServiceConflict, as StartServer's is; an adb server that answered badly keeps
  // its code.
  TAdbSocket OpenRequest(const std::string& Request, const std::function<void(TAdbSocket&)>& Rest = {});
  TAdbSocket OpenDeviceService(const std::string& Service);
  void PushFolder(TSyncSession& Sync, const std::string& PcFolder, const std::string& RemoteFolder);

  uint16_t m_Port;
  std::string m_Serial;
  TAdbTimeouts m_Timeouts;
};

}  // namespace adbrelay
