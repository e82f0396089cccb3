// The driver wizard's flow without its window: phones listed by the test, the catalogue on the loopback
// HTTP server, the test's PlantLauncher. What a window would show (pages, status texts, the bar, the
// close), the exit code and the debugger lines.

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DriverHelmTestSupport.h"
#include "FakeHttpServer.h"
#include "TextUtils.h"
#include "uAppData.h"
#include "uDriverDownloader.h"
#include "uDriverExitCode.h"
#include "uDriverWizard.h"
#include "uPlantLauncher.h"

namespace fs = std::filesystem;
using namespace driverhelm;

namespace {

struct TPhone {
  uint16_t VendorId;
  uint16_t ProductId;
  const char16_t* DeviceId;
  bool DriverMissing;
};

const TPhone kWithDriver{0x2717, 0xFF48, u"USB\\VID_2717&PID_FF48\\OK", false};
const TPhone kWithoutA{0x18D1, 0x4EE2, u"USB\\VID_18D1&PID_4EE2\\A", true};
const TPhone kWithoutB{0x0005, 0x000A, u"USB\\VID_0005&PID_000A\\B \"two\" & more", true};

// The phones as GetADBDevices lists them.
TListDevices Listing(std::vector<TPhone> Phones) {
  return [Phones = std::move(Phones)](TADBDeviceInfo* Records) {
    for (size_t i = 0; i < Phones.size(); ++i) {
      TADBDeviceInfo& Record = Records[i];
      Record.VendorId = Phones[i].VendorId;
      Record.ProductId = Phones[i].ProductId;
      QZ_SET_PACKED_TEXT(Record, TADBDeviceInfo, DeviceId, Phones[i].DeviceId);
      Record.DriverMissing = Phones[i].DriverMissing ? 1 : 0;
    }
    return static_cast<int32_t>(Phones.size());
  };
}

const QString kDownloading = QString::fromUtf8("正在很努力地下载，请稍后 ^_^");
const QString kFailed = QString::fromUtf8("额，下载失败了 -_-!");

class WizardFlow : public testing::Test {
 protected:
  void SetUp() override {
    StandIn.Reset();
    fs::remove_all(Drivers());
    Options = drivertest::WizardOptions(StandIn, Server.port());
    Server.serve("/xml.asp", drivertest::DriverPackageBytes());
  }
  void TearDown() override {
    Wizard.reset();
    StandIn.Release();
    StandIn.Reset();
  }

  // A new wizard (the one before is destroyed) whose signals are recorded in Pages, Statuses, Bars and
  // Closes, emptied first.
  TDriverWizard& Make(std::vector<TPhone> Phones) {
    Wizard.reset();
    Pages.clear();
    Statuses.clear();
    Bars.clear();
    Closes = 0;
    Wizard = std::make_unique<TDriverWizard>(ExitCode, Options, Listing(std::move(Phones)));
    QObject::connect(Wizard.get(), &TDriverWizard::PageChanged, [this](int Page) { Pages.push_back(Page); });
    QObject::connect(Wizard.get(), &TDriverWizard::StatusChanged, [this](const QString& Text) { Statuses << Text; });
    QObject::connect(Wizard.get(), &TDriverWizard::ProgressChanged,
                     [this](int Value, int Maximum) { Bars.emplace_back(Value, Maximum); });
    QObject::connect(Wizard.get(), &TDriverWizard::CloseRequested, [this] { ++Closes; });
    return *Wizard;
  }
  // Rescans and waits for the scan's page.
  bool Scanned() {
    const size_t Before = Pages.size();
    Wizard->Rescan();
    return QTest::qWaitFor([&] { return Pages.size() == Before + 2; }, 10000);
  }
  static bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs = 20000) {
    return QTest::qWaitFor(Condition, TimeoutMs);
  }
  static fs::path Drivers() { return TRoamingPath::DriversPath().toStdString(); }

  const drivertest::TStandIn& StandIn = drivertest::SetUpProcessEnvironment();
  fakehttp::FakeHttpServer Server;
  TWizardOptions Options;
  int32_t ExitCode = DH_EXIT_FAILED;
  std::unique_ptr<TDriverWizard> Wizard;
  std::vector<int> Pages;
  QStringList Statuses;
  std::vector<std::pair<int, int>> Bars;
  int Closes = 0;
};

