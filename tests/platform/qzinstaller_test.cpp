// The built QzInstaller stand-in, started as the phone manager starts it, against the fake adb server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FakeAdbServer.h"
#include "TestFiles.h"
#include "TextUtils.h"

namespace fs = std::filesystem;

namespace {

const char kProgram[] = QZ_OUTPUT_DIR "/QzInstaller";
const std::string kSerial = "PHONE1";
const std::string kOther = "PHONE2";

struct TRun {
  bool Finished = false;
  int ExitCode = -1;
  std::string Output;
};

class QzInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Adb = std::make_unique<fakeadb::FakeAdbServer>();
    Adb->AddDevice(kSerial, "Phone");
  }

  // Runs the program with the given arguments; Output is standard output, or both streams with MergeStderr.
  TRun Run(const std::vector<std::string>& Arguments, bool MergeStderr = false) const {
    std::vector<std::string> Argv{kProgram};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
    fakeadb::ChildOptions Options;
    Options.timeout = std::chrono::seconds(60);
    Options.mergeStderr = MergeStderr;
    // No real adb server may start in place of the fake, and no preload of the test run reaches the child.
    Options.environment = {"ANDROID_ADB_SERVER_PORT=" + std::to_string(Adb->Port()), "ADB=/bin/false",
                           "LD_PRELOAD="};
    const fakeadb::ChildResult Child = fakeadb::RunChild(Argv, Options);
    return {Child.finished, Child.exitCode, Child.output};
  }

  // The package manager commands a device received, as "pm install ..." texts.
  std::vector<std::string> PmInstalls(const std::string& Serial) const {
    std::vector<std::string> Commands;
    for (const auto& Words : Adb->ShellLog(Serial)) {
      if (Words.size() < 2 || Words[0] != "pm" || Words[1] != "install") continue;
      std::string Text;
      for (const std::string& Word : Words) Text += (Text.empty() ? "" : " ") + Word;
      Commands.push_back(Text);
    }
    return Commands;
  }

  std::unique_ptr<fakeadb::FakeAdbServer> Adb;
  qztest::TempDir Dir;
};

TEST_F(QzInstallerTest, AnApkInstallsOnTheNamedPhone) {
  // Two phones, so only the selected serial can pick the right one; a Chinese name with a blank, as
  // downloads have. Lower-case switches, as the phone manager may write them.
  Adb->AddDevice(kOther, "Other");
  const fs::path Apk = Dir / "下载 应用.apk";
  qztest::MakeApk(Apk);

  const TRun Installed = Run({"/f", Apk.string(), "/i", kSerial, "/l", "0"});
  ASSERT_TRUE(Installed.Finished);
  EXPECT_EQ(Installed.ExitCode, 0);
  EXPECT_EQ(Installed.Output, "安装成功\n");
  EXPECT_EQ(Adb->Packages(kSerial), std::set<std::string>{"com.example.demo"});
  EXPECT_TRUE(Adb->Packages(kOther).empty());
  for (const std::string& Command : PmInstalls(kSerial)) EXPECT_EQ(Command.find(" -s "), std::string::npos);
}

TEST_F(QzInstallerTest, StorageCardSwitchReachesThePackageManager) {
  const fs::path Apk = Dir / "card.apk";
  qztest::MakeApk(Apk);

  const TRun Installed = Run({"/I", kSerial, "/L", "1", "/F", Apk.string()});
  ASSERT_TRUE(Installed.Finished);
  EXPECT_EQ(Installed.ExitCode, 0);
  EXPECT_EQ(Installed.Output, "安装成功\n");
  const std::vector<std::string> Commands = PmInstalls(kSerial);
  ASSERT_FALSE(Commands.empty());
  EXPECT_NE(Commands.front().find(" -s "), std::string::npos) << Commands.front();
}

TEST_F(QzInstallerTest, ARefusedInstallPrintsTheLibrarysCode) {
  const fs::path Apk = Dir / "refused.apk";
  qztest::MakeApk(Apk);
  // Every attempt the library makes is refused.
  Adb->ScriptShell(kSerial, {"pm", "install"}, "\tpkg: x\nFailure [INSTALL_FAILED_INTERNAL_ERROR]\n", 5);

  const TRun Refused = Run({"/F", Apk.string(), "/I", kSerial, "/L", "0"});
  ASSERT_TRUE(Refused.Finished);
  EXPECT_EQ(Refused.ExitCode, 1);
  // The code is the library's own; whatever it is, it is not the success code.
  EXPECT_TRUE(std::regex_match(Refused.Output, std::regex("安装失败\\(-?[1-9][0-9]*\\)\n"))) << Refused.Output;
  EXPECT_TRUE(Adb->Packages(kSerial).empty());
}

