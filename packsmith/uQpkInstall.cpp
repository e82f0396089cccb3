#include "uQpkInstall.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>

#include "QzCommand.h"
#include "QzZipForge.h"
#include "TextUtils.h"
#include "uAdbRelay.h"
#include "uIniFile.h"
#include "uPrivateDir.h"
#include "uQpkPackage.h"

using qz::TQzZipForge;

namespace packsmith {

namespace fs = std::filesystem;

namespace {

// Makes a new, empty unpack folder "~6183_<name>" beside the package; when that name is taken (by the
// user's own files or another install), "~6183_<name>_2", "_3", ... so nothing that was there is touched.
std::optional<fs::path> CreateUnpackFolder(const fs::path& Parent, const std::string& PackageName) {
  const std::string base = "~6183_" + PackageName;
  for (int n = 1; n <= 1000; ++n) {
    fs::path candidate = Parent / (n == 1 ? base : base + "_" + std::to_string(n));
    if (mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Whether unpacked files may be left in folder: the file system takes writes and the permission bits let
// this user make entries there. Root could write anyway; for root the bits of the class it falls in still
// count, so a folder its owner made read-only is not written into.
bool MayWriteIn(const fs::path& Folder) {
  if (::euidaccess(Folder.c_str(), W_OK | X_OK) != 0) return false;  // also a read-only file system
  if (::geteuid() != 0) return true;
  struct stat st {};
  if (::stat(Folder.c_str(), &st) != 0) return false;
  const mode_t need = st.st_uid == 0             ? (S_IWUSR | S_IXUSR)
                      : st.st_gid == ::getegid() ? (S_IWGRP | S_IXGRP)
                                                 : (S_IWOTH | S_IXOTH);
  return (st.st_mode & need) == need;
}

// A fresh folder of this user alone below the private cache folder (mkdtemp: mode 0700, a name nobody can
// guess), or nothing when there is no private cache folder.
std::optional<fs::path> CreatePrivateTempFolder() {
  const std::string cache = qz::PrivateCacheDir();
  if (cache.empty()) return std::nullopt;
  std::string name = cache + "/qpk-XXXXXX";
  if (!::mkdtemp(name.data())) return std::nullopt;
  return fs::path(name);
}

// How much a package may unpack to. Apks and game data barely compress while a zip bomb expands a
// thousandfold, so the whole is bounded by the package's own size times kMaxExpansion (never below
// kMinTotal, never above kMaxTotal); one entry by the largest expansion file a phone takes; the entries as
// a driver package's. Some space stays free on the disk that receives them.
qz::TZipLimits QpkUnpackLimits(uint64_t PackageSize) {
  constexpr uint64_t kMaxExpansion = 32;
  constexpr uint64_t kMinTotal = 64ull << 20;
  constexpr uint64_t kMaxTotal = 8ull << 30;
  constexpr uint64_t kMaxEntry = 2ull << 30;
  constexpr uint64_t kKeepFree = 64ull << 20;
  const uint64_t total =
      PackageSize > kMaxTotal / kMaxExpansion ? kMaxTotal : std::max(kMinTotal, PackageSize * kMaxExpansion);
  return {qz::kMaxZipEntries, kMaxEntry, total, kKeepFree};
}

}  // namespace

bool IsSafePackageName(std::string_view Name) {
  return Name.find_first_of("/\\:") == std::string_view::npos && Name.find("..") == std::string_view::npos;
}

TQpkInstaller::TQpkInstaller(std::string Path, bool SdFlag, std::string DeviceSerial, void* UserData,
                             TQpkProgressProc ProgressProc)
    : GetUnits([](THandsetUnitInfo* Units) {
        InitHandsetUnit();
        return GetHandsetUnits(Units);
      }),
      m_Path(std::move(Path)),
      m_SdFlag(SdFlag),
      m_DeviceSerial(std::move(DeviceSerial)),
      m_UserData(UserData),
      m_ProgressProc(ProgressProc) {}

bool TQpkInstaller::SdkTooLow(int32_t SdkVersion) {
  std::u16string value;
  if (qz::AdbRelayInstance().GetProp(u"ro.build.version.sdk", value) != 0) return false;
  std::optional<int32_t> level;
  std::string text = qz::Utf16ToUtf8(value);
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) level = qz::ParseIniInteger(text);
  return level && *level < SdkVersion;
}

int64_t TQpkInstaller::FreeSpace() {
  TAdbDfInfo df;
  std::memset(&df, 0, sizeof df);
  if (qz::AdbRelayInstance().Df(df) != 0) return -1;
  if (df.Valid != 0) return df.FreeBytes;

  TDeviceListBlock<THandsetUnitInfo> block;
  int count = TDeviceListBlock<THandsetUnitInfo>::Readable(GetUnits ? GetUnits(block.First()) : 0);
  const std::u16string serial = qz::Utf8ToUtf16(m_DeviceSerial);
  for (int i = 0; i < count; ++i) {
    const THandsetUnitInfo& unit = block.Items[i];
    std::u16string_view drive = qz::FixedText(unit.Drive);
    if (!qz::SameTextAscii(qz::FixedText(unit.Serial), serial) || drive.empty()) continue;
    std::string folder = qz::Utf16ToUtf8(drive);
    if (folder.back() != '/') folder += '/';
    CardRoot = folder;
    struct statvfs vfs {};
    if (statvfs(CardRoot.c_str(), &vfs) != 0) return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }
  return -1;
}

TInstallQpkResult TQpkInstaller::Install() {
  TQpkInfo* info = new TQpkInfo;
  info->AddRef();
  struct Releaser {
    TQpkInfo* P;
    ~Releaser() { P->Release(); }
  } releaser{info};

  if (!info->LoadFile(m_Path)) return iqrUnreadable;
  const TPackageInfo& record = info->PackageInfo();
  const std::string packageName = qz::Utf16ToUtf8(qz::FixedText(record.PackageName));
  // The name picks the unpack folder that is later removed with everything in it: it must stay a name.
  if (!IsSafePackageName(packageName)) return iqrUnreadable;
  if (record.QpkVersion > 1) return iqrQpkVersionTooHigh;
  if (SdkTooLow(record.SdkVersion)) return iqrSdkTooLow;
  int64_t free = FreeSpace();
  if (free < 0) return iqrFreeSpaceUnknown;
  if (free < record.FileSize) return iqrNoSpace;

  // Beside the package only when its folder is this user's alone and may be written: in a folder that others
  // may change (shared with a group, open to all, even sticky) another user could swap the unpacked files
  // while the commands run. Otherwise (that, read-only media) in a private temporary folder of the user's
  // cache, removed with it. The folder is resolved once so that what was judged is what is written into.
  std::error_code absoluteError;
  const fs::path package = fs::absolute(m_Path, absoluteError);
  const std::string packageFolder =
      absoluteError ? std::string() : qz::PrivateDirPath(package.parent_path().string(), Accounts);
  std::optional<fs::path> folder;
  if (!packageFolder.empty() && MayWriteIn(packageFolder)) folder = CreateUnpackFolder(packageFolder, packageName);
  std::optional<fs::path> tempFolder;
  if (!folder) {
    tempFolder = CreatePrivateTempFolder();
    if (tempFolder) folder = CreateUnpackFolder(*tempFolder, packageName);
  }
  auto removeFolder = [&] {
    std::error_code ec;
    if (folder) fs::remove_all(*folder, ec);
    if (tempFolder) fs::remove_all(*tempFolder, ec);
  };
  if (!folder) {
    removeFolder();
    return iqrUnpackFailed;
  }
  UnpackFolder = *folder;

  std::error_code sizeError;
  const uint64_t packageSize = fs::file_size(m_Path, sizeError);
  const qz::TZipLimits limits = QpkUnpackLimits(sizeError ? 0 : packageSize);
  TQzZipForge unpacker;
  std::future<bool> done =
      std::async(std::launch::async, [&] { return unpacker.Extract(m_Path, *folder, "*.*", limits); });
  auto report = [&] {
    if (m_ProgressProc) m_ProgressProc(m_UserData, unpacker.Progress());
  };
  while (unpacker.State() != TQzZipForge::stDone && unpacker.State() != TQzZipForge::stFailed) {
    report();
    if (done.wait_for(PollInterval) == std::future_status::ready) break;
  }
  done.wait();
  report();

  if (unpacker.State() == TQzZipForge::stFailed) {
    removeFolder();
    return iqrUnpackFailed;
  }

  TQzCommand command(*folder, m_SdFlag, CardRoot);
  TInstallQpkResult code = iqrCommandFailed;
  for (std::string line = info->First(); !line.empty(); line = info->Next()) {
    if (!CardRoot.empty() && qz::AsciiLowered(line).find("|/sdcard/") != std::string::npos)
      line = RewriteForCardRoot(line, CardRoot);
    if (!command.Execute(line)) {
      code = iqrCommandFailed;
      break;
    }
    code = iqrInstalled;
  }
  removeFolder();
  return code;
}

}  // namespace packsmith
