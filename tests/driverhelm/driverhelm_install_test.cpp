// The whole driver install from the wizard's window: a phone whose node the user cannot open (umockdev),
// the catalogue on a loopback HTTP server, the real PlantLauncher and DrvPlantX64, and a script of the
// test's in pkexec's place that runs DrvPlantX64 in the testbed or refuses as pkexec does. The rules
// folder is a temporary one.

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "DriverHelmTestSupport.h"
#include "FakeHttpServer.h"
#include "TestMain.h"
#include "UdevBed.h"
#include "fmMain.h"
#include "uAppData.h"
#include "uDriverExitCode.h"

namespace fs = std::filesystem;
using namespace driverhelm;
using qz::test::TPlugged;
using qz::test::TUdevBed;

namespace {

// Made before any thread (kInstallPlaces): the rules folder, the elevation program and its record.
struct TInstallPlaces {
  fs::path Base;
  fs::path Rules;
  fs::path Elevate;
  fs::path Record;
};

TInstallPlaces& Places() {
  static TInstallPlaces Value;
  return Value;
}

// The preload that puts DrvPlantX64 into the testbed (the sanitizer runtime first when this build has
// one); the wizard's own children do not get it.
std::string TestbedPreload() {
  std::string Preload;
  Dl_info Info{};
  if (void* Asan = dlsym(RTLD_DEFAULT, "__asan_init"); Asan && dladdr(Asan, &Info) && Info.dli_fname)
    Preload = std::string(Info.dli_fname) + ":";
  return Preload + "libumockdev-preload.so.0";
}

enum class TElevate { Runs, Dismissed, Refused };

// pkexec's stand-in: records its arguments, one a line, then runs them or ends as pkexec does when the
// prompt is dismissed (126) or the user is not authorised (127).
void WriteElevate(TElevate Mode) {
  const TInstallPlaces& At = Places();
  std::string Script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + At.Record.string() + "'\n";
  if (Mode == TElevate::Runs) Script += "LD_PRELOAD='" + TestbedPreload() + "' exec \"$@\"\n";
  if (Mode == TElevate::Dismissed) Script += "exit 126\n";
  if (Mode == TElevate::Refused) Script += "exit 127\n";
  qztest::WriteFile(At.Elevate, Script);
  fs::permissions(At.Elevate, fs::perms::owner_all);
}

const char* const kPages[] = {"Layout_Home", "Layout_Download", "Layout_Notconnected", "Layout_Connected",
                              "Layout_Ready"};

const std::string kRule =
    "# Driver installed by DrvPlant for USB\\VID_2717&PID_FF48\n"
    "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"2717\", ATTR{idProduct}==\"ff48\", MODE=\"0660\", GROUP=\"plugdev\", "
    "TAG+=\"uaccess\"\n";

class DriverInstall : public testing::Test {
 protected:
  void SetUp() override {
    Options.CatalogueHost = QString("127.0.0.1:%1").arg(Server.port());
    Options.PlantLauncherPath = QString::fromStdString(std::string(QZ_OUTPUT_DIR) + "/PlantLauncher");
    Options.ScanDelay = std::chrono::milliseconds(30);
    Options.PollInterval = std::chrono::milliseconds(30);
    Options.ExitSwitch = true;
  }

  QString Page() const {
    for (const char* Name : kPages)
      if (Form->findChild<QWidget*>(Name)->isVisible()) return QString::fromLatin1(Name);
    return {};
  }

