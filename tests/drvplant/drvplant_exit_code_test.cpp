// DrvPlantX86 and DrvPlantX64 as programs: exit code, debugger line, what lands in the rules folder and
// the reload of udev's rules, for a table of command lines. A phone (18d1:4ee7) is attached through
// umockdev for each case; the programs are started into the testbed, with a udevadm of the test's.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DrvPlantTestSupport.h"
#include "TestFiles.h"
#include "UdevBed.h"
#include "uDrvPlant.h"

namespace fs = std::filesystem;
using namespace drvplant;
using drvplanttest::FolderEntries;

namespace {

constexpr char kPhoneSysPath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";

const std::string kRule =
    "# Driver installed by DrvPlant for USB\\VID_18D1&PID_4EE7\n"
    "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"18d1\", ATTR{idProduct}==\"4ee7\", MODE=\"0660\", GROUP=\"plugdev\", "
    "TAG+=\"uaccess\"\n";
constexpr char kRuleName[] = "51-qz6183-18d1-4ee7.rules";
// What the test's udevadm records of a reload: after the rule was written, before the phone was
// announced again, and nothing of the caller's environment.
const std::string kReloadRecord =
    "args: control --reload\nenv: []\nrule: " + std::string(kRuleName) + "\nnot announced\n";

enum class TRulesFolder { Fresh, Missing, IsAFile };

struct TCase {
  const char* Name;
  std::vector<std::string> Arguments;  // "{inf}" stands for a real INF file, "{dir}" for a folder
  int32_t Code;                        // DrvPlantX86's; DrvPlantX64's too, but DP_OK for missing arguments
  TRulesFolder Rules = TRulesFolder::Fresh;
};

const std::string kPhoneId = "USB\\VID_18D1&PID_4EE7";

const TCase kCases[] = {
    {"no arguments", {}, DP_TOO_FEW_ARGUMENTS},
    {"one argument", {kPhoneId}, DP_TOO_FEW_ARGUMENTS},
    {"installs for the attached phone", {kPhoneId, "{inf}"}, DP_OK},
    {"third argument ignored", {kPhoneId, "{inf}", "--force"}, DP_OK},
    {"letter case, revision and interface", {"usb\\vid_18d1&pid_4Ee7&Rev_0100&mi_01", "{inf}"}, DP_OK},
    {"no attached device matches", {"USB\\VID_1234&PID_5678", "{inf}"}, DP_ERROR_NO_SUCH_DEVINST},
    {"instance id with serial", {kPhoneId + "\\HT4CTJT00123", "{inf}"}, DP_ERROR_INVALID_PARAMETER},
    {"product id of three digits", {"USB\\VID_18D1&PID_4EE", "{inf}"}, DP_ERROR_INVALID_PARAMETER},
    {"not a hexadecimal digit", {"USB\\VID_18G1&PID_4EE7", "{inf}"}, DP_ERROR_INVALID_PARAMETER},
    {"interface before revision", {kPhoneId + "&MI_01&REV_0100", "{inf}"}, DP_ERROR_INVALID_PARAMETER},
    {"rule text smuggled in the id",
     {kPhoneId + "\", MODE=\"0666\"\nRUN+=\"/bin/sh -c id", "{inf}"},
     DP_ERROR_INVALID_PARAMETER},
    {"not a USB id", {"PCI\\VEN_8086&DEV_1234", "{inf}"}, DP_ERROR_INVALID_PARAMETER},
    {"empty id", {"", "{inf}"}, DP_ERROR_INVALID_PARAMETER},
    {"relative INF path", {kPhoneId, "android_winusb.inf"}, DP_ERROR_INVALID_PARAMETER},
    {"INF path with a line break", {kPhoneId, "/tmp/a\nb.inf"}, DP_ERROR_INVALID_PARAMETER},
    {"INF file missing", {kPhoneId, "/nonexistent/android_winusb.inf"}, DP_ERROR_FILE_NOT_FOUND},
    {"INF path names a folder", {kPhoneId, "{dir}"}, DP_ERROR_FILE_NOT_FOUND},
    {"rules folder missing", {kPhoneId, "{inf}"}, DP_ERROR_PATH_NOT_FOUND, TRulesFolder::Missing},
    {"rules folder is a file", {kPhoneId, "{inf}"}, DP_ERROR_PATH_NOT_FOUND, TRulesFolder::IsAFile},
};

std::string PhoneUevent() { return qz::test::TUdevBed::Root() + kPhoneSysPath + "/uevent"; }

fakeadb::ChildResult RunInTestbed(const std::vector<std::string>& Argv, const fs::path& Rules,
                                  const fs::path& Udevadm, bool Output) {
  fakeadb::ChildOptions Options;
  Options.mergeStderr = Output;
  Options.environment = {"QZ_UDEV_RULES_DIR=" + Rules.string(), "QZ_UDEVADM=" + Udevadm.string(),
                         "LD_PRELOAD=" + drvplanttest::TestbedPreload()};
  return fakeadb::RunChild(Argv, Options);
}

class DrvPlantPrograms : public testing::TestWithParam<TCase> {};

TEST_P(DrvPlantPrograms, ExitCodeDebuggerLineAndRule) {
  const TCase& Case = GetParam();
  for (const bool X64 : {false, true}) {
    SCOPED_TRACE(X64 ? "DrvPlantX64" : "DrvPlantX86");
    // A fresh phone per run: announcing the change rewrites the testbed's uevent file of the device.
    qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
    qztest::TempDir Work;
    const fs::path Inf = Work / "android_winusb.inf";
    qztest::WriteFile(Inf, "[Version]\nSignature=\"$Windows NT$\"\n");
    fs::path Rules = Work / "rules.d";
    if (Case.Rules == TRulesFolder::Fresh) fs::create_directory(Rules);
    if (Case.Rules == TRulesFolder::IsAFile) qztest::WriteFile(Rules, "");
    const fs::path Reloads = Work / "reloads.txt";
    drvplanttest::WriteUdevadm(Work / "udevadm", Reloads, Rules, PhoneUevent());

    std::vector<std::string> Argv{std::string(QZ_OUTPUT_DIR) + (X64 ? "/DrvPlantX64" : "/DrvPlantX86")};
    for (const std::string& Argument : Case.Arguments)
      Argv.push_back(Argument == "{inf}" ? Inf.string() : Argument == "{dir}" ? Work.Path().string() : Argument);
    const fakeadb::ChildResult Result = RunInTestbed(Argv, Rules, Work / "udevadm", true);
    ASSERT_TRUE(Result.finished);

    const int32_t Expected = X64 && Case.Code == DP_TOO_FEW_ARGUMENTS ? DP_OK : Case.Code;
    // The process exit status carries the low 8 bits of the code.
    EXPECT_EQ(Result.exitCode, Expected & 0xFF);
    EXPECT_EQ(Result.output, X64 ? std::string() : "DrvPlantX86 ExitCode = " + std::to_string(Expected) + "\n");

    // DrvPlantX64's 0 for missing arguments installs nothing.
    if (Case.Code == DP_OK) {
      EXPECT_EQ(FolderEntries(Rules), std::vector<std::string>{kRuleName});
      EXPECT_EQ(qztest::ReadFile(Rules / kRuleName), kRule);
      struct stat Info {};
      ASSERT_EQ(stat((Rules / kRuleName).c_str(), &Info), 0);
      EXPECT_EQ(Info.st_mode & 0777, 0644u);
      // udev's rules were reloaded once, then the attached phone was announced again, so udev applies
      // the rule without a replug (in the testbed the word lands in the file itself).
      EXPECT_EQ(qztest::ReadFile(Reloads), kReloadRecord);
      EXPECT_EQ(qztest::ReadFile(PhoneUevent()).rfind("change", 0), 0u);
    } else {
      if (Case.Rules == TRulesFolder::Fresh) {
        EXPECT_TRUE(FolderEntries(Rules).empty());
      }
      EXPECT_FALSE(fs::exists(Reloads));
      EXPECT_NE(qztest::ReadFile(PhoneUevent()).rfind("change", 0), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DrvPlantPrograms, testing::ValuesIn(kCases), [](const auto& Info) {
  std::string Name;
  for (const char c : std::string(Info.param.Name)) Name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return Name;
});

// A rule of the same ids is replaced whole, and a rule of other ids is left alone.
TEST(DrvPlantRules, ReplacesItsOwnRuleOnly) {
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  qztest::TempDir Work;
  const fs::path Inf = Work / "a.inf";
  qztest::WriteFile(Inf, "[Version]\n");
  const fs::path Rules = Work / "rules.d";
  fs::create_directory(Rules);
  qztest::WriteFile(Rules / kRuleName, "stale text\n");
  qztest::WriteFile(Rules / "70-other.rules", "other\n");
  const fakeadb::ChildResult Result =
      RunInTestbed({std::string(QZ_OUTPUT_DIR) + "/DrvPlantX64", kPhoneId, Inf.string()}, Rules, "/bin/true", false);
  ASSERT_TRUE(Result.finished);
  EXPECT_EQ(Result.exitCode, 0);
  EXPECT_EQ(qztest::ReadFile(Rules / kRuleName), kRule);
  EXPECT_EQ(qztest::ReadFile(Rules / "70-other.rules"), "other\n");
  EXPECT_EQ(FolderEntries(Rules).size(), 2u);
}

// A reload that cannot be done changes nothing of the result: the rule stays and the phone is announced
// again. One that hangs is cut off after its bound.
TEST(DrvPlantRules, AReloadThatFailsOrHangsLeavesTheInstall) {
  const struct {
    const char* Name;
    const char* Script;  // the udevadm's body; nullptr: there is none
  } Cases[] = {
      {"no udevadm", nullptr},
      {"udevadm fails", "echo 'Failed to send reload request' >&2\nexit 1\n"},
      {"udevadm hangs", "exec /bin/sleep 60\n"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
    qztest::TempDir Work;
    const fs::path Inf = Work / "a.inf";
    qztest::WriteFile(Inf, "[Version]\n");
    const fs::path Rules = Work / "rules.d";
    fs::create_directory(Rules);
    if (Case.Script) drvplanttest::WriteScript(Work / "udevadm", Case.Script);
    const auto Start = std::chrono::steady_clock::now();
    const fakeadb::ChildResult Result = RunInTestbed(
        {std::string(QZ_OUTPUT_DIR) + "/DrvPlantX86", kPhoneId, Inf.string()}, Rules, Work / "udevadm", true);
    const auto Took = std::chrono::steady_clock::now() - Start;
    ASSERT_TRUE(Result.finished);
    EXPECT_EQ(Result.exitCode, 0);
    // udevadm's own output does not reach the caller.
    EXPECT_EQ(Result.output, "DrvPlantX86 ExitCode = 0\n");
    EXPECT_EQ(qztest::ReadFile(Rules / kRuleName), kRule);
    EXPECT_EQ(qztest::ReadFile(PhoneUevent()).rfind("change", 0), 0u);
    EXPECT_LT(Took, kUdevadmTimeout + std::chrono::seconds(5));
  }
}

}  // namespace
