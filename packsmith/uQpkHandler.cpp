#include "uQpkHandler.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include "QzCommand.h"
#include "QzZipForge.h"
#include "TextUtils.h"
#include "uAdbRelay.h"
#include "uIniFile.h"
#include "uZipArchive.h"

namespace packsmith {

namespace {

// The largest Config.ini read; a real one is a few hundred bytes.
constexpr uint64_t kMaxConfigSize = 1024 * 1024;

template <size_t N>
void StoreCut(char16_t (&field)[N], const std::string& utf8, size_t maxChars) {
  qz::CopyToFixed(field, qz::CutUnits(qz::Utf8ToUtf16(utf8), maxChars));
}

}  // namespace

TQpkInfo::TQpkInfo() { std::memset(&PackageInfo_, 0, sizeof PackageInfo_); }

int32_t QZ_STDCALL TQpkInfo::QueryInterface(const void*, void** object) {
  // The interface has no identifier: nothing can be asked for through it.
  if (object) *object = nullptr;
  return static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE
}

int32_t QZ_STDCALL TQpkInfo::AddRef() { return ++RefCount_; }

int32_t QZ_STDCALL TQpkInfo::Release() {
  int32_t left = --RefCount_;
  if (left == 0) delete this;
  return left;
}

void TQpkInfo::GetInfo(TPackageInfo* info) {
  if (info) std::memcpy(info, &PackageInfo_, sizeof PackageInfo_);
}

TQzBool TQpkInfo::Load(const char16_t* path) {
  try {
    return QzBool(LoadFile(qz::Utf8FromPWideChar(path)));
  } catch (...) {
    return QzFalse;
  }
}

bool TQpkInfo::LoadFile(const std::string& path) {
  TZipArchive archive;
  if (!archive.Open(path)) return false;
  std::optional<uint64_t> config = archive.Find("Config.ini");
  if (!config) return false;
  std::optional<uint64_t> size = archive.Size(*config);
  if (!size || *size > kMaxConfigSize) return false;
  std::string bytes(*size, '\0');
  if (!archive.Read(*config, bytes.data(), bytes.size())) return false;
  qz::TIniFile ini(qz::GbkToUtf8(bytes));

  int64_t payload = 0;
  for (uint64_t i = 0; i < archive.Count(); ++i) {
    std::string name = archive.EntryName(i);
    size_t slash = name.find_last_of("/\\");
    std::string own = slash == std::string::npos ? name : name.substr(slash + 1);
    if (qz::SameTextAscii(own, "icon.png") || qz::SameTextAscii(own, "Config.ini")) continue;
    payload += static_cast<int64_t>(archive.Size(i).value_or(0));
  }

  TPackageInfo info;
  std::memset(&info, 0, sizeof info);
  info.FileSize = payload;
  info.VersionCode = ini.Integer("Info", "VersionCode", 0);
  info.SdkVersion = ini.Integer("Info", "SdkVersion", 0);
  info.QpkVersion = ini.Integer("Info", "QpkVersion", 1);
  StoreCut(info.AppName, ini.Value("Info", "AppName").value_or(""), 30);
  StoreCut(info.PackageName, ini.Value("Info", "PackageName").value_or(""), 50);
  StoreCut(info.VersionName, ini.Value("Info", "VersionName").value_or(""), 20);
  qz::CopyToFixed(info.IconName, u"icon.png");

  PackageInfo_ = info;
  Commands_ = ini.Lines("Command");
  CommandIndex_ = 0;
  return true;
}

std::string TQpkInfo::First() {
  CommandIndex_ = 0;
  return Next();
}

std::string TQpkInfo::Next() {
  if (CommandIndex_ >= Commands_.size()) return {};
  return Commands_[CommandIndex_++];
}

}  // namespace packsmith

namespace packsmith {

namespace fs = std::filesystem;

namespace {

// Makes a new, empty unpack folder "~6183_<name>" beside the package; when that name is taken (by the
// user's own files or another install), "~6183_<name>_2", "_3", ... so nothing that was there is touched.
std::optional<fs::path> CreateUnpackFolder(const fs::path& parent, const std::string& packageName) {
  const std::string base = "~6183_" + packageName;
  for (int n = 1; n <= 1000; ++n) {
    fs::path candidate = parent / (n == 1 ? base : base + "_" + std::to_string(n));
    if (mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool IsSafePackageName(std::string_view name) {
  return name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

TQpkInstaller::TQpkInstaller(std::string path, bool sdFlag, std::string deviceSerial, void* userData,
                             TQpkProgressProc progressProc)
    : GetUnits([](THandsetUnitInfo* units) {
        InitHandsetUnit();
        return GetHandsetUnits(units);
      }),
      Path_(std::move(path)),
      SdFlag_(sdFlag),
      DeviceSerial_(std::move(deviceSerial)),
      UserData_(userData),
      ProgressProc_(progressProc) {}

bool TQpkInstaller::SdkTooLow(int32_t sdkVersion) {
  std::u16string value;
  if (AdbRelayInstance().GetProp(u"ro.build.version.sdk", value) != 0) return false;
  std::optional<int32_t> level;
  std::string text = qz::Utf16ToUtf8(value);
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) level = qz::ParseIniInteger(text);
  return level && *level < sdkVersion;
}

int64_t TQpkInstaller::FreeSpace() {
  TAdbDfInfo df;
  std::memset(&df, 0, sizeof df);
  if (AdbRelayInstance().Df(df) != 0) return -1;
  if (df.Valid != 0) return df.FreeBytes;

  TDeviceListBlock<THandsetUnitInfo> block;
  int count = TDeviceListBlock<THandsetUnitInfo>::Readable(GetUnits ? GetUnits(block.First()) : 0);
  const std::u16string serial = qz::Utf8ToUtf16(DeviceSerial_);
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
    TQpkInfo* p;
    ~Releaser() { p->Release(); }
  } releaser{info};

  if (!info->LoadFile(Path_)) return iqrUnreadable;
  const TPackageInfo& record = info->PackageInfo();
  const std::string packageName = qz::Utf16ToUtf8(qz::FixedText(record.PackageName));
  // The name picks the unpack folder that is later removed with everything in it: it must stay a name.
  if (!IsSafePackageName(packageName)) return iqrUnreadable;
  if (record.QpkVersion > 1) return iqrQpkVersionTooHigh;
  if (SdkTooLow(record.SdkVersion)) return iqrSdkTooLow;
  int64_t free = FreeSpace();
  if (free < 0) return iqrFreeSpaceUnknown;
  if (free < record.FileSize) return iqrNoSpace;

  std::optional<fs::path> folder = CreateUnpackFolder(fs::path(Path_).parent_path(), packageName);
  if (!folder) return iqrUnpackFailed;
  auto removeFolder = [&] {
    std::error_code ec;
    fs::remove_all(*folder, ec);
  };

  TQzZipForge unpacker;
  std::future<bool> done = std::async(std::launch::async, [&] { return unpacker.Extract(Path_, *folder, "*.*"); });
  auto report = [&] {
    if (ProgressProc_) ProgressProc_(UserData_, unpacker.Progress());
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

  TQzCommand command(*folder, SdFlag_, CardRoot);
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