  fakehttp::FakeHttpServer Server;
  TWizardOptions Options;
  int32_t ExitCode = DH_EXIT_FAILED;
  std::unique_ptr<TMainForm> Form;
};

TEST_F(DriverInstall, TheWizardEndsWithWhatTheInstallGave) {
  const std::vector<qztest::ZipEntry> WithInf = drivertest::DriverPackageEntries();
  const std::vector<qztest::ZipEntry> WithoutInf = {{"amd64/WdfCoInstaller01009.dll", "MZ"}, {"readme.txt", "r"}};
  const struct {
    const char* Name;
    std::vector<qztest::ZipEntry> Package;
    TElevate Elevate;
    bool RulesFolder;
    int32_t Code;
    bool ElevateRuns;
    const char* Why;  // PlantLauncher's line on standard error; nullptr: none but the generic prompt's
  } Cases[] = {
      {"installs the driver", WithInf, TElevate::Runs, true, 0, true, nullptr},
      {"a package without INF", WithoutInf, TElevate::Runs, true, 2, false, "PlantLauncher: no INF file in "},
      // DrvPlantX64's DP_ERROR_PATH_NOT_FOUND.
      {"DrvPlantX64 fails", WithInf, TElevate::Runs, false, 3, true, " ended with 3\n"},
      {"the password prompt dismissed", WithInf, TElevate::Dismissed, true, 126, true, " ended with 126\n"},
      {"not authorised", WithInf, TElevate::Refused, true, 127, true, " ended with 127\n"},
  };
  TPlugged Phone = TUdevBed::Plug("phone-nonode");
  const TInstallPlaces& At = Places();
  const fs::path Drivers = TRoamingPath::DriversPath().toStdString();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Drivers);
    fs::remove_all(At.Rules);
    fs::remove(At.Record);
    if (Case.RulesFolder) fs::create_directory(At.Rules);
    WriteElevate(Case.Elevate);
    {
      qztest::TempDir Folder;
      qztest::MakeZip(Folder / "drv.zip", Case.Package);
      Server.serve("/xml.asp", qztest::ReadFile(Folder / "drv.zip"));
    }
    ExitCode = DH_EXIT_FAILED;
    drivertest::TStderrCapture Stderr;
    Form = std::make_unique<TMainForm>(ExitCode, Options);
    Form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Page() == "Layout_Ready"; }, 10000));
    QTest::mouseClick(Form->findChild<QPushButton*>("BtnDownload"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 60000));
    Form.reset();

    // The wizard's exit code is the install's, and its debugger lines say so.
    EXPECT_EQ(ExitCode, Case.Code);
    const std::string Text = Stderr.Text();
    EXPECT_NE(Text.find("DriverHelm InstallComplete. Code = " + std::to_string(Case.Code) + "\n"), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("DriverHelm ExitCode = " + std::to_string(Case.Code) + "\n"), std::string::npos) << Text;
    // From the build folder, a run that asks for the password says first that polkit's prompt is the
    // generic one.
    const std::string Generic = "PlantLauncher: the password prompt is polkit's generic one because ";
    const size_t GenericAt = Text.find(Generic);
    EXPECT_EQ(GenericAt != std::string::npos, Case.ElevateRuns) << Text;
    if (Case.Why)
      EXPECT_NE(Text.find(Case.Why), std::string::npos) << Text;
    else
      EXPECT_EQ(Text.find("PlantLauncher: ", GenericAt == std::string::npos ? 0 : GenericAt + Generic.size()),
                std::string::npos)
          << Text;

    // DrvPlantX64 was asked for with the phone's hardware id and the INF unpacked from the package.
    if (Case.ElevateRuns) {
      EXPECT_EQ(qztest::SplitLines(qztest::ReadFile(At.Record)),
                (std::vector<std::string>{fs::canonical(std::string(QZ_OUTPUT_DIR) + "/DrvPlantX64").string(),
                                          "USB\\VID_2717&PID_FF48",
                                          fs::canonical(Drivers / "xml" / "android_winusb.inf").string()}));
    } else {
      EXPECT_FALSE(fs::exists(At.Record));
    }
    if (Case.Code == 0) {
      EXPECT_EQ(qztest::ReadFile(At.Rules / "51-qz6183-2717-ff48.rules"), kRule);
    } else {
      EXPECT_FALSE(fs::exists(At.Rules / "51-qz6183-2717-ff48.rules"));
    }
  }
}

// What the download page asks of the user is the administrator password prompt the install brings up,
// not a driver signature warning.
TEST_F(DriverInstall, TheDownloadPageTellsOfThePasswordPrompt) {
  Form = std::make_unique<TMainForm>(ExitCode, Options);
  QStringList Texts;
  for (const QLabel* Label : Form->findChild<QWidget*>("Layout_Download")->findChildren<QLabel*>())
    Texts << Label->text();
  EXPECT_TRUE(Texts.contains(QString::fromUtf8(
      "安装驱动程序需要管理员权限，安装过程中会出现上图中的密码窗口，请输入管理员密码并选择“认证”")))
      << Texts.join('|').toStdString();
  EXPECT_FALSE(Texts.join('|').contains(QString::fromUtf8("微软"))) << Texts.join('|').toStdString();
}

// Before any thread exists, for PlantLauncher and DrvPlantX64: the rules folder, a udevadm that does
// nothing, and the elevation program, used although the tests may run as root. The program runs under
// umockdev with the driver wizard's process environment (qz_udevbed_main, driverhelm_test_process).
const qztest::TOnTestMain kInstallPlaces([](qztest::TTestMain& Main) {
  Main.Environment.push_back([] {
    char Base[] = "/tmp/qz-driverinstall-XXXXXX";
    if (!::mkdtemp(Base)) return false;
    TInstallPlaces& At = Places();
    At.Base = fs::canonical(Base);
    At.Rules = At.Base / "rules.d";
    At.Elevate = At.Base / "elevate";
    At.Record = At.Base / "elevate.record";
    ::setenv("QZ_UDEV_RULES_DIR", At.Rules.c_str(), 1);
    ::setenv("QZ_UDEVADM", "/bin/true", 1);
    ::setenv("QZ_ELEVATE", At.Elevate.c_str(), 1);
    ::setenv("QZ_ELEVATE_ALWAYS", "1", 1);
    return true;
  });
  Main.Exit.push_back([] {
    std::error_code Error;
    fs::remove_all(Places().Base, Error);
  });
});

}  // namespace