TEST_F(WizardFlow, TheScanFollowsTheHomePageOneDelayLaterAndChoosesThePage) {
  const struct {
    const char* Name;
    std::vector<TPhone> Phones;
    int Page;
    int32_t ExitCode;  // starting from 7
    const char* Vid;
    const char* Pid;
    const char16_t* DeviceText;
  } Cases[] = {
      {"no phone", {}, TDriverWizard::pgNotconnected, 7, "", "", u""},
      // The ids of a driverless phone listed before are not kept.
      {"a phone with its driver", {kWithoutA, kWithDriver}, TDriverWizard::pgConnected, DH_EXIT_OK, "", "", u""},
      {"phones without driver", {kWithoutA, kWithoutB}, TDriverWizard::pgReady, 7, "0005", "000A", kWithoutB.DeviceId},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExitCode = 7;
    Make(Case.Phones).Rescan();
    EXPECT_EQ(Pages, std::vector<int>{TDriverWizard::pgHome}) << "the scan waits for its delay";
    ASSERT_TRUE(WaitFor([&] { return Pages.size() == 2; }));
    EXPECT_EQ(Pages.back(), Case.Page);
    EXPECT_EQ(ExitCode, Case.ExitCode);
    EXPECT_EQ(Wizard->Downloader().Vid, QLatin1String(Case.Vid));
    EXPECT_EQ(Wizard->Downloader().Pid, QLatin1String(Case.Pid));
    EXPECT_EQ(Wizard->Launcher().DeviceText, QString::fromStdU16String(Case.DeviceText));
    EXPECT_TRUE(Statuses.isEmpty());
    EXPECT_EQ(Closes, 0);
  }
}

TEST_F(WizardFlow, AnInstallResultClosesWithTheSwitchOrLeadsToANewScan) {
  using P = TDriverWizard::TPage;
  const QString NotInstalled = QString::fromUtf8("驱动安装程序未以管理员身份安装，请安装软件包后重试");
  const struct {
    const char* Name;
    bool ExitSwitch;
    int32_t Code;
    int Closes;
    std::vector<int> Pages;
    QString Told;  // the status line after the install's, if any
  } Cases[] = {
      {"with the switch", true, 3, 1, {P::pgHome, P::pgReady, P::pgDownload}, {}},
      {"without it", false, 5, 0, {P::pgHome, P::pgReady, P::pgDownload, P::pgHome, P::pgReady}, {}},
      // A launcher whose helper is not installed as root's: the page stays and says to install the package.
      {"helper not installed, with the switch", true, DH_EXIT_HELPER_NOT_INSTALLED, 0,
       {P::pgHome, P::pgReady, P::pgDownload}, NotInstalled},
      {"helper not installed, without it", false, DH_EXIT_HELPER_NOT_INSTALLED, 0,
       {P::pgHome, P::pgReady, P::pgDownload}, NotInstalled},
  };
  const std::string Package = drivertest::DriverPackageBytes();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    StandIn.Reset();
    StandIn.SetExitCode(Case.Code);
    fs::remove_all(Drivers());
    Options.ExitSwitch = Case.ExitSwitch;
    ExitCode = DH_EXIT_FAILED;
    drivertest::TStderrCapture Stderr;
    Make({kWithoutB});
    ASSERT_TRUE(Scanned());
    Wizard->Download();
    ASSERT_TRUE(WaitFor([&] {
      return ExitCode == Case.Code && Pages.size() == Case.Pages.size() &&
             (Case.Told.isEmpty() || Statuses.endsWith(Case.Told));
    }));
    EXPECT_EQ(Pages, Case.Pages);
    EXPECT_EQ(Closes, Case.Closes);

    // Polls while downloading, then the end of the download and the install, each once.
    QStringList Ends{QString::fromUtf8("下载完成"), QString::fromUtf8("正在安装驱动程序...")};
    if (!Case.Told.isEmpty()) Ends << Case.Told;
    ASSERT_GE(Statuses.size(), Ends.size());
    EXPECT_EQ(Statuses.mid(Statuses.size() - Ends.size()), Ends);
    for (const QString& Status : Statuses.mid(0, Statuses.size() - Ends.size())) EXPECT_EQ(Status, kDownloading);
    const int Size = static_cast<int>(Package.size());
    EXPECT_EQ(Bars.back(), std::make_pair(Size, Size));

    // PlantLauncher got the phone's device text and the folder unpacked beside the package.
    EXPECT_EQ(Wizard->ZipPath, QString::fromStdString((Drivers() / "xml.asp").string()));
    EXPECT_EQ(StandIn.Record(), (std::vector<std::string>{QString::fromStdU16String(kWithoutB.DeviceId).toStdString(),
                                                         (Drivers() / "xml").string()}));
    EXPECT_TRUE(fs::exists(Drivers() / "xml" / "android_winusb.inf"));
    const std::string Line = "DriverHelm InstallComplete. Code = " + std::to_string(Case.Code) + "\n";
    EXPECT_NE(Stderr.Text().find(Line), std::string::npos) << Stderr.Text();
  }
}

