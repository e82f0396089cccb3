#pragma once
// Records, codes and interfaces of the package library that its hosts share.

#include <cstddef>
#include <cstdint>

#include "QzAbi.h"

#pragma pack(push, 1)
// Package details. Texts are UTF-16, NUL-terminated inside their arrays (one character less than the array).
struct TPackageInfo {
  int64_t FileSize;          // apk: the file's size (low 32 bits); qpk: the summed unpacked payload size
  int32_t VersionCode;
  int32_t SdkVersion;        // lowest Android SDK level the package needs
  char16_t PackageName[51];
  char16_t VersionName[21];
  char16_t AppName[31];
  char16_t IconName[51];     // archive entry of the icon
  int32_t QpkVersion;        // package format version; written for a qpk only
};
#pragma pack(pop)

QZ_ASSERT_SIZE(TPackageInfo, 328);
QZ_ASSERT_OFFSET(TPackageInfo, FileSize, 0);
QZ_ASSERT_OFFSET(TPackageInfo, VersionCode, 8);
QZ_ASSERT_OFFSET(TPackageInfo, SdkVersion, 12);
QZ_ASSERT_OFFSET(TPackageInfo, PackageName, 16);
QZ_ASSERT_OFFSET(TPackageInfo, VersionName, 118);
QZ_ASSERT_OFFSET(TPackageInfo, AppName, 160);
QZ_ASSERT_OFFSET(TPackageInfo, IconName, 222);
QZ_ASSERT_OFFSET(TPackageInfo, QpkVersion, 324);

// TPackageType: an 8-bit code, delivered zero-extended in a 32-bit result.
enum TPackageType : uint8_t {
  ptUnknown = 0,  // not a readable zip archive, or neither kind
  ptApk = 1,
  ptQpk = 2,
};

// TInstallApkResult. Any other value is the adb library's code unchanged (5: storage card unavailable).
using TInstallApkResult = int32_t;
inline constexpr TInstallApkResult iarInstalled = 0;
inline constexpr TInstallApkResult iarMoreThanOneDevice = 7;   // adb code 8
inline constexpr TInstallApkResult iarServiceConflict = 8;     // adb code 9
inline constexpr TInstallApkResult iarError = -1;              // no file, rename failed, or an inner error

// TInstallQpkResult.
using TInstallQpkResult = int32_t;
inline constexpr TInstallQpkResult iqrInstalled = 0;
inline constexpr TInstallQpkResult iqrUnreadable = 1;
inline constexpr TInstallQpkResult iqrQpkVersionTooHigh = 2;
inline constexpr TInstallQpkResult iqrSdkTooLow = 3;
inline constexpr TInstallQpkResult iqrNoSpace = 4;
inline constexpr TInstallQpkResult iqrFreeSpaceUnknown = 5;
inline constexpr TInstallQpkResult iqrUnpackFailed = 6;
inline constexpr TInstallQpkResult iqrCommandFailed = -1;     // a command failed, none given, or an inner error

// Unpacking progress of InstallQpk, called on the installing thread. Percent runs from 0 to 100.
typedef void(QZ_STDCALL* TQpkProgressProc)(void* UserData, double Percent);

// An opened .qpk package. It lives inside the package library and is freed there with its last reference.
// The slot order is part of the ABI: three reference-counting slots, then GetInfo and Load.
class IQpkInfo {
 public:
  virtual int32_t QZ_STDCALL QueryInterface(const void* Iid, void** Object) = 0;
  virtual int32_t QZ_STDCALL AddRef() = 0;
  virtual int32_t QZ_STDCALL Release() = 0;
  // Copies all 328 bytes of the package record into *info.
  virtual void GetInfo(TPackageInfo* Info) = 0;
  // Reads the package at path; a truth value.
  virtual TQzBool Load(const char16_t* Path) = 0;

 protected:
  ~IQpkInfo() = default;
};
