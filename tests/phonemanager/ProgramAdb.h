#pragma once
// The fake adb server of a phone manager test program: one per process, made by the first call, with
// ANDROID_ADB_SERVER_PORT pointing at it from then on and ADB set to a program that starts no real server.
// Tests attach devices of their own to it.

#include "FakeAdbServer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pmtest {

fakeadb::FakeAdbServer& Adb();

// Shell commands the device Serial received that start with Prefix.
int CountShell(const std::string& Serial, const std::vector<std::string>& Prefix);

// Puts a file of Size bytes of its own (seeded by its path and size) on the device Serial at the absolute
// phone path Path and returns its bytes.
std::string PutOnPhone(const std::string& Serial, const std::string& Path, size_t Size);

}  // namespace pmtest
