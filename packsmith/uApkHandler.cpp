#include "uApkHandler.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "TextUtils.h"
#include "uAdbRelay.h"
#include "uCmd.h"

namespace packsmith {

namespace {

// One compiled pattern, shared by every thread (pcre2 code is read-only once compiled).
class TPattern {
 public:
  explicit TPattern(const char* Pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_CASELESS | PCRE2_UTF, &error, &offset, nullptr);
  }
  ~TPattern() { pcre2_code_free(m_Code); }
  TPattern(const TPattern&) = delete;
  TPattern& operator=(const TPattern&) = delete;

  // The groups of the first match in text (group 0 is the whole match), or nothing.
  std::optional<std::vector<std::string_view>> Match(std::string_view Text) const {
    if (!m_Code) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(m_Code, nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    int rc = pcre2_match(m_Code, reinterpret_cast<PCRE2_SPTR>(Text.data()), Text.size(), 0, 0, data.get(),
                         nullptr);
    if (rc <= 0) return std::nullopt;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    std::vector<std::string_view> groups;
    for (int i = 0; i < rc; ++i) {
      if (ov[2 * i] == PCRE2_UNSET) groups.emplace_back();
      else groups.push_back(Text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return groups;
  }

 private:
  pcre2_code* m_Code = nullptr;
};

struct TBadgingPatterns {
  // aapt builds of the original platform print "zh_CN"; Debian's prints "zh-CN".
  TPattern LocalLabel{"application-label-zh[_-]CN:'(.*?)'"};
  TPattern Label{"application-label:'(.*?)'"};
  TPattern Package{"package: name='(.*?)' versionCode='([0-9]*?)' versionName='(.*?)'"};
  TPattern Sdk{"sdkVersion:'([0-9]*?)'"};
  TPattern Icon{"icon='(.*?)'"};
};

const TBadgingPatterns& Patterns() {
  static const TBadgingPatterns patterns;
  return patterns;
}

int32_t DecimalOrZero(std::string_view Digits) {
  int64_t value = 0;
  for (char c : Digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

template <size_t N>
void Store(char16_t (&Field)[N], std::string_view Utf8, size_t MaxChars) {
  qz::CopyToFixed(Field, qz::CutUnits(qz::Utf8ToUtf16(Utf8), MaxChars));
}

}  // namespace

void ParseAaptBadging(std::string_view Output, TPackageInfo& Info) {
  const TBadgingPatterns& p = Patterns();
  auto label = p.LocalLabel.Match(Output);
  if (!label) label = p.Label.Match(Output);
  if (label && label->size() > 1) Store(Info.AppName, (*label)[1], 30);

  if (auto package = p.Package.Match(Output); package && package->size() > 3) {
    Store(Info.PackageName, (*package)[1], 50);
    Info.VersionCode = DecimalOrZero((*package)[2]);
    Store(Info.VersionName, (*package)[3], 20);
  }
  if (auto sdk = p.Sdk.Match(Output); sdk && sdk->size() > 1) Info.SdkVersion = DecimalOrZero((*sdk)[1]);
  if (auto icon = p.Icon.Match(Output); icon && icon->size() > 1) Store(Info.IconName, (*icon)[1], 50);
}

bool ParseApkFile(const std::string& AaptPath, const std::string& ApkPath, TPackageInfo& Info) {
  struct stat st {};
  if (AaptPath.empty() || stat(AaptPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  ParseAaptBadging(TCmd::Run({AaptPath, "dump", "badging", ApkPath}), Info);

  // The record's users read a 32-bit size: files of 4 GiB and more keep only their low half.
  struct stat apk {};
  uint64_t size = stat(ApkPath.c_str(), &apk) == 0 ? static_cast<uint64_t>(apk.st_size) : 0;
  Info.FileSize = static_cast<int64_t>(size & 0xFFFFFFFFu);
  return true;
}

}  // namespace packsmith

namespace packsmith {

std::string RandomApkName() {
  static std::mutex m;
  static std::mt19937_64 generator{std::random_device{}()};
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uniform_int_distribution<int> pick(0, 35);
  std::string name;
  std::lock_guard lock(m);
  for (int i = 0; i < 10; ++i) name += kChars[pick(generator)];
  return name + ".apk";
}

TInstallApkResult MapAdbCode(int32_t AdbCode) {
  if (AdbCode == adbMoreThanOneDevice) return iarMoreThanOneDevice;
  if (AdbCode == adbServiceConflict) return iarServiceConflict;
  return AdbCode;
}

namespace {

namespace fs = std::filesystem;

// Renames without ever replacing a file that already has the new name.
bool RenameNoReplace(const fs::path& From, const fs::path& To) {
  return renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0;
}

// The adb library's install takes one argument text split at blanks outside double quotes, with no
// escape: a name holding a double quote cannot be written into it, nor (on the original platform) one
// outside the ASCII range. Such files are installed under a temporary plain name.
bool NeedsPlainName(const std::string& FileName) {
  for (char16_t c : qz::Utf8ToUtf16(FileName))
    if (c >= 127 || c == u'"') return true;
  return false;
}

int32_t DirectInstall(qz::TAdbRelay& Adb, const std::string& Path) {
  return Adb.Install(u"-r -f \"" + qz::Utf8ToUtf16(Path) + u"\"");
}

bool HoldsQuote(const std::string& Text) { return Text.find('"') != std::string::npos; }

// A double quote in a folder of the path stays in any name the file gets within that folder: the install
// goes through a link under a plain name in a private temporary folder instead, and the file stays put.
TInstallApkResult InstallThroughLink(qz::TAdbRelay& Adb, const fs::path& File) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec || HoldsQuote(base.string())) base = "/tmp";
  std::string folder = (base / "qzapk-XXXXXX").string();
  if (!mkdtemp(folder.data())) return iarError;
  const fs::path target = fs::absolute(File, ec);
  const fs::path link = fs::path(folder) / RandomApkName();
  TInstallApkResult result = iarError;
  if (!ec) fs::create_symlink(target, link, ec);
  if (!ec) result = MapAdbCode(DirectInstall(Adb, link.string()));
  fs::remove_all(folder, ec);
  return result;
}

}  // namespace

TInstallApkResult InstallApkFile(const std::string& Path, bool ToSdCard) {
  qz::TAdbRelay& adb = qz::AdbRelayInstance();
  const std::u16string remote = qz::Utf8ToUtf16((ToSdCard ? "/sdcard/" : "/data/local/tmp/") + RandomApkName());

  int32_t code = adb.Push(qz::Utf8ToUtf16(Path), remote);
  if (code == adbSuccess) {
    code = adb.PmInstall((ToSdCard ? u"-r -s " : u"-r -f ") + remote);
    adb.Rm(remote);
  }
  if (MapAdbCode(code) == iarInstalled) return iarInstalled;

  // Every failure of the first attempt leads to an install straight from the PC; only its code counts.
  std::error_code ec;
  const fs::path file(Path);
  if (!fs::exists(file, ec) || ec) return iarError;
  if (HoldsQuote(file.parent_path().string())) return InstallThroughLink(adb, file);
  if (!NeedsPlainName(file.filename().string())) return MapAdbCode(DirectInstall(adb, Path));

  fs::path plain;
  bool renamed = false;
  for (int attempt = 0; attempt < 8 && !renamed; ++attempt) {
    plain = file.parent_path() / RandomApkName();
    renamed = RenameNoReplace(file, plain);
    if (!renamed && errno != EEXIST) break;
  }
  if (!renamed) return iarError;
  int32_t installed = DirectInstall(adb, plain.string());
  if (!RenameNoReplace(plain, file)) {
    // Never lose the user's file silently: say where it is now.
    std::fprintf(stderr, "PackSmith: could not rename %s back to %s\n", plain.c_str(), file.c_str());
    return iarError;
  }
  return MapAdbCode(installed);
}

}  // namespace packsmith
