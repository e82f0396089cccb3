#pragma once
// The emulated device shell behind the v1 "shell:" service (see FakeAdbServer.h for the commands).
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FakeDevice.h"

namespace fakeadb {

class DeviceShell {
public:
    // timeout bounds each program the emulation starts (aapt).
    DeviceShell(std::shared_ptr<Device> Device, std::chrono::milliseconds Timeout)
        : m_Device(std::move(Device)), m_Timeout(Timeout) {}

    // Runs one command line as the device's shell would; returns everything it prints. Each command is
    // logged; a scripted answer replaces a command's emulation.
    std::string Run(std::string_view CommandLine);

private:
    std::string Emulate(const std::vector<std::string>& argv);
    std::string Pm(const std::vector<std::string>& argv);
    std::string PmInstall(const std::vector<std::string>& argv);
    std::string Am(const std::vector<std::string>& argv);
    std::string Getprop(const std::vector<std::string>& argv);
    std::string Df(const std::vector<std::string>& argv);
    std::string Mkdir(const std::vector<std::string>& argv);
    std::string Rm(const std::vector<std::string>& argv);
    std::string Ls(const std::vector<std::string>& argv);
    std::string Cat(const std::vector<std::string>& argv);

    std::shared_ptr<Device> m_Device;
    std::chrono::milliseconds m_Timeout;
};

// The package name and version code in `aapt dump badging` output; empty name when there is none.
struct BadgingPackage {
    std::string name;
    int64_t versionCode = 0;
};
BadgingPackage ParseBadgingPackage(std::string_view Badging);

}  // namespace fakeadb
