// libPackSmith.so as its hosts see it: loaded by name, exports bound by name, C ABI only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "PackageTypes.h"
#include "TestFiles.h"
#include "TextUtils.h"

namespace fs = std::filesystem;
using qztest::TempDir;
using qztest::ZipEntry;

namespace {

// The exports, bound by name from one loaded copy of the library.
struct PackSmithLib {
  void* handle = nullptr;
  void (*InitPackSmith)() = nullptr;
  int32_t (*GetPackageType)(const char16_t*) = nullptr;
  void* (*GetIconBuffer)(const char16_t*, const char16_t*, int32_t*) = nullptr;
  void (*FreeIconBuffer)(void*, int32_t) = nullptr;
  int32_t (*ParseApkInfo)(const char16_t*, TPackageInfo*) = nullptr;

  explicit PackSmithLib(const fs::path& File) {
    handle = dlopen(File.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    Bind(InitPackSmith, "InitPackSmith");
    Bind(GetPackageType, "GetPackageType");
    Bind(GetIconBuffer, "GetIconBuffer");
    Bind(FreeIconBuffer, "FreeIconBuffer");
    Bind(ParseApkInfo, "ParseApkInfo");
  }
  ~PackSmithLib() {
    if (handle) dlclose(handle);
  }
  template <typename TFn>
  void Bind(TFn& Fn, const char* Name) {
    Fn = reinterpret_cast<TFn>(dlsym(handle, Name));
    if (!Fn) throw std::runtime_error(std::string("missing export ") + Name);
  }
};

const fs::path kBuiltLibrary = fs::path(QZ_OUTPUT_DIR) / "libPackSmith.so";

std::u16string W(const fs::path& P) { return qz::Utf8ToUtf16(P.string()); }
std::u16string W(const std::string& S) { return qz::Utf8ToUtf16(S); }
std::string Text(std::u16string_view S) { return qz::Utf16ToUtf8(S); }

// libzip flags every name that is valid UTF-8 as UTF-8; Linux's zip leaves the flag off. Clears the flag
// (general purpose bit 11) in the local and the central header of the entry called name.
void ClearUtf8Flag(const fs::path& Zip, const std::string& Name) {
  struct Header {
    size_t nameAt, lengthAt, flagsAt;
    const char* signature;
  };
  const Header headers[] = {{30, 26, 6, "PK\x03\x04"}, {46, 28, 8, "PK\x01\x02"}};
  std::string bytes = qztest::ReadFile(Zip);
  int cleared = 0;
  for (size_t at = bytes.find(Name); at != std::string::npos; at = bytes.find(Name, at + 1)) {
    for (const Header& h : headers) {
      if (at < h.nameAt) continue;
      const size_t start = at - h.nameAt;
      const size_t length = static_cast<unsigned char>(bytes[start + h.lengthAt]) |
                            static_cast<unsigned char>(bytes[start + h.lengthAt + 1]) << 8;
      if (bytes.compare(start, 4, h.signature) != 0 || length != Name.size()) continue;
      bytes[start + h.flagsAt + 1] = static_cast<char>(bytes[start + h.flagsAt + 1] & ~0x08);
      ++cleared;
    }
  }
  if (cleared != 2) throw std::runtime_error("no headers of " + Name);
  qztest::WriteFile(Zip, bytes);
}

TPackageInfo Zeroed() {
  TPackageInfo info;
  std::memset(&info, 0, sizeof info);
  return info;
}

class PackageLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    m_Lib = new PackSmithLib(kBuiltLibrary);
    m_Lib->InitPackSmith();
    m_Dir = new TempDir;
    qztest::MakeApk(m_Dir->Path() / "demo.apk", {.zhLabel = "中文标签"});
  }
  static void TearDownTestSuite() {
    delete m_Dir;
    delete m_Lib;
  }
  static PackSmithLib* m_Lib;
  static TempDir* m_Dir;
};
PackSmithLib* PackageLibrary::m_Lib = nullptr;
TempDir* PackageLibrary::m_Dir = nullptr;

}  // namespace

struct TypeCase {
  const char* name;
  std::vector<ZipEntry> entries;  // empty: the file is written from `raw` instead
  std::string raw;
  int32_t type;
};

