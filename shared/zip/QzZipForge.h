#pragma once
// TQzZipForge: unpacks a package into a folder on a worker thread while another thread reads its progress.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qz {

// How much one unpacking may write. The default bounds nothing but the free space of the destination; a
// downloaded driver package is bounded with kDriverPackageLimits, a qpk package by its installer.
struct TZipLimits {
  uint64_t MaxEntries = UINT64_MAX;    // entries in the archive, folders and skipped ones included
  uint64_t MaxEntrySize = UINT64_MAX;  // bytes of one entry
  uint64_t MaxTotalSize = UINT64_MAX;  // bytes of all entries together
  uint64_t KeepFree = 0;               // bytes that must stay free on the destination's file system
};

// Generous for real driver packages, small enough that a zip bomb from the catalogue ends quickly and
// does not fill the disk.
inline constexpr uint64_t kMaxZipEntries = 10000;
inline constexpr uint64_t kMaxZipEntrySize = 256ull * 1024 * 1024;
inline constexpr uint64_t kMaxZipTotalSize = 1024ull * 1024 * 1024;
inline constexpr TZipLimits kDriverPackageLimits{kMaxZipEntries, kMaxZipEntrySize, kMaxZipTotalSize};

class TQzZipForge {
 public:
  enum : uint8_t { stCreated = 0, stUnpacking = 1, stDone = 2, stFailed = 3 };

  // Extracts every entry matching Mask ("*.*" or "*": all) below DestFolder, keeping folder paths,
  // creating folders and overwriting files. Entries that would land outside DestFolder (a ".." segment,
  // an absolute or drive path; "\" counts as a separator) and symbolic links are not extracted.
  // An archive past one of the limits fails like a damaged one: the declared sizes are checked before
  // anything is written (their sum, with KeepFree, against the free space of DestFolder's file system too),
  // and the bytes really written are counted, since a declared size can lie (an entry holding more than it
  // declares is damaged). The entry being written when the extraction
  // fails is removed, so no cut-off file is left looking whole.
  // Sets State to stDone or stFailed. Runs on the unpacking thread.
  bool Extract(const std::string& ArchivePath, const std::filesystem::path& DestFolder, const std::string& Mask,
               const TZipLimits& Limits = {});

  // Readable from any thread while Extract runs.
  uint8_t State() const { return m_State.load(); }
  double Progress() const { return m_Progress.load(); }

 private:
  std::atomic<uint8_t> m_State{stCreated};
  std::atomic<double> m_Progress{0.0};
};

// The entry name as a path relative to the destination, or nothing when it would leave it.
std::optional<std::filesystem::path> SafeEntryPath(const std::string& EntryName);

}  // namespace qz
