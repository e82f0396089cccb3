#pragma once
// One emulated device: its file tree in a host folder, its packages and properties, the failures a test
// scripted for it, and its logs. Shared (shared_ptr) by the server and the connections that use it, so
// a connection may finish safely after the device was removed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakeadb {

struct InstalledPackage {
    int64_t versionCode = 0;
    std::string apkPath;  // device path of the installed copy
};

struct ShellScript {
    std::vector<std::string> prefix;
    std::string output;
    int count = 1;
};

struct Device {
    Device(std::string SerialIn, std::filesystem::path RootIn)
        : serial(std::move(SerialIn)), root(std::move(RootIn)) {}

    const std::string serial;
    const std::filesystem::path root;

    // Attachment (model, state, attached, transportId) is guarded by the server's lock; the rest by mu.
    std::string model;
    std::string state = "device";
    bool attached = true;
    uint64_t transportId = 0;

    mutable std::mutex mu;
    std::map<std::string, std::string> props;
    bool storageCard = true;
    uint64_t dfTotalKb = 8ull * 1024 * 1024;
    uint64_t dfAvailableKb = 4ull * 1024 * 1024;
    std::map<std::string, InstalledPackage> packages;
    std::deque<ShellScript> scripts;
    std::optional<std::string> failNextSync;
    std::map<int, uint16_t> portMap;
    bool crlf = false;
    std::vector<std::vector<std::string>> shellLog;
    std::vector<std::string> syncLog;
    // A slow phone: shell commands starting with holdPrefix wait for the release (holdCv) or holdTimeout.
    std::optional<std::vector<std::string>> holdPrefix;
    std::chrono::milliseconds holdTimeout{0};
    int held = 0;  // commands waiting now
    std::condition_variable holdCv;
};

// "/a/./b/../c" -> "/a/c"; relative paths count from "/"; ".." never climbs above "/".
std::string NormalizeDevicePath(std::string_view Path);
// True for "/sdcard" and what lies under it (a normalised path).
bool IsOnStorageCard(std::string_view Normalized);

// The host path of a device path, or nothing when the path cannot exist on the device: it holds a NUL
// byte, or it lies on a storage card that is not inserted.
std::optional<std::filesystem::path> HostPath(const Device& Device, std::string_view DevicePath);

}  // namespace fakeadb
