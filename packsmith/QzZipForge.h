#pragma once
// TQzZipForge: unpacks a package into a folder on a worker thread while another thread reads its progress.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace packsmith {

class TQzZipForge {
 public:
  enum : uint8_t { stCreated = 0, stUnpacking = 1, stDone = 2, stFailed = 3 };

  // Extracts every entry matching Mask ("*.*" or "*": all) below DestFolder, keeping folder paths,
  // creating folders and overwriting files. Entries that would land outside DestFolder (a ".." segment,
  // an absolute or drive path; "\" counts as a separator) and symbolic links are not extracted.
  // Sets State to stDone or stFailed. Runs on the unpacking thread.
  bool Extract(const std::string& archivePath, const std::filesystem::path& destFolder, const std::string& mask);

  // Readable from any thread while Extract runs.
  uint8_t State() const { return State_.load(); }
  double Progress() const { return Progress_.load(); }

 private:
  std::atomic<uint8_t> State_{stCreated};
  std::atomic<double> Progress_{0.0};
};

// The entry name as a path relative to the destination, or nothing when it would leave it.
std::optional<std::filesystem::path> SafeEntryPath(const std::string& entryName);

}  // namespace packsmith
