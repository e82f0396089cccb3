#include "uPackSmith.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "PackSmith.h"
#include "TextUtils.h"
#include "uApkHandler.h"
#include "uQpkInstall.h"
#include "uQpkPackage.h"
#include "uZipArchive.h"

namespace packsmith {

namespace {

std::mutex& AaptMutex() {
  static std::mutex m;
  return m;
}

std::string& AaptPathStore() {
  static std::string path;
  return path;
}

std::string FolderOf(const std::string& File) {
  size_t slash = File.rfind('/');
  if (slash == std::string::npos) return {};
  return File.substr(0, slash + 1);
}

std::string Absolute(const std::string& Path) {
  if (Path.empty() || Path[0] == '/') return Path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return Path;
  return std::string(cwd) + "/" + Path;
}

}  // namespace

std::string AaptPath() {
  std::lock_guard lock(AaptMutex());
  return AaptPathStore();
}

void SetAaptPath(std::string Path) {
  std::lock_guard lock(AaptMutex());
  AaptPathStore() = std::move(Path);
}

std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) != 0 && info.dli_fname && info.dli_fname[0]) {
    std::string folder = FolderOf(Absolute(info.dli_fname));
    if (!folder.empty()) return folder;
  }
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  return FolderOf(exe);
}

TPackageType PackageTypeOf(const std::string& Path) {
  qz::TZipArchive archive;
  if (!archive.Open(Path)) return ptUnknown;
  if (archive.Find("AndroidManifest.xml") && archive.Find("resources.arsc")) return ptApk;
  if (archive.Find("Icon.png")) return ptQpk;
  return ptUnknown;
}

void* IconBuffer(const std::string& ArchivePath, const std::string& EntryName, int32_t* Size) {
  qz::TZipArchive archive;
  if (!archive.Open(ArchivePath)) return nullptr;
  std::optional<uint64_t> index = archive.Find(EntryName);
  if (!index) return nullptr;
  std::optional<uint64_t> declared = archive.Size(*index);
  // A few kilobytes of zeros in a package can declare gigabytes; no icon comes near the bound.
  if (!declared || *declared > kMaxIconSize) return nullptr;
  if (*declared == 0) {
    if (Size) *Size = 0;
    return nullptr;
  }
  void* buffer = std::calloc(*declared, 1);
  if (!buffer) return nullptr;
  if (!archive.Read(*index, buffer, *declared)) {
    std::free(buffer);
    return nullptr;
  }
  if (Size) *Size = static_cast<int32_t>(*declared);
  return buffer;
}

}  // namespace packsmith

using namespace packsmith;

QZ_EXPORT void QZ_STDCALL InitPackSmith() {
  try {
    std::string folder = OwnFolder();
    SetAaptPath(folder.empty() ? std::string() : folder + "aapt");
  } catch (...) {
  }
}

QZ_EXPORT int32_t QZ_STDCALL GetPackageType(const char16_t* Path) {
  try {
    return PackageTypeOf(qz::Utf8FromPWideChar(Path));
  } catch (...) {
    return ptUnknown;
  }
}

QZ_EXPORT void* QZ_STDCALL GetIconBuffer(const char16_t* ArchivePath, const char16_t* EntryName, int32_t* Size) {
  try {
    return IconBuffer(qz::Utf8FromPWideChar(ArchivePath), qz::Utf8FromPWideChar(EntryName), Size);
  } catch (...) {
    return nullptr;
  }
}

QZ_EXPORT void QZ_STDCALL FreeIconBuffer(void* P, int32_t /*Size*/) { std::free(P); }

QZ_EXPORT TQzBool QZ_STDCALL ParseApkInfo(const char16_t* Path, TPackageInfo* Info) {
  try {
    if (!Info) return QzFalse;
    return QzBool(ParseApkFile(AaptPath(), qz::Utf8FromPWideChar(Path), *Info));
  } catch (...) {
    return QzFalse;
  }
}

QZ_EXPORT TQzBool QZ_STDCALL ParseQpkInfo(IQpkInfo** Info, const char16_t* Path) {
  if (!Info) return QzFalse;
  *Info = nullptr;
  try {
    TQpkInfo* info = new TQpkInfo;
    info->AddRef();
    if (info->Load(Path)) {
      *Info = info;
      return QzTrue;
    }
    info->Release();
    return QzFalse;
  } catch (...) {
    return QzFalse;
  }
}

QZ_EXPORT TInstallApkResult QZ_STDCALL InstallApk(const char16_t* Path, TQzBool ToSdCard) {
  try {
    return InstallApkFile(qz::Utf8FromPWideChar(Path), ToSdCard != 0);
  } catch (...) {
    return iarError;
  }
}

QZ_EXPORT TInstallQpkResult QZ_STDCALL InstallQpk(const char16_t* Path, TQzBool ToSdCard, const char16_t* DeviceSerial,
                                                  void* UserData, TQpkProgressProc Progress) {
  try {
    TQpkInstaller installer(qz::Utf8FromPWideChar(Path), ToSdCard != 0, qz::Utf8FromPWideChar(DeviceSerial),
                            UserData, Progress);
    return installer.Install();
  } catch (...) {
    return iqrCommandFailed;
  }
}
