#pragma once
// Process-wide state of the package library and the frame operations behind its exports.

#include <cstdint>
#include <string>

#include "PackageTypes.h"

namespace packsmith {

// The aapt program the library runs: empty until InitPackSmith, cleared when the library unloads.
std::string AaptPath();
void SetAaptPath(std::string Path);

// The folder (with a trailing "/") of the file that holds this code, or of the host program when that
// cannot be told; empty when neither can.
std::string OwnFolder();

TPackageType PackageTypeOf(const std::string& Path);

// The largest icon entry handed out; a larger one reads as missing.
inline constexpr uint64_t kMaxIconSize = 16 << 20;

// A calloc'ed copy of the entry, its size in *size; see GetIconBuffer for the rules.
void* IconBuffer(const std::string& ArchivePath, const std::string& EntryName, int32_t* Size);

}  // namespace packsmith
