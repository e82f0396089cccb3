#pragma once
// libPackSmith.so: reads .apk and .qpk package details, installs them on the attached phone and hands out
// package icons. The only interface of the library; everything else in this folder is private.
//
// Call InitPackSmith once before any other export, then the others in any order from any thread.
// No exception leaves an export: each returns its failure value instead.
// The package library uses the adb library (libAdbRelay.so) and the device library (libHandsetUnit.so).

#include <cstdint>

#include "PackageTypes.h"
#include "QzAbi.h"

// Locates aapt beside this library. A second call repeats the lookup.
QZ_EXPORT void QZ_STDCALL InitPackSmith();

// The TPackageType of the file at Path, zero-extended: 0 neither kind or not a readable zip, 1 apk, 2 qpk.
QZ_EXPORT int32_t QZ_STDCALL GetPackageType(const char16_t* Path);

// A zero-filled copy of the archive entry EntryName (looked up from the root, ASCII case ignored), or
// nullptr. *Size receives the entry's length when a buffer is returned, and 0 for an empty entry (for
// which nullptr is returned); a missing entry or a bad archive leave *Size alone. An entry over 16 MiB
// counts as missing and is not read: a small package could otherwise declare an icon of gigabytes.
// Release with FreeIconBuffer.
QZ_EXPORT void* QZ_STDCALL GetIconBuffer(const char16_t* ArchivePath, const char16_t* EntryName, int32_t* Size);
QZ_EXPORT void QZ_STDCALL FreeIconBuffer(void* P, int32_t Size);

// Fills the fields of *Info that aapt reports for the apk at Path; the caller hands in a zeroed record.
// QzTrue when aapt was run (even if it found nothing), QzFalse when there is no aapt or anything failed.
QZ_EXPORT TQzBool QZ_STDCALL ParseApkInfo(const char16_t* Path, TPackageInfo* Info);

// Opens the .qpk at Path. On success *Info holds a new reference the caller releases; otherwise nullptr.
// *Info is overwritten: release what it held before the call.
QZ_EXPORT TQzBool QZ_STDCALL ParseQpkInfo(IQpkInfo** Info, const char16_t* Path);

// Installs the apk at Path on the phone the adb library addresses; ToSdCard nonzero puts it on the card.
QZ_EXPORT TInstallApkResult QZ_STDCALL InstallApk(const char16_t* Path, TQzBool ToSdCard);

// Installs the .qpk at Path on the phone with adb serial DeviceSerial. Progress (may be nullptr) is called
// on the calling thread with UserData and the unpacking percentage, at least once.
QZ_EXPORT TInstallQpkResult QZ_STDCALL InstallQpk(const char16_t* Path, TQzBool ToSdCard, const char16_t* DeviceSerial,
                                                  void* UserData, TQpkProgressProc Progress);