TEST_F(WizardFlow, CancelAndDoneSetTheExitCodeAndClose) {
  // "取消" during the transfer: the download goes with its files, the exit code is 1 whatever it was.
  Server.serve("/xml.asp", qztest::RandomBytes(256 * 1024, 9));
  Server.setRateLimit(2048);
  ExitCode = DH_EXIT_OK;
  Make({kWithoutB});
  ASSERT_TRUE(Scanned());
  Wizard->Download();
  ASSERT_TRUE(WaitFor([&] { return Statuses.contains(kDownloading) && fs::exists(Drivers() / "xml.asp.vqd"); }));
  Wizard->Cancel();
  EXPECT_EQ(ExitCode, DH_EXIT_FAILED);
  EXPECT_EQ(Closes, 1);
  EXPECT_TRUE(fs::is_empty(Drivers()));
  EXPECT_FALSE(StandIn.HasRun());

  // "完成" on the connected page: 0, whatever it was.
  Make({kWithDriver});
  ASSERT_TRUE(Scanned());
  ExitCode = 5;
  Wizard->Done();
  EXPECT_EQ(ExitCode, DH_EXIT_OK);
  EXPECT_EQ(Closes, 1);
}

TEST_F(WizardFlow, ADownloadThatIsRefusedOrFailsStaysOnItsPage) {
  // No catalogue: the start is refused at once and the page says why.
  Options.CatalogueHost.clear();
  Make({kWithoutB});
  ASSERT_TRUE(Scanned());
  Wizard->Download();
  EXPECT_EQ(Pages.back(), TDriverWizard::pgDownload);
  EXPECT_EQ(Statuses, QStringList{QString::fromUtf8("未设置驱动下载服务器，无法下载驱动")});
  EXPECT_FALSE(Wizard->Downloader().Polling());
  EXPECT_TRUE(Server.requests().empty());

  // A failed download: the poll keeps reporting it and nothing leads on.
  Options = drivertest::WizardOptions(StandIn, Server.port());
  Server.addRule(fakehttp::Rule{"/xml.asp", "", {}, -1, 404});
  Make({kWithoutB});
  ASSERT_TRUE(Scanned());
  Wizard->Download();
  ASSERT_TRUE(WaitFor([&] { return Statuses.count(kFailed) >= 2; }));
  EXPECT_EQ(Pages.back(), TDriverWizard::pgDownload);
  EXPECT_EQ(Closes, 0);
  EXPECT_EQ(ExitCode, DH_EXIT_FAILED);
  EXPECT_FALSE(StandIn.HasRun());
}

TEST_F(WizardFlow, AResultFromAWorkerReachesTheMainThreadAndIsDroppedOnceTheWizardIsGone) {
  drivertest::TStderrCapture Stderr;
  Make({});
  std::thread([this] { Wizard->InstallComplete(9); }).join();
  // The line is written on the worker; the exit code and the page wait for the main thread.
  EXPECT_NE(Stderr.Text().find("DriverHelm InstallComplete. Code = 9\n"), std::string::npos);
  EXPECT_EQ(ExitCode, DH_EXIT_FAILED);
  EXPECT_TRUE(Pages.empty());
  ASSERT_TRUE(WaitFor([&] { return ExitCode == 9; }));
  ASSERT_FALSE(Pages.empty());
  EXPECT_EQ(Pages.front(), TDriverWizard::pgHome) << "without the switch a result leads to a new scan";

  std::thread([this] { Wizard->InstallComplete(4); }).join();
  Wizard.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ExitCode, 9);
  const std::string Lines = Stderr.Text();
  const std::string Last = "DriverHelm ExitCode = 9\n";
  ASSERT_GE(Lines.size(), Last.size());
  EXPECT_EQ(Lines.substr(Lines.size() - Last.size()), Last);
}

TEST(DownloadBar, ScalesPastTheRangeOfIntAndNeverHasAZeroMaximum) {
  const int64_t kIntMax = 2147483647;
  const struct {
    const char* Name;
    int64_t FileSize;
    int64_t Downloaded;
    int Value;
    int Maximum;
  } Cases[] = {
      {"size not known yet", 0, 0, 0, 1},
      {"negative size", -1, 5, 0, 1},
      {"part way", 100, 40, 40, 100},
      {"more than the size", 100, 150, 100, 100},
      {"negative count", 100, -5, 0, 100},
      {"the largest int", kIntMax, kIntMax, kIntMax, kIntMax},
      {"twice the largest int, half way", 2 * kIntMax, kIntMax, kIntMax / 2, kIntMax},
      {"twice the largest int, done", 2 * kIntMax, 2 * kIntMax, kIntMax, kIntMax},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TDownloadBar Bar = DownloadBar(Case.FileSize, Case.Downloaded);
    EXPECT_EQ(Bar.Value, Case.Value);
    EXPECT_EQ(Bar.Maximum, Case.Maximum);
  }
}

}  // namespace
