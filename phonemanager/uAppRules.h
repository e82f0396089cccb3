#pragma once
// Rules about the phone's apps that need no window: where an app lies, which packages are never
// uninstalled, and what name an exported package file gets on the PC. Any thread.

#include <QString>

#include <cstdint>

namespace phonemanager {

// The companion app on the phone and the activity that starts it.
inline constexpr char kCompanionPackage[] = "com.qz6183.zhushou";
inline constexpr char kCompanionActivity[] = ".Main";

// Where an app's package file lies: the first 8 characters of AppDir (the whole path when it is shorter)
// equal "/System/" or "/data/ap", ignoring case: phone memory; anything else: storage card.
inline constexpr uint8_t kLocationPhone = 0;
inline constexpr uint8_t kLocationSdCard = 1;
uint8_t AppLocationOf(const QString& AppDir);

// "android", or a name beginning with "com.android." or "com.google.android", ignoring case.
bool IsProtectedPackage(const QString& PackageName);
bool IsCompanionPackage(const QString& PackageName);

// A name that can only mean one file inside the chosen folder: not empty, not "." or "..", and without
// "/", "\" or ":" (the last two kept out as the phone manager's Windows original did).
bool IsPlainFileName(const QString& Name);

// For an AppDir that ends in "/<folder>/pkg.apk" (ignoring case), <folder> when it is a plain file name:
// the package is exported as "<folder>.apk". Empty otherwise.
QString PackageFolderName(const QString& AppDir);
// The last part of AppDir when it is a plain file name (the name the file keeps when exported under its
// own name); empty otherwise.
QString PhoneFileName(const QString& AppDir);
// The name the package file AppDir of PackageName is exported under: "<folder>.apk" by PackageFolderName,
// else the file's own name, except that the name every package file has on newer phones, "base.apk",
// becomes "<PackageName>.apk" (when that is a plain file name). Empty when AppDir gives no plain name.
QString ExportFileName(const QString& AppDir, const QString& PackageName);

}  // namespace phonemanager
