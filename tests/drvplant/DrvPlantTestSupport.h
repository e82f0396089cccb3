#pragma once
// Helpers of the driver installers' tests: starting a program into the umockdev testbed, the stand-in
// scripts for udevadm and the elevation program, and folder listings.

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace drvplanttest {

namespace fs = std::filesystem;

// The preload that puts a program started from here into the testbed (started programs get the caller's
// own preload otherwise): the sanitizer runtime first when this build has one, as it must come first.
inline std::string TestbedPreload() {
  std::string Preload;
  Dl_info Info{};
  if (void* Asan = dlsym(RTLD_DEFAULT, "__asan_init"); Asan && dladdr(Asan, &Info) && Info.dli_fname)
    Preload = std::string(Info.dli_fname) + ":";
  return Preload + "libumockdev-preload.so.0";
}

// A text between single quotes for the scripts below (the test's own paths).
inline std::string ShellQuoted(const std::string& Text) {
  std::string Quoted = "'";
  for (const char c : Text) Quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return Quoted + "'";
}

// Writes an executable /bin/sh script with this body.
inline void WriteScript(const fs::path& Path, const std::string& Body) {
  qztest::WriteFile(Path, "#!/bin/sh\n" + Body);
  fs::permissions(Path, fs::perms::owner_all);
}

// A udevadm that appends to Record, for each run: its arguments, what of the caller's environment it got,
// the rule files present, and whether the phone had been announced again by then (the first word of the
// testbed's uevent file of the device at PhoneSysPath). udevadm gets no environment: only sh's builtins
// and full paths serve.
inline void WriteUdevadm(const fs::path& Path, const fs::path& Record, const fs::path& Rules,
                         const std::string& PhoneUevent) {
  WriteScript(Path, "{\n"
                    "  echo \"args: $*\"\n"
                    "  echo \"env: [$QZ_UDEV_RULES_DIR$LD_PRELOAD$UMOCKDEV_DIR]\"\n"
                    "  for f in " + ShellQuoted(Rules.string()) + "/*; do echo \"rule: ${f##*/}\"; done\n"
                    "  read -r w < " + ShellQuoted(PhoneUevent) + "\n"
                    "  case \"$w\" in change*) echo announced;; *) echo 'not announced';; esac\n"
                    "} >> " + ShellQuoted(Record.string()) + "\n");
}

inline std::vector<std::string> FolderEntries(const fs::path& Folder) {
  std::vector<std::string> Names;
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator(Folder, Error)) Names.push_back(Entry.path().filename());
  return Names;
}

}  // namespace drvplanttest
