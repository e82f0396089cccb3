// Installing apks and qpks on a fake device through the real adb layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "FakeAdbServer.h"
#include "QzZipForge.h"
#include "TestFiles.h"
#include "TextUtils.h"
#include "uApkHandler.h"
#include "uQpkHandler.h"

namespace fs = std::filesystem;
using namespace packsmith;
using qztest::TempDir;

namespace {

const std::string kSerial = "SER1AL";

// Random remote and temporary names become <R> so logs compare as text.
std::string Generic(const std::string& text) {
  static const std::regex random("[0-9A-Z]{10}\\.apk");
  return std::regex_replace(text, random, "<R>");
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<fakeadb::FakeAdbServer>();
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(server_->Port()).c_str(), 1);
    server_->AddDevice(kSerial, "Phone");
  }
  void TearDown() override { server_.reset(); }

  std::vector<std::string> Shell() const {
    std::vector<std::string> out;
    for (const auto& argv : server_->ShellLog(kSerial)) out.push_back(Generic(Join(argv)));
    return out;
  }
  std::vector<std::string> Sends() const {
    std::vector<std::string> out;
    for (const std::string& s : server_->SyncLog(kSerial))
      if (s.rfind("SEND ", 0) == 0) out.push_back(Generic(s));
    return out;
  }
  std::vector<std::string> FolderContents(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<fakeadb::FakeAdbServer> server_;
  TempDir dir_;
};

struct ApkInstallCase {
  const char* name;
  std::string folder;  // below the temp folder
  std::string file;
  bool toSdCard;
  std::function<void(fakeadb::FakeAdbServer&)> arrange;
  TInstallApkResult result;
  std::vector<std::string> sends;
  std::vector<std::string> shell;
};

const std::function<void(fakeadb::FakeAdbServer&)> kNothing = [](fakeadb::FakeAdbServer&) {};
auto PmFails(int times) {
  return [times](fakeadb::FakeAdbServer& s) {
    s.ScriptShell(kSerial, {"pm", "install"}, "\tpkg: x\nFailure [INSTALL_FAILED_INTERNAL_ERROR]\n", times);
  };
}

class ApkInstall : public DeviceTest, public ::testing::WithParamInterface<ApkInstallCase> {};

TEST_P(ApkInstall, OutcomesAndTheCallsTheDeviceSaw) {
  const ApkInstallCase& c = GetParam();
  fs::path folder = dir_.Path() / c.folder;
  fs::create_directories(folder);
  fs::path apk = folder / c.file;
  qztest::MakeApk(apk);
  const std::string bytes = qztest::ReadFile(apk);
  c.arrange(*server_);

  EXPECT_EQ(InstallApkFile(apk.string(), c.toSdCard), c.result);
  EXPECT_EQ(Sends(), c.sends);
  EXPECT_EQ(Shell(), c.shell);
  // The user's file is where it was, under its own name, and nothing else was left beside it.
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{c.file});
  EXPECT_EQ(qztest::ReadFile(apk), bytes);
  if (c.result == iarInstalled) EXPECT_EQ(server_->Packages(kSerial).count("com.example.demo"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApkInstall,
    ::testing::Values(
        ApkInstallCase{"pushed_then_package_manager", "a", "demo.apk", false, kNothing, 0,
                       {"SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}},
        ApkInstallCase{"to_storage_card", "a", "demo.apk", true, kNothing, 0, {"SEND /sdcard/<R>"},
                       {"pm install -r -s /sdcard/<R>", "rm -f /sdcard/<R>"}},
        ApkInstallCase{"push_fails_then_direct",
                       "a",
                       "demo.apk",
                       false,
                       [](fakeadb::FakeAdbServer& s) { s.FailNextSync(kSerial, "disk full"); },
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"package_manager_fails_then_direct",
                       "a",
                       "demo.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"both_fail_direct_code_counts",
                       "a",
                       "demo.apk",
                       true,
                       PmFails(2),
                       1,
                       {"SEND /sdcard/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -s /sdcard/<R>", "rm -f /sdcard/<R>",
                        "pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"missing_card_lost_in_direct_install",
                       "a",
                       "demo.apk",
                       true,
                       [](fakeadb::FakeAdbServer& s) { s.SetStorageCard(kSerial, false); },
                       0,
                       {"SEND /sdcard/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"chinese_file_name_direct_under_plain_name",
                       "a",
                       "中文应用.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}},
        ApkInstallCase{"chinese_folder_keeps_plain_file_name",
                       "文件夹 b",
                       "demo.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"double_quote_in_name_direct_under_plain_name",
                       "a",
                       "say \"hi\".apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, ApkInstallEdgeCases) {
  // A file that is not there fails the first attempt and is not tried again.
  EXPECT_EQ(InstallApkFile((dir_.Path() / "gone.apk").string(), false), iarError);
  EXPECT_TRUE(Shell().empty());

  // Two devices and none selected: the adb layer's 8 reaches the host as 7.
  server_->AddDevice("SECOND", "Other");
  fs::path apk = dir_.Path() / "demo.apk";
  qztest::MakeApk(apk);
  EXPECT_EQ(InstallApkFile(apk.string(), false), iarMoreThanOneDevice);
}

TEST_F(DeviceTest, TwoInstallsAtOnceUseTheirOwnNames) {
  fs::path a = dir_.Path() / "a.apk", b = dir_.Path() / "b.apk";
  qztest::MakeApk(a, {.packageName = "com.example.a", .versionCode = "1", .versionName = "1", .minSdk = "8",
                      .label = "A", .zhLabel = "", .icon = true});
  qztest::MakeApk(b, {.packageName = "com.example.b", .versionCode = "1", .versionName = "1", .minSdk = "8",
                      .label = "B", .zhLabel = "", .icon = true});
  TInstallApkResult ra = -2, rb = -2;
  std::thread ta([&] { ra = InstallApkFile(a.string(), false); });
  std::thread tb([&] { rb = InstallApkFile(b.string(), false); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, 0);
  EXPECT_EQ(rb, 0);
  std::set<std::string> packages = server_->Packages(kSerial);
  EXPECT_EQ(packages.count("com.example.a") + packages.count("com.example.b"), 2u);
  std::vector<std::string> sends;
  for (const std::string& s : server_->SyncLog(kSerial))
    if (s.rfind("SEND ", 0) == 0) sends.push_back(s);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_NE(sends[0], sends[1]);
}

}  // namespace
