// The names an exported package gets on the PC: only plain file names, so an export stays inside the
// chosen folder whatever path the phone reports.
#include "uAppRules.h"

#include <gtest/gtest.h>

using namespace phonemanager;

namespace {

struct TExportCase {
  const char* AppDir;
  const char* Folder;  // PackageFolderName
  const char* Own;     // PhoneFileName
};

TEST(ExportNameTest, TakesOnlyPlainFileNames) {
  const TExportCase Cases[] = {
      {"/data/app/com.example-1/pkg.apk", "com.example-1", "pkg.apk"},
      {"/mnt/asec/com.example-2/PKG.APK", "com.example-2", "PKG.APK"},  // any letter case
      {"/data/app/com.example-1.apk", "", "com.example-1.apk"},
      {"/data/app/../pkg.apk", "", "pkg.apk"},                          // ".." names no file
      {"/data/app/./pkg.apk", "", "pkg.apk"},
      {"/data/app//pkg.apk", "", "pkg.apk"},                            // empty folder name
      {"/data/app/a\\..\\b/pkg.apk", "", "pkg.apk"},
      {"/data/app/c:x/pkg.apk", "", "pkg.apk"},
      {"/data/app/x/pkg.apk/", "", ""},                                 // no file name at the end
      {"/data/app/..", "", ""},
      {"", "", ""},
      {"pkg.apk", "", "pkg.apk"},
  };
  for (const TExportCase& Case : Cases) {
    EXPECT_EQ(PackageFolderName(Case.AppDir), QString(Case.Folder)) << Case.AppDir;
    EXPECT_EQ(PhoneFileName(Case.AppDir), QString(Case.Own)) << Case.AppDir;
  }
}

}  // namespace
