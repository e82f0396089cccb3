// Opening .qpk packages through the library's exports and as the package object alone (unpacking them
// safely is the zip code's, tested in tests/shared).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "PackageTypes.h"
#include "TestFiles.h"
#include "TextUtils.h"
#include "uQpkPackage.h"

namespace fs = std::filesystem;
using qztest::TempDir;
using qztest::ZipEntry;

namespace {

struct Exports {
  void* handle;
  int32_t (*ParseQpkInfo)(IQpkInfo**, const char16_t*);
  Exports() {
    handle = dlopen((fs::path(QZ_OUTPUT_DIR) / "libPackSmith.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    ParseQpkInfo = reinterpret_cast<decltype(ParseQpkInfo)>(dlsym(handle, "ParseQpkInfo"));
    if (!ParseQpkInfo) throw std::runtime_error("no ParseQpkInfo");
  }
  ~Exports() { dlclose(handle); }
};

std::u16string W(const fs::path& P) { return qz::Utf8ToUtf16(P.string()); }
std::string Text(std::u16string_view S) { return qz::Utf16ToUtf8(S); }

// A package object held by one reference, as the library hands it out.
class HeldPackage {
 public:
  HeldPackage() { m_Info->AddRef(); }
  ~HeldPackage() { m_Info->Release(); }
  HeldPackage(const HeldPackage&) = delete;
  HeldPackage& operator=(const HeldPackage&) = delete;
  packsmith::TQpkInfo* operator->() const { return m_Info; }

 private:
  packsmith::TQpkInfo* m_Info = new packsmith::TQpkInfo;
};

}  // namespace

TEST(QpkPackage, ReadsInfoAndPayloadSize) {
  Exports lib;
  TempDir dir;
  fs::path qpk = dir / "game.qpk";
  // GBK text, a long name cut to 30, and payload in several folders.
  std::string config = qz::Utf8ToGbk(
      "[Info]\r\nAppName=游戏" + std::string(40, 'x') + "\r\nPackageName=com.example.game\r\nVersionName=2.0\r\n"
      "VersionCode=0x1F\r\nSdkVersion=$0A\r\n[Command]\r\ninst=app.apk\r\npush=data|/sdcard/games/\r\n");
  qztest::MakeZip(qpk, {{"Config.ini", config},
                        {"icon.png", "ICON"},
                        {"app.apk", std::string(1000, 'a')},
                        {"data/", ""},
                        {"data/readme.txt", std::string(24, 'r')},
                        {"data/ICON.PNG", "left out"},
                        {"data/config.INI", "left out"},
                        {"数据/说明.txt", std::string(10, 'z'), false}});

  IQpkInfo* info = reinterpret_cast<IQpkInfo*>(0x1);  // stale content is overwritten
  ASSERT_EQ(lib.ParseQpkInfo(&info, W(qpk).c_str()), -1);
  ASSERT_NE(info, nullptr);
  TPackageInfo record;
  std::memset(&record, 0x5A, sizeof record);
  info->GetInfo(&record);
  EXPECT_EQ(record.FileSize, 1000 + 24 + 10);
  EXPECT_EQ(record.VersionCode, 31);
  EXPECT_EQ(record.SdkVersion, 10);
  EXPECT_EQ(record.QpkVersion, 1) << "missing: format version 1";
  EXPECT_EQ(Text(qz::FixedText(record.AppName)), "游戏" + std::string(28, 'x'));
  EXPECT_EQ(Text(qz::FixedText(record.PackageName)), "com.example.game");
  EXPECT_EQ(Text(qz::FixedText(record.VersionName)), "2.0");
  EXPECT_EQ(Text(qz::FixedText(record.IconName)), "icon.png");

  // The object lives on while references remain, and Load reads another package into it.
  EXPECT_EQ(info->AddRef(), 2);
  EXPECT_EQ(info->Release(), 1);
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_NE(info->QueryInterface(nullptr, &other), 0);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(info->Load(u"/nonexistent.qpk"), 0);
  EXPECT_EQ(info->Release(), 0);
}

TEST(QpkPackage, RefusesWhatIsNotAPackage) {
  Exports lib;
  TempDir dir;
  fs::path apk = dir / "plain.apk";
  qztest::MakeZip(apk, {{"AndroidManifest.xml", "m"}, {"resources.arsc", "r"}});
  fs::path text = dir / "text.qpk";
  qztest::WriteFile(text, "[Info]\nAppName=x\n");
  fs::path bare = dir / "bare.qpk";
  qztest::MakeZip(bare, {{"Config.ini", ""}});

  for (const fs::path& p : {apk, text, dir / "missing.qpk"}) {
    SCOPED_TRACE(p.filename().string());
    IQpkInfo* info = reinterpret_cast<IQpkInfo*>(0x1);
    EXPECT_EQ(lib.ParseQpkInfo(&info, W(p).c_str()), 0);
    EXPECT_EQ(info, nullptr);
  }
  EXPECT_EQ(lib.ParseQpkInfo(nullptr, W(bare).c_str()), 0);

  // An empty Config.ini still loads: everything takes its default.
  IQpkInfo* info = nullptr;
  ASSERT_EQ(lib.ParseQpkInfo(&info, W(bare).c_str()), -1);
  TPackageInfo record;
  info->GetInfo(&record);
  EXPECT_EQ(record.QpkVersion, 1);
  EXPECT_EQ(record.VersionCode, 0);
  EXPECT_EQ(record.FileSize, 0);
  info->Release();
}

// The install job walks the commands with First and Next.
TEST(QpkPackageObject, CommandCursor) {
  TempDir dir;
  qztest::MakeZip(dir / "two.qpk", {{"Config.ini", "[Command]\r\ninst=a.apk\r\npush=data|/sdcard/x/\r\n"}});
  qztest::MakeZip(dir / "one.qpk", {{"Config.ini", "[Command]\r\nuninst=com.old\r\n"}});
  HeldPackage info;
  ASSERT_TRUE(info->LoadFile((dir / "two.qpk").string()));
  EXPECT_EQ(info->First(), "inst=a.apk");
  EXPECT_EQ(info->Next(), "push=data|/sdcard/x/");
  EXPECT_EQ(info->Next(), "") << "the end";
  EXPECT_EQ(info->Next(), "") << "stays at the end";
  EXPECT_EQ(info->First(), "inst=a.apk") << "First rewinds";
  // Another package read into the same object starts from its first command.
  ASSERT_TRUE(info->LoadFile((dir / "one.qpk").string()));
  EXPECT_EQ(info->Next(), "uninst=com.old");
  EXPECT_EQ(info->Next(), "");
}

TEST(QpkPackageObject, ConfigIniOfAtMostOneMebibyte) {
  TempDir dir;
  const std::string head = "[Info]\nVersionCode=7\n;";
  for (auto [size, loads] : {std::pair<size_t, bool>{1 << 20, true}, {(1 << 20) + 1, false}}) {
    SCOPED_TRACE(size);
    const fs::path qpk = dir / ("config" + std::to_string(size) + ".qpk");
    qztest::MakeZip(qpk, {{"Config.ini", head + std::string(size - head.size(), 'x')}});
    HeldPackage info;
    EXPECT_EQ(info->LoadFile(qpk.string()), loads);
    if (loads) {
      EXPECT_EQ(info->PackageInfo().VersionCode, 7);
    }
  }
}