TEST_F(QzInstallerTest, AnEmptySerialInstallsOnTheOnlyPhone) {
  const fs::path Apk = Dir / "any.apk";
  qztest::MakeApk(Apk);

  const TRun Installed = Run({"/F", Apk.string(), "/I", "", "/L", "0"});
  ASSERT_TRUE(Installed.Finished);
  EXPECT_EQ(Installed.ExitCode, 0);
  EXPECT_EQ(Installed.Output, "安装成功\n");
  EXPECT_EQ(Adb->Packages(kSerial), std::set<std::string>{"com.example.demo"});

  // With a second phone "any device" is no longer one: the library's more-than-one code comes out.
  Adb->AddDevice(kOther, "Other");
  const fs::path Second = Dir / "second.apk";
  qztest::MakeApk(Second, {.packageName = "com.example.second"});
  const TRun Ambiguous = Run({"/F", Second.string(), "/I", "", "/L", "0"});
  ASSERT_TRUE(Ambiguous.Finished);
  EXPECT_EQ(Ambiguous.ExitCode, 1);
  EXPECT_EQ(Ambiguous.Output, "安装失败(7)\n");
}

TEST_F(QzInstallerTest, AQpkInstallsOnTheNamedPhone) {
  Adb->AddDevice(kOther, "Other");
  const fs::path Inner = Dir / "inner.apk";
  qztest::MakeApk(Inner, {.packageName = "com.example.inner"});
  const fs::path Qpk = Dir / "bundle.qpk";
  qztest::MakeZip(Qpk, {{"Config.ini", qz::Utf8ToGbk("[Info]\r\nAppName=合集\r\nPackageName=com.example.bundle\r\n"
                                                      "[Command]\r\ninst=apps/inner.apk\r\n")},
                        {"icon.png", qztest::TinyPng()},
                        {"apps/inner.apk", qztest::ReadFile(Inner)}});

  const TRun Installed = Run({"/F", Qpk.string(), "/I", kOther, "/L", "0"});
  ASSERT_TRUE(Installed.Finished);
  EXPECT_EQ(Installed.ExitCode, 0);
  EXPECT_EQ(Installed.Output, "安装成功\n");
  EXPECT_EQ(Adb->Packages(kOther), std::set<std::string>{"com.example.inner"});
  EXPECT_TRUE(Adb->Packages(kSerial).empty());
}

TEST_F(QzInstallerTest, BadCommandLinesEndWithAOneLineReasonAndTouchNoPhone) {
  const fs::path Apk = Dir / "good.apk";
  qztest::MakeApk(Apk);
  const std::string Good = Apk.string();
  const fs::path Text = Dir / "notes.txt";
  qztest::WriteFile(Text, "not a package");
  const fs::path Zip = Dir / "plain.zip";
  qztest::MakeZip(Zip, {{"readme.txt", "just a zip"}});
  const fs::path Folder = Dir / "folder.apk";
  fs::create_directory(Folder);

  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode;
  } kCases[] = {
      {"nothing", {}, 2},
      {"missing /F", {"/I", kSerial, "/L", "0"}, 2},
      {"missing /I", {"/F", Good, "/L", "0"}, 2},
      {"missing /L", {"/F", Good, "/I", kSerial}, 2},
      {"switch without a value", {"/I", kSerial, "/L", "0", "/F"}, 2},
      {"unknown switch", {"/F", Good, "/I", kSerial, "/L", "0", "/X", "1"}, 2},
      {"switch given twice", {"/F", Good, "/I", kSerial, "/L", "0", "/L", "1"}, 2},
      {"/L 7", {"/F", Good, "/I", kSerial, "/L", "7"}, 2},
      {"/L empty", {"/F", Good, "/I", kSerial, "/L", ""}, 2},
      {"missing file", {"/F", (Dir / "gone.apk").string(), "/I", kSerial, "/L", "0"}, 2},
      {"empty file path", {"/F", "", "/I", kSerial, "/L", "0"}, 2},
      {"a folder", {"/F", Folder.string(), "/I", kSerial, "/L", "0"}, 2},
      {"file name not UTF-8", {"/F", (Dir / "bad\xff.apk").string(), "/I", kSerial, "/L", "0"}, 2},
      {"text file", {"/F", Text.string(), "/I", kSerial, "/L", "0"}, 3},
      {"zip that is neither kind", {"/F", Zip.string(), "/I", kSerial, "/L", "0"}, 3},
  };
  // The non-UTF-8 name exists, so only the text check can refuse it.
  qztest::WriteFile(Dir / "bad\xff.apk", qztest::ReadFile(Apk));
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    const TRun Bad = Run(Case.Arguments, true);
    ASSERT_TRUE(Bad.Finished);
    EXPECT_EQ(Bad.ExitCode, Case.ExitCode);
    // Only the reason: one line, no result line.
    EXPECT_EQ(std::count(Bad.Output.begin(), Bad.Output.end(), '\n'), 1) << Bad.Output;
    EXPECT_EQ(Bad.Output.rfind("QzInstaller: ", 0), 0u) << Bad.Output;
    EXPECT_EQ(Bad.Output.find("安装"), std::string::npos) << Bad.Output;
  }
  EXPECT_TRUE(Adb->ShellLog(kSerial).empty());
  EXPECT_TRUE(Adb->Packages(kSerial).empty());
}

}  // namespace