class PackageType : public PackageLibrary, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PackageType, TellsApksFromQpks) {
  const TypeCase& c = GetParam();
  fs::path file = m_Dir->Path() / (std::string(c.name) + ".bin");
  if (c.entries.empty()) qztest::WriteFile(file, c.raw);
  else qztest::MakeZip(file, c.entries);
  EXPECT_EQ(m_Lib->GetPackageType(W(file).c_str()), c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageType,
    ::testing::Values(
        TypeCase{"apk", {{"AndroidManifest.xml", "m"}, {"resources.arsc", "r"}, {"classes.dex", "d"}}, "", 1},
        TypeCase{"apk_other_case", {{"androidmanifest.XML", "m"}, {"RESOURCES.arsc", "r"}}, "", 1},
        TypeCase{"apk_with_icon_too", {{"AndroidManifest.xml", "m"}, {"resources.arsc", "r"}, {"Icon.png", "i"}},
                 "", 1},
        TypeCase{"manifest_without_resources_but_icon", {{"AndroidManifest.xml", "m"}, {"Icon.png", "i"}}, "", 2},
        TypeCase{"qpk", {{"Config.ini", "[Info]"}, {"icon.png", "i"}, {"data/app.apk", "a"}}, "", 2},
        TypeCase{"manifest_in_sub_folder", {{"sub/AndroidManifest.xml", "m"}, {"resources.arsc", "r"}}, "", 0},
        TypeCase{"icon_in_sub_folder", {{"res/icon.png", "i"}}, "", 0},
        TypeCase{"zip_of_neither", {{"readme.txt", "hello"}}, "", 0},
        TypeCase{"text_file", {}, "AndroidManifest.xml resources.arsc Icon.png", 0},
        TypeCase{"empty_file", {}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageLibrary, DamagedOrMissingFilesAreNotPackages) {
  fs::path whole = m_Dir->Path() / "whole.zip";
  qztest::MakeZip(whole, {{"AndroidManifest.xml", std::string(5000, 'm')}, {"resources.arsc", "r"}});
  std::string bytes = qztest::ReadFile(whole);
  fs::path truncated = m_Dir->Path() / "truncated.zip";
  qztest::WriteFile(truncated, bytes.substr(0, bytes.size() - 30));
  EXPECT_EQ(m_Lib->GetPackageType(W(truncated).c_str()), 0);
  EXPECT_EQ(m_Lib->GetPackageType(W(m_Dir->Path() / "missing.apk").c_str()), 0);
  EXPECT_EQ(m_Lib->GetPackageType(W(m_Dir->Path()).c_str()), 0) << "a folder";
  EXPECT_EQ(m_Lib->GetPackageType(nullptr), 0);
  EXPECT_EQ(m_Lib->GetPackageType(W(m_Dir->Path() / "demo.apk").c_str()), 1) << "an apk aapt made";
}

TEST_F(PackageLibrary, IconBuffers) {
  const std::string png = qztest::TinyPng();
  // Zeros compress to almost nothing, so a small archive can declare a huge icon.
  constexpr size_t kIconLimit = 16 << 20;
  const std::string atLimit(kIconLimit, '\0');
  fs::path qpk = m_Dir->Path() / "icons.qpk";
  // Two names without the UTF-8 flag: one in UTF-8, as Linux's zip writes them, one in GBK, as the
  // original platform did.
  qztest::MakeZip(qpk, {{"Config.ini", "[Info]"},
                        {"icon.png", png},
                        {"empty.png", ""},
                        {"sub/图标.png", "zh"},
                        {"无标志/图标.png", "utf8"},
                        {qz::Utf8ToGbk("国标/图标.png"), "gbk", false},
                        {"limit.png", atLimit},
                        {"over.png", std::string(kIconLimit + 1, '\0')}});
  ClearUtf8Flag(qpk, "无标志/图标.png");

  struct Case {
    const char* entry;
    bool buffer;
    int32_t size;  // expected Size afterwards; the caller sets -7 first
    std::string bytes;
  } cases[] = {
      {"icon.png", true, int32_t(png.size()), png},
      {"ICON.PNG", true, int32_t(png.size()), png},
      {"sub/图标.png", true, 2, "zh"},
      {"无标志/图标.png", true, 4, "utf8"},
      {"国标/图标.png", true, 3, "gbk"},
      {"limit.png", true, int32_t(kIconLimit), atLimit},
      {"over.png", false, -7, ""},
      {"empty.png", false, 0, ""},
      {"missing.png", false, -7, ""},
      {"png", false, -7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    int32_t size = -7;
    void* p = m_Lib->GetIconBuffer(W(qpk).c_str(), W(std::string(c.entry)).c_str(), &size);
    EXPECT_EQ(p != nullptr, c.buffer);
    EXPECT_EQ(size, c.size);
    if (p) {
      EXPECT_TRUE(std::string(static_cast<const char*>(p), size) == c.bytes);  // no 16 MiB diff printed
    }
    m_Lib->FreeIconBuffer(p, size);
  }

  int32_t size = -7;
  EXPECT_EQ(m_Lib->GetIconBuffer(W(m_Dir->Path() / "none.qpk").c_str(), u"icon.png", &size), nullptr);
  EXPECT_EQ(size, -7) << "a missing archive leaves Size alone";
  m_Lib->FreeIconBuffer(nullptr, 0);

  // The icon aapt put into a real apk, by the name ParseApkInfo reports.
  TPackageInfo info = Zeroed();
  ASSERT_EQ(m_Lib->ParseApkInfo(W(m_Dir->Path() / "demo.apk").c_str(), &info), -1);
  void* icon = m_Lib->GetIconBuffer(W(m_Dir->Path() / "demo.apk").c_str(), info.IconName, &size);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(icon), 8), std::string("\x89PNG\r\n\x1a\n", 8));
  m_Lib->FreeIconBuffer(icon, size);
}

TEST_F(PackageLibrary, DamagedEntryGivesNoBuffer) {
  // Flip bytes inside a stored entry's data: the checksum no longer matches.
  fs::path file = m_Dir->Path() / "damaged.qpk";
  const std::string payload(4000, 'A');
  qztest::MakeZip(file, {{"icon.png", payload}});
  std::string bytes = qztest::ReadFile(file);
  size_t at = bytes.find("icon.png");  // local header name; compressed data follows
  ASSERT_NE(at, std::string::npos);
  for (size_t i = at + 10; i < at + 20 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  qztest::WriteFile(file, bytes);
  int32_t size = -7;
  void* p = m_Lib->GetIconBuffer(W(file).c_str(), u"icon.png", &size);
  EXPECT_EQ(p, nullptr);
  m_Lib->FreeIconBuffer(p, size);
}

struct ApkCase {
  const char* name;
  std::string fileName;  // file name inside a folder that also has an awkward name
  qztest::ApkSpec spec;
  std::string appName;
};

class ApkDetails : public PackageLibrary, public ::testing::WithParamInterface<ApkCase> {};

TEST_P(ApkDetails, ReadsWhatAaptReports) {
  const ApkCase& c = GetParam();
  fs::path folder = m_Dir->Path() / "文件夹 with 'quotes' and $HOME";
  fs::create_directories(folder);
  fs::path apk = folder / c.fileName;
  qztest::MakeApk(apk, c.spec);

  TPackageInfo info = Zeroed();
  info.QpkVersion = 99;
  ASSERT_EQ(m_Lib->ParseApkInfo(W(apk).c_str(), &info), -1);
  EXPECT_EQ(Text(qz::FixedText(info.AppName)), c.appName);
  EXPECT_EQ(Text(qz::FixedText(info.PackageName)), c.spec.packageName);
  EXPECT_EQ(info.VersionCode, std::stoi(c.spec.versionCode));
  EXPECT_EQ(Text(qz::FixedText(info.VersionName)), c.spec.versionName);
  EXPECT_EQ(info.SdkVersion, std::stoi(c.spec.minSdk));
  EXPECT_EQ(Text(qz::FixedText(info.IconName)), c.spec.icon ? "res/drawable/icon.png" : "");
  EXPECT_EQ(info.FileSize, static_cast<int64_t>(fs::file_size(apk)));
  EXPECT_EQ(info.QpkVersion, 99) << "left as the caller set it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApkDetails,
    ::testing::Values(
        ApkCase{"chinese_label", "demo.apk", {.zhLabel = "中文标签"}, "中文标签"},
        ApkCase{"plain_label", "plain.apk", {.packageName = "org.plain.app", .versionCode = "3", .label = "Plain"},
                "Plain"},
        ApkCase{"awkward_file_name", "a \"b\" `c` $d;e 应用.apk",
                {.packageName = "cn.x", .versionCode = "2147483647", .versionName = "9.9", .minSdk = "21",
                 .label = "Awk"},
                "Awk"},
        ApkCase{"no_icon", "noicon.apk", {.icon = false}, "Plain Label"},
        ApkCase{"long_label", "long.apk", {.label = std::string(40, 'L')}, std::string(30, 'L')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageLibrary, NonApkStillRunsAapt) {
  fs::path text = m_Dir->Path() / "notes.txt";
  qztest::WriteFile(text, "0123456789");
  TPackageInfo info = Zeroed();
  EXPECT_EQ(m_Lib->ParseApkInfo(W(text).c_str(), &info), -1);
  EXPECT_EQ(info.FileSize, 10);
  EXPECT_EQ(info.PackageName[0], 0);
  EXPECT_EQ(m_Lib->ParseApkInfo(W(text).c_str(), nullptr), 0);
}

// A second copy of the library in a folder of its own has its own state: no aapt until InitPackSmith,
// and then only the aapt beside that copy (it is looked for again at every call).
TEST(PackageLibraryAapt, LooksForAaptBesideItself) {
  TempDir dir;
  TempDir apkDir;
  fs::path apk = apkDir.Path() / "demo.apk";
  qztest::MakeApk(apk);
  fs::path copy = dir.Path() / "libPackSmith.so";
  fs::copy_file(kBuiltLibrary, copy);
  PackSmithLib lib(copy);

  TPackageInfo info = Zeroed();
  EXPECT_EQ(lib.ParseApkInfo(W(apk).c_str(), &info), 0) << "before InitPackSmith";
  EXPECT_EQ(info.FileSize, 0) << "the record stays untouched";

  lib.InitPackSmith();
  EXPECT_EQ(lib.ParseApkInfo(W(apk).c_str(), &info), 0) << "no aapt beside this copy";

  fs::create_symlink(fs::path(QZ_OUTPUT_DIR) / "aapt", dir.Path() / "aapt");
  EXPECT_EQ(lib.ParseApkInfo(W(apk).c_str(), &info), -1);
  EXPECT_EQ(Text(qz::FixedText(info.PackageName)), "com.example.demo");
}
