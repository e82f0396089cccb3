/*
 * Maps device paths to host paths. NormalizeDevicePath reduces a path, by its text alone, to an
 * absolute form; IsOnStorageCard tests that form; HostPath joins it under the device's root folder
 * and gives nothing for paths holding a NUL byte, or for card paths while the card is out.
 */
#include "FakeDevice.h"

namespace fakeadb {

std::string NormalizeDevicePath(std::string_view Path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    // The test is `<=` so the part after the last slash is still read. For example, "a/../../b"
    // pushes "a", pops it, ignores the second "..", then pushes "b", which gives "/b".
    while (pos <= Path.size()) {
        std::size_t slash = Path.find('/', pos);
        if (slash == std::string_view::npos) slash = Path.size();
        std::string_view part = Path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

bool IsOnStorageCard(std::string_view Normalized) {
    return Normalized == "/sdcard" || Normalized.starts_with("/sdcard/");
}

std::optional<std::filesystem::path> HostPath(const Device& Device, std::string_view DevicePath) {
    if (DevicePath.find('\0') != std::string_view::npos) return std::nullopt;
    std::string normalized = NormalizeDevicePath(DevicePath);
    if (IsOnStorageCard(normalized)) {
        // storageCard is guarded by the device's mu, since tests may take the card out while
        // connections are running.
        std::lock_guard lock(Device.mu);
        if (!Device.storageCard) return std::nullopt;
    }
    if (normalized == "/") return Device.root;
    // The leading '/' is dropped because joining an absolute path with `/` would replace root
    // instead of descending into it.
    return Device.root / normalized.substr(1);
}

}  // namespace fakeadb
