#pragma once
// Apk details from the text that `aapt dump badging` prints.

#include <string>
#include <string_view>

#include "PackageTypes.h"

namespace packsmith {

// Writes the fields the output reports into info and leaves the others as they are:
//   AppName from the zh_CN (or zh-CN) label when there is one, else from the plain label (30 characters);
//   PackageName (50), VersionCode and VersionName (20) from the package line; SdkVersion; IconName (50).
// A number that is empty or above 2147483647 reads as 0.
void ParseAaptBadging(std::string_view Output, TPackageInfo& Info);

// Runs aapt on the apk and fills info as above, plus FileSize (low 32 bits of the file's size).
// False only when there is no aapt program at AaptPath.
bool ParseApkFile(const std::string& AaptPath, const std::string& ApkPath, TPackageInfo& Info);

}  // namespace packsmith

namespace packsmith {

// "XXXXXXXXXX.apk": ten characters drawn evenly from 0-9 and A-Z. One generator for the process, seeded
// once and guarded, so installs running at once never draw the same sequence.
std::string RandomApkName();

// Installs the apk at a UTF-8 PC path on the phone the adb library addresses: pushes it under a random
// name to "/sdcard/" (ToSdCard) or "/data/local/tmp/", installs it with the package manager, removes the
// copy, and on any failure installs straight from the PC. Returns a TInstallApkResult.
TInstallApkResult InstallApkFile(const std::string& Path, bool ToSdCard);

// The adb library's code as the hosts read it: 8 (more than one device) becomes 7, 9 (service held by
// other software) becomes 8, every other code passes unchanged.
TInstallApkResult MapAdbCode(int32_t AdbCode);

}  // namespace packsmith
