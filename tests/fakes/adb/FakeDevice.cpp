#include "FakeDevice.h"

namespace fakeadb {

std::string NormalizeDevicePath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(pos, slash - pos);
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

bool IsOnStorageCard(std::string_view normalized) {
    return normalized == "/sdcard" || normalized.starts_with("/sdcard/");
}

std::optional<std::filesystem::path> HostPath(const Device& device, std::string_view devicePath) {
    if (devicePath.find('\0') != std::string_view::npos) return std::nullopt;
    std::string normalized = NormalizeDevicePath(devicePath);
    if (IsOnStorageCard(normalized)) {
        std::lock_guard lock(device.mu);
        if (!device.storageCard) return std::nullopt;
    }
    if (normalized == "/") return device.root;
    return device.root / normalized.substr(1);
}

}  // namespace fakeadb
