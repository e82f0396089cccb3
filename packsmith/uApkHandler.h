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
void ParseAaptBadging(std::string_view output, TPackageInfo& info);

// Runs aapt on the apk and fills info as above, plus FileSize (low 32 bits of the file's size).
// False only when there is no aapt program at aaptPath.
bool ParseApkFile(const std::string& aaptPath, const std::string& apkPath, TPackageInfo& info);

}  // namespace packsmith
