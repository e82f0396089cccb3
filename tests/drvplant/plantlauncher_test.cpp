// PlantLauncher as a program, with the real DrvPlantX64 beside it: the hardware id it takes from the device
// text, the INF it finds in the unpacked folder, the way it gains administrator rights (directly as root,
// else through the elevation program: pkexec, a script of the test's here) and its exit code. A phone
// (18d1:4ee7) is attached through umockdev for each case; DrvPlantX64 runs in the testbed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DrvPlantTestSupport.h"
#include "TestFiles.h"
#include "UdevBed.h"
#include "uDriverExitCode.h"
#include "uPrivateDir.h"

namespace fs = std::filesystem;
using drvplanttest::FolderEntries;
using drvplanttest::ShellQuoted;

namespace {

constexpr char kDeviceText[] = "USB\\VID_18D1&PID_4EE7\\HT4CTJT00123";
constexpr char kHardwareId[] = "USB\\VID_18D1&PID_4EE7";
constexpr char kRuleName[] = "51-qz6183-18d1-4ee7.rules";
const std::string kInf = "[Version]\nSignature=\"$Windows NT$\"\n";

enum class TRights {
  AsRoot,          // started as root (when the test runs as root), no elevation asked for
  Elevated,        // QZ_ELEVATE_ALWAYS: through QZ_ELEVATE, as without root
  PkexecFromPath,  // through "pkexec" found in PATH
};

enum class TElevate { Runs, Dismissed, Refused, Missing };

struct TFile {
  std::string Name;  // below the package folder; ending in "/": a folder
  std::string Link;  // not empty: a symbolic link to this file below the work folder, made for real
};

struct TCase {
  const char* Name;
  TRights Rights;
  TElevate Elevate;
  std::vector<TFile> Package;
  int Code;
  bool ElevateRuns;  // the elevation program was started
  std::string Inf;   // the INF found, below the package folder
  std::vector<std::string> Arguments = {kDeviceText, "{pkg}"};
  bool RulesFolder = true;
  bool LauncherAlone = false;  // a copy of PlantLauncher without DrvPlantX64 beside it
};

void PrintTo(const TCase& Case, std::ostream* Out) { *Out << Case.Name; }

const std::vector<TFile> kPackage = {{"android_winusb.inf", ""}, {"amd64/WdfCoInstaller01009.dll", ""}};

const TCase kCases[] = {
    {"as root DrvPlantX64 runs directly", TRights::AsRoot, TElevate::Dismissed, kPackage, 0, false,
     "android_winusb.inf"},
    {"through the elevation program", TRights::Elevated, TElevate::Runs, kPackage, 0, true, "android_winusb.inf"},
    {"pkexec from PATH", TRights::PkexecFromPath, TElevate::Runs, kPackage, 0, true, "android_winusb.inf"},
    {"small letters and an INF deep in capitals",
     TRights::Elevated,
     TElevate::Runs,
     // Breadth first, names in byte order; a folder or a link named like an INF is none.
     {{"0.inf", "elsewhere.inf"},
      {"a.inf/", ""},
      {"readme.txt", ""},
      {"drivers/x86/android.inf", ""},
      {"drivers/amd64/ANDROID.INF", ""}},
     0,
     true,
     "drivers/amd64/ANDROID.INF",
     {"usb\\vid_18d1&pid_4ee7\\ht4ctjt00123", "{pkg}"}},
    {"the prompt dismissed", TRights::Elevated, TElevate::Dismissed, kPackage, 126, true, "android_winusb.inf"},
    {"not authorised", TRights::Elevated, TElevate::Refused, kPackage, 127, true, "android_winusb.inf"},
    {"no elevation program", TRights::Elevated, TElevate::Missing, kPackage, 127, false, ""},
    {"no pkexec in PATH", TRights::PkexecFromPath, TElevate::Missing, kPackage, 127, false, ""},
    // DrvPlantX64's own code: DP_ERROR_PATH_NOT_FOUND.
    {"DrvPlantX64 fails", TRights::Elevated, TElevate::Runs, kPackage, 3, true, "android_winusb.inf",
     {kDeviceText, "{pkg}"}, false},
    {"DrvPlantX64 not beside it", TRights::Elevated, TElevate::Runs, kPackage, 127, false, "",
     {kDeviceText, "{pkg}"}, true, true},
    {"no INF in the package", TRights::Elevated, TElevate::Runs,
     {{"amd64/WdfCoInstaller01009.dll", ""}, {"android_winusb.inf.txt", ""}}, 2, false, ""},
    {"no package folder", TRights::Elevated, TElevate::Runs, kPackage, 3, false, "",
     {kDeviceText, "{pkg}/missing"}},
    {"a device text without ids", TRights::Elevated, TElevate::Runs, kPackage, 87, false, "",
     {"USB\\VID_18D1&PID_4EE\\HT4CTJT00123", "{pkg}"}},
    {"ids followed by more than an instance", TRights::Elevated, TElevate::Runs, kPackage, 87, false, "",
     {"USB\\VID_18D1&PID_4EE7&MI_01\\HT4CTJT00123", "{pkg}"}},
    {"one argument", TRights::Elevated, TElevate::Runs, kPackage, 160, false, "", {kDeviceText}},
};

// The elevation program: records its arguments, one a line, then runs them in the testbed or refuses
// with pkexec's code.
void WriteElevate(const fs::path& Path, TElevate Mode, const fs::path& Record) {
  const std::string Recording = "printf '%s\\n' \"$@\" > " + ShellQuoted(Record.string()) + "\n";
  switch (Mode) {
    case TElevate::Runs:
      drvplanttest::WriteScript(Path, Recording + "LD_PRELOAD=" + ShellQuoted(drvplanttest::TestbedPreload()) +
                                          " exec \"$@\"\n");
      break;
    case TElevate::Dismissed:
      drvplanttest::WriteScript(Path, Recording + "exit 126\n");
      break;
    case TElevate::Refused:
      drvplanttest::WriteScript(Path, Recording + "exit 127\n");
      break;
    case TElevate::Missing:
      break;
  }
}

// The line a run asking for the password from where DrvPlant is not installed as a root-owned helper
// starts with.
std::string GenericPrompt(const std::string& DrvPlant) {
  return "PlantLauncher: the password prompt is polkit's generic one because " + DrvPlant +
         " is not installed as a root-owned helper (";
}

// The line of a run that refuses to ask for the password for DrvPlant, up to the offender.
std::string NotInstalled(const std::string& DrvPlant) {
  return "PlantLauncher: no administrator's password is asked for " + DrvPlant +
         ": it is not installed as a root-owned helper (";
}

class PlantLauncherProgram : public testing::TestWithParam<TCase> {};

TEST_P(PlantLauncherProgram, FindsTheInfElevatesAndEndsWithDrvPlantsCode) {
  const TCase& Case = GetParam();
  const bool Root = geteuid() == 0;
  if (Case.Rights == TRights::AsRoot && !Root) GTEST_SKIP() << "runs as root only";

  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  qztest::TempDir Work;
  const fs::path Package = fs::canonical(Work.Path()) / "drv";
  fs::create_directory(Package);
  qztest::WriteFile(Work / "elsewhere.inf", kInf);
  for (const TFile& File : Case.Package) {
    const fs::path Path = Package / File.Name;
    fs::create_directories(Path.parent_path());
    if (File.Name.back() == '/')
      fs::create_directory(Path);
    else if (!File.Link.empty())
      fs::create_symlink(Work / File.Link, Path);
    else
      qztest::WriteFile(Path, kInf);
  }
  const fs::path Rules = Work / "rules.d";
  if (Case.RulesFolder) fs::create_directory(Rules);

  fs::path Launcher = fs::path(QZ_OUTPUT_DIR) / "PlantLauncher";
  if (Case.LauncherAlone) {
    fs::create_directory(Work / "alone");
    fs::copy_file(Launcher, Work / "alone" / "PlantLauncher");
    Launcher = Work / "alone" / "PlantLauncher";
  }
  std::vector<std::string> Argv{Launcher.string()};
  for (const std::string& Argument : Case.Arguments) {
    std::string Value = Argument;
    if (const size_t At = Value.find("{pkg}"); At != std::string::npos) Value.replace(At, 5, Package.string());
    Argv.push_back(Value);
  }

  const fs::path Record = Work / "elevate.record";
  fakeadb::ChildOptions Options;
  Options.mergeStderr = true;
  Options.environment = {"QZ_UDEV_RULES_DIR=" + Rules.string(), "QZ_UDEVADM=/bin/true"};
  switch (Case.Rights) {
    case TRights::AsRoot:
      // As root nothing is asked: the elevation program given would refuse if it were run.
      WriteElevate(Work / "elevate", Case.Elevate, Record);
      Options.environment.push_back("QZ_ELEVATE=" + (Work / "elevate").string());
      Options.environment.push_back("QZ_ELEVATE_ALWAYS=");
      // DrvPlantX64 inherits the preload from PlantLauncher.
      Options.environment.push_back("LD_PRELOAD=" + drvplanttest::TestbedPreload());
      break;
    case TRights::Elevated:
      WriteElevate(Work / "elevate", Case.Elevate, Record);
      Options.environment.push_back("QZ_ELEVATE=" + (Work / "elevate").string());
      Options.environment.push_back("QZ_ELEVATE_ALWAYS=1");
      Options.environment.push_back("LD_PRELOAD=");
      break;
    case TRights::PkexecFromPath:
      fs::create_directory(Work / "bin");
      WriteElevate(Work / "bin" / "pkexec", Case.Elevate, Record);
      Options.environment.push_back("QZ_ELEVATE=");
      Options.environment.push_back("QZ_ELEVATE_ALWAYS=1");
      // Nothing but the test's pkexec: a real one must never run here.
      Options.environment.push_back("PATH=" + (Work / "bin").string());
      Options.environment.push_back("LD_PRELOAD=");
      break;
  }

  const fakeadb::ChildResult Result = fakeadb::RunChild(Argv, Options);
  ASSERT_TRUE(Result.finished);
  // A build folder that others than root can change (the test not run as root) is never elevated: a run
  // that would ask ends with the helper not installed, having started nothing.
  const std::string DrvPlant = fs::canonical(fs::path(QZ_OUTPUT_DIR) / "DrvPlantX64").string();
  const bool Asks = Case.Rights != TRights::AsRoot && (Case.ElevateRuns || Case.Elevate == TElevate::Missing);
  if (Asks && !qz::IsRootOwnedFile(DrvPlant)) {
    EXPECT_EQ(Result.exitCode, DH_EXIT_HELPER_NOT_INSTALLED) << Result.output;
    EXPECT_EQ(Result.output.rfind(NotInstalled(DrvPlant), 0), 0u) << Result.output;
    EXPECT_FALSE(fs::exists(Record));
    if (Case.RulesFolder) {
      EXPECT_TRUE(FolderEntries(Rules).empty());
    }
    return;
  }
  EXPECT_EQ(Result.exitCode, Case.Code) << Result.output;
  // From a root-owned build folder the password prompt is polkit's generic one: a run that gets as far as
  // asking says so first, in one line. Besides, a failure says why; a success says nothing.
  std::string Told = Result.output;
  if (Asks) {
    ASSERT_EQ(Told.rfind(GenericPrompt(DrvPlant), 0), 0u) << Told;
    Told.erase(0, Told.find('\n') + 1);
  }
  EXPECT_EQ(Told.find("polkit's generic one"), std::string::npos) << Result.output;
  EXPECT_EQ(Told.empty(), Case.Code == 0) << Result.output;

  // The elevation program is asked to run DrvPlantX64 beside PlantLauncher with the hardware id and the
  // INF's full path.
  if (Case.ElevateRuns) {
    EXPECT_EQ(qztest::SplitLines(qztest::ReadFile(Record)),
              (std::vector<std::string>{DrvPlant, kHardwareId, (Package / Case.Inf).string()}));
  } else {
    EXPECT_FALSE(fs::exists(Record));
  }
  if (Case.Code == 0) {
    ASSERT_EQ(FolderEntries(Rules), std::vector<std::string>{kRuleName});
    const std::string Rule = qztest::ReadFile(Rules / kRuleName);
    for (const char* Part : {"ATTR{idVendor}==\"18d1\"", "ATTR{idProduct}==\"4ee7\"", "MODE=\"0660\"",
                             "GROUP=\"plugdev\"", "TAG+=\"uaccess\""})
      EXPECT_NE(Rule.find(Part), std::string::npos) << Part << " in " << Rule;
  } else if (Case.RulesFolder) {
    EXPECT_TRUE(FolderEntries(Rules).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PlantLauncherProgram, testing::ValuesIn(kCases), [](const auto& Info) {
  std::string Name;
  for (const char c : std::string(Info.param.Name)) Name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return Name;
});

// Installed as a root-owned helper with the suite's action, as the package lays it out but under a prefix
// other than /usr: the run is the same, and the one line says that polkit does not read the action there.
// The action file is the one the install writes (the template with the program's path filled in).
TEST(PlantLauncherInstalled, UnderAnotherPrefixTheActionIsNotReadAndTheRunIsTheSame) {
  if (geteuid() != 0) GTEST_SKIP() << "root-owned files can be made by root only";
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  qztest::TempDir Work;
  const fs::path Root = fs::canonical(Work.Path());
  const fs::path Programs = Root / "p/lib/qz6183";
  const fs::path Policy = Root / "p/share/polkit-1/actions/net.qz6183.drvplant.policy";
  fs::create_directories(Programs);
  for (const char* Name : {"PlantLauncher", "DrvPlantX64"}) {
    fs::copy_file(fs::path(QZ_OUTPUT_DIR) / Name, Programs / Name);
    fs::permissions(Programs / Name, fs::perms(0755));
  }
  std::string Action = qztest::ReadFile(QZ_DRVPLANT_POLICY_TEMPLATE);
  const size_t At = Action.find("@QZ_DRVPLANT_PATH@");
  ASSERT_NE(At, std::string::npos) << Action;
  Action.replace(At, 18, (Programs / "DrvPlantX64").string());
  qztest::WriteFile(Policy, Action);
  fs::permissions(Policy, fs::perms(0644));
  const fs::path Package = Root / "drv";
  qztest::WriteFile(Package / "android_winusb.inf", kInf);
  fs::create_directory(Root / "rules.d");

  const fs::path Record = Root / "elevate.record";
  WriteElevate(Root / "elevate", TElevate::Runs, Record);
  fakeadb::ChildOptions Options;
  Options.mergeStderr = true;
  Options.environment = {"QZ_UDEV_RULES_DIR=" + (Root / "rules.d").string(), "QZ_UDEVADM=/bin/true",
                         "QZ_ELEVATE=" + (Root / "elevate").string(), "QZ_ELEVATE_ALWAYS=1", "LD_PRELOAD="};
  const fakeadb::ChildResult Result =
      fakeadb::RunChild({(Programs / "PlantLauncher").string(), kDeviceText, Package.string()}, Options);
  ASSERT_TRUE(Result.finished);
  EXPECT_EQ(Result.exitCode, 0) << Result.output;
  EXPECT_EQ(Result.output, "PlantLauncher: the password prompt is polkit's generic one because polkit reads "
                           "actions only from /usr/share/polkit-1/actions, not " +
                               Policy.string() + " (installed under a prefix other than /usr)\n");
  EXPECT_EQ(qztest::SplitLines(qztest::ReadFile(Record)),
            (std::vector<std::string>{(Programs / "DrvPlantX64").string(), kHardwareId,
                                      (Package / "android_winusb.inf").string()}));
  EXPECT_EQ(FolderEntries(Root / "rules.d"), std::vector<std::string>{kRuleName});
}

// A copy of PlantLauncher and DrvPlantX64 that a user can rewrite (a copy in a home: the helper or its
// folder not root's when the test runs as root, the test's own otherwise): neither the elevation program
// nor pkexec is started, whatever the environment asks, and the run ends with the helper not installed.
TEST(PlantLauncherCopy, AHelperTheUserCanRewriteIsNeverElevated) {
  const struct {
    const char* Name;
    TRights Rights;
    bool FolderNotRoots;  // as root: the copy's folder, not DrvPlantX64 itself, belongs to another user
  } Cases[] = {
      {"through the elevation program, the helper another's", TRights::Elevated, false},
      {"pkexec from PATH, the folder another's", TRights::PkexecFromPath, true},
  };
  constexpr uid_t kOther = 65534;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
    qztest::TempDir Work;
    const fs::path Root = fs::canonical(Work.Path());
    const fs::path Copy = Root / "copy";
    fs::create_directory(Copy);
    for (const char* Name : {"PlantLauncher", "DrvPlantX64"}) {
      fs::copy_file(fs::path(QZ_OUTPUT_DIR) / Name, Copy / Name);
      fs::permissions(Copy / Name, fs::perms(0755));
    }
    if (geteuid() == 0) {
      const fs::path Other = Case.FolderNotRoots ? Copy : Copy / "DrvPlantX64";
      ASSERT_EQ(::chown(Other.c_str(), kOther, kOther), 0);
    }
    ASSERT_FALSE(qz::IsRootOwnedFile((Copy / "DrvPlantX64").string()));
    qztest::WriteFile(Root / "drv" / "android_winusb.inf", kInf);
    fs::create_directory(Root / "rules.d");
    fs::create_directory(Root / "bin");
    const fs::path Record = Root / "elevate.record";
    WriteElevate(Root / "bin" / "pkexec", TElevate::Runs, Record);

    fakeadb::ChildOptions Options;
    Options.mergeStderr = true;
    Options.environment = {"QZ_UDEV_RULES_DIR=" + (Root / "rules.d").string(), "QZ_UDEVADM=/bin/true",
                           "QZ_ELEVATE_ALWAYS=1", "LD_PRELOAD="};
    if (Case.Rights == TRights::Elevated) {
      Options.environment.push_back("QZ_ELEVATE=" + (Root / "bin" / "pkexec").string());
    } else {
      Options.environment.push_back("QZ_ELEVATE=");
      Options.environment.push_back("PATH=" + (Root / "bin").string());
    }
    const fakeadb::ChildResult Result =
        fakeadb::RunChild({(Copy / "PlantLauncher").string(), kDeviceText, (Root / "drv").string()}, Options);
    ASSERT_TRUE(Result.finished);
    EXPECT_EQ(Result.exitCode, DH_EXIT_HELPER_NOT_INSTALLED) << Result.output;
    const std::string Offender = (Case.FolderNotRoots && geteuid() == 0 ? Copy : Copy / "DrvPlantX64").string();
    EXPECT_EQ(Result.output, NotInstalled((Copy / "DrvPlantX64").string()) + Offender +
                                 " is a link, not root's, or writable by others); install the package\n");
    EXPECT_FALSE(fs::exists(Record));
    EXPECT_TRUE(FolderEntries(Root / "rules.d").empty());
  }
}

}  // namespace
