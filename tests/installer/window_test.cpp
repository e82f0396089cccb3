// The installer's window offscreen: rows and their texts, selection and totals, drops, the install
// location, the start-up (association, command line) and the install run. Device checks see the devices
// umockdev presents; installs go to the fake adb server's phone.
#include "CommonRoutines.h"
#include "FakeAdbServer.h"
#include "InstallerTest.h"
#include "ListBoxItem.h"
#include "PackSmith.h"
#include "TestFiles.h"
#include "UdevBed.h"
#include "WidgetPixels.h"
#include "fmMain.h"
#include "uAppManager.h"
#include "uControls.h"
#include "uConfig.h"
#include "uFileAssociate.h"
#include "uInstallerStyle.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace fs = std::filesystem;
using namespace installer;
using insttest::Q;
using qztest::WaitUntil;
using insttest::kWaitMs;

namespace {

const std::string kSerial = "HT4CTJT00123";

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitPackSmith();
    Apps = new qztest::TempDir;
    qztest::MakeApk(*Apps / "demo.apk", {.packageName = "com.example.demo", .versionCode = "42", .versionName = "1.2.3",
                                         .minSdk = "8", .zhLabel = "演示"});
    qztest::MakeApk(*Apps / "older.apk", {.packageName = "com.example.demo", .versionCode = "41", .label = "Older"});
    qztest::MakeApk(*Apps / "inner.apk", {.packageName = "com.example.inner", .minSdk = "19", .label = "Inner"});
    qztest::MakeApk(*Apps / "bare.apk", {.packageName = "com.example.bare", .label = "Bare", .icon = false});
    insttest::MakeQpk(*Apps / "bundle.qpk",
                      "[Info]\r\nAppName=合集\r\nPackageName=com.example.bundle\r\n[Command]\r\ninst=apps/inner.apk\r\n",
                      {{"apps/inner.apk", qztest::ReadFile(*Apps / "inner.apk")}});
    insttest::MakeQpk(*Apps / "small.qpk", "[Info]\r\nAppName=Small\r\nPackageName=com.example.small\r\n",
                      {{"data/a.bin", std::string(1000, 'a')}, {"data/b.bin", std::string(536, 'b')}});
  }
  static void TearDownTestSuite() {
    delete Apps;
    Apps = nullptr;
  }

  void SetUp() override {
    Server = std::make_unique<fakeadb::FakeAdbServer>();
    m_AdbPort.emplace("ANDROID_ADB_SERVER_PORT", std::to_string(Server->Port()));
    Server->AddDevice(kSerial, "Phone");
    fs::create_directory(Dir / "bin");
    Settings = std::make_unique<TConfig>(Q(Dir / "Config.ini"));
    Settings->SetAutoAssociate(true);
    FillInstallerStyle(Resources);
  }
  void TearDown() override {
    Form.reset();
    WaitUntil([] { return RunningInstalls() == 0; }, kWaitMs);
    QCoreApplication::processEvents();
    Manager.reset();
    Server.reset();
    m_AdbPort.reset();
  }

  // The window, shown, with its start timer held back (the tests run the start-up themselves).
  TMainForm& MakeForm(QStringList Arguments = {}) {
    TMainFormOptions Options;
    Options.ProgramDir = Q(Dir / "bin");
    Options.ProgramFile = Q(Dir / "bin" / "6183Installer");
    Options.Arguments = std::move(Arguments);
    Form = std::make_unique<TMainForm>(Resources, *Manager, *Settings, Options);
    Form->show();
    Form->StartTimer()->stop();
    return *Form;
  }
  // A copy of a fixture in the test's folder, added through the window's manager.
  TAppListBoxItem* Add(const std::string& Fixture, const std::string& As = {}) {
    const fs::path File = Dir / (As.empty() ? Fixture : As);
    if (!fs::exists(File)) fs::copy_file(*Apps / Fixture, File);
    const int Before = Form->List()->Count();
    Manager->AddFile(Q(File));
    return Form->List()->Count() > Before ? Form->Rows().last() : nullptr;
  }
  template <typename T = QLabel>
  T* Control(const char* Name) const {
    T* Found = Form->findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  QString Text(const char* Name) const { return Control<QLabel>(Name)->text(); }
  QStringList RowNames() const {
    QStringList Names;
    for (TAppListBoxItem* Row : Form->Rows()) Names << QFileInfo(Row->Package->FileName).fileName();
    return Names;
  }
  // A drag that enters Target and drops Files there (Qt delivers the drop to whoever took the entry).
  static void Drop(QWidget* Target, const QList<fs::path>& Files) {
    auto* Data = new QMimeData;
    QList<QUrl> Urls;
    for (const fs::path& File : Files) Urls << QUrl::fromLocalFile(Q(File));
    Data->setUrls(Urls);
    Data->setParent(Target);
    auto* Enter = new QDragEnterEvent(QPoint(10, 10), Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    auto* Release = new QDropEvent(QPointF(10, 10), Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, Enter);
    QCoreApplication::sendEvent(Target, Release);
    delete Enter;
    delete Release;
  }
  // A load the window started (start-up, drops) runs on a later turn of the event loop.
  bool WaitLoaded() const { return WaitUntil([&] { return !Form->LoadPending(); }, kWaitMs); }
  static QColor StatusColor(TAppListBoxItem* Row) { return Row->Status->palette().color(QPalette::WindowText); }
  bool RunEnded() const { return Text("TxtStatus") == "安装结束" && RunningInstalls() == 0; }

  static qztest::TempDir* Apps;
  std::unique_ptr<fakeadb::FakeAdbServer> Server;
  std::optional<qztest::TScopedEnv> m_AdbPort;
  qztest::TempDir Dir;
  std::unique_ptr<TConfig> Settings;
  qz::TStyleBook Resources;
  std::unique_ptr<TAppManager> Manager = std::make_unique<TAppManager>();
  std::unique_ptr<TMainForm> Form;
};

qztest::TempDir* WindowTest::Apps = nullptr;

// ---- rows, selection, totals, details

TEST_F(WindowTest, NewRowShowsItsPackageCheckedAndTheFirstFillsTheDetails) {
  MakeForm();
  // The window opens centred on the desktop.
  const QRect Desktop = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(Form->pos(), QPoint(Desktop.left() + (Desktop.width() - 660) / 2, Desktop.top() + (Desktop.height() - 548) / 2));
  TAppListBoxItem* Demo = Add("demo.apk");
  ASSERT_NE(Demo, nullptr);
  EXPECT_TRUE(Demo->IsChecked());
  EXPECT_TRUE(Demo->Package->Checked);
  EXPECT_FALSE(Demo->Locked);
  EXPECT_TRUE(Demo->ToSdCard);  // the location of a clean start: the SD card
  EXPECT_EQ(Demo->AppNameText->text(), "演示");
  EXPECT_EQ(Demo->VersionName->text(), "1.2.3");
  EXPECT_EQ(Demo->AppSize->text(), qz::FormatSize(fs::file_size(Dir / "demo.apk")));
  EXPECT_EQ(Demo->Status->text(), "");
  EXPECT_EQ(StatusColor(Demo), QColor::fromString("#FF000000"));
  EXPECT_EQ(Demo->Progress->value(), 0);
  EXPECT_EQ(Text("AppNameTxt"), "演示");
  EXPECT_EQ(Text("TxtAppSdkver"), "系统要求：Android 2.2");
  EXPECT_EQ(Text("TxtContainData"), "含数据包：否");

  // The pointer over another row moves the details there; levels beyond the table show "Android" alone.
  TAppListBoxItem* Bundle = Add("bundle.qpk");
  TAppListBoxItem* Inner = Add("inner.apk");
  EXPECT_EQ(Text("AppNameTxt"), "演示");
  Bundle->ContentMouseEnter();
  EXPECT_EQ(Text("AppNameTxt"), "合集");
  EXPECT_EQ(Text("TxtAppSdkver"), "系统要求：Android");
  EXPECT_EQ(Text("TxtContainData"), "含数据包：是");
  Inner->ContentMouseEnter();
  EXPECT_EQ(Text("TxtAppSdkver"), "系统要求：Android");

  // A package without icon keeps the placeholder picture that a row starts with.
  TAppListBox Scratch(nullptr);
  const QImage Placeholder = (new TAppListBoxItem(&Scratch))->Icon->pixmap().toImage();
  EXPECT_EQ(Add("bare.apk")->Icon->pixmap().toImage(), Placeholder);
  EXPECT_NE(Demo->Icon->pixmap().toImage(), Placeholder);
}

TEST_F(WindowTest, ContentClicksSelectionTextsAndTotals) {
  MakeForm();
  TAppListBoxItem* Small = Add("small.qpk");  // 1,536 bytes of payload
  ASSERT_NE(Small, nullptr);
  QLabel* Totals = Control("TxtTotalSize");
  EXPECT_FALSE(Totals->isHidden());
  EXPECT_EQ(Totals->text(), "选择了 1 个安装包，需要存储空间 1.5 KB");

  QTest::mouseClick(Small->Content, Qt::LeftButton);
  EXPECT_FALSE(Small->IsChecked());
  EXPECT_FALSE(Small->Package->Checked);
  EXPECT_TRUE(Totals->isHidden());
  Small->SetLocked(true);
  QTest::mouseClick(Small->Content, Qt::LeftButton);
  EXPECT_FALSE(Small->IsChecked()) << "a locked row ignores clicks";
  Small->SetLocked(false);

  TAppListBoxItem* Demo = Add("demo.apk");
  const quint64 Both = 1536 + fs::file_size(Dir / "demo.apk");
  QTest::mouseClick(Control("TxtSelInverse"), Qt::LeftButton);
  EXPECT_TRUE(Small->IsChecked());
  EXPECT_FALSE(Demo->IsChecked());
  EXPECT_EQ(Totals->text(), "选择了 1 个安装包，需要存储空间 1.5 KB");
  QTest::mouseClick(Control("TxtSelAll"), Qt::LeftButton);
  EXPECT_EQ(Totals->text(), QStringLiteral("选择了 2 个安装包，需要存储空间 %1").arg(qz::FormatSize(Both)));
  QTest::mouseClick(Control("TxtUnselected"), Qt::LeftButton);
  EXPECT_FALSE(Small->IsChecked());
  EXPECT_FALSE(Demo->IsChecked());
  EXPECT_TRUE(Totals->isHidden());
}

TEST_F(WindowTest, DuplicatesNonPackagesAndDropsDuringALoadAreNotTaken) {
  MakeForm();
  ASSERT_NE(Add("demo.apk"), nullptr);
  Manager->AddFile(Q(Dir / "demo.apk").toUpper());
  Manager->AddFile(Q(Dir / "demo.apk"));
  EXPECT_EQ(Form->List()->Count(), 1);

  qztest::WriteFile(Dir / "notes.txt", "text");
  fs::copy_file(*Apps / "inner.apk", Dir / "inner.apk");
  fs::copy_file(*Apps / "bundle.qpk", Dir / "bundle.qpk");
  Drop(Form.get(), {Dir / "notes.txt", Dir / "inner.apk"});
  ASSERT_TRUE(WaitLoaded());
  Drop(Form->List()->viewport(), {Dir / "bundle.qpk"});
  ASSERT_TRUE(WaitLoaded());
  EXPECT_EQ(RowNames(), (QStringList{"demo.apk", "inner.apk", "bundle.qpk"}));

  // A drop's load waits for the drop to end, with the overlay shown and the controls locked; drops that
  // arrive meanwhile are refused.
  fs::copy_file(*Apps / "older.apk", Dir / "older.apk");
  fs::copy_file(*Apps / "bare.apk", Dir / "bare.apk");
  Drop(Form.get(), {Dir / "older.apk"});
  EXPECT_TRUE(Form->LoadPending());
  EXPECT_FALSE(Control<QWidget>("RtlLoading")->isHidden());
  EXPECT_FALSE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
  Drop(Form.get(), {Dir / "bare.apk"});
  Drop(Form->List()->viewport(), {Dir / "bare.apk"});
  ASSERT_TRUE(WaitLoaded());
  EXPECT_EQ(RowNames(), (QStringList{"demo.apk", "inner.apk", "bundle.qpk", "older.apk"}));
  EXPECT_TRUE(Control<QWidget>("RtlLoading")->isHidden());
  EXPECT_TRUE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
  for (TAppListBoxItem* Row : Form->Rows()) EXPECT_FALSE(Row->Locked);
}

TEST_F(WindowTest, PathsThatDifferInLetterCaseAreTwoFiles) {
  MakeForm();
  ASSERT_NE(Add("demo.apk", "A.apk"), nullptr);
  EXPECT_NE(Add("demo.apk", "a.apk"), nullptr) << "refused as a duplicate of A.apk";
  Manager->AddFile(Q(Dir / "a.apk"));
  EXPECT_EQ(RowNames(), (QStringList{"A.apk", "a.apk"}));
}

// ---- install location

TEST_F(WindowTest, LocationComesFromTheSettingsAndEveryChangeIsSaved) {
  const struct {
    const char* Name;
    std::string File;  // empty: no file
    bool SdCard;
    std::string After;
  } kCases[] = {
      {"clean start", "", true, "[Root]\nLocation=1\n"},
      {"phone memory", "[Root]\nLocation=0\n", false, "[Root]\nLocation=0\n"},
      {"other value", "[Root]\nLocation=7\n", false, "[Root]\nLocation=7\n"},
      {"card", "[Root]\nLocation=1\n", true, "[Root]\nLocation=1\n"},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    Form.reset();
    fs::remove(Dir / "Config.ini");
    if (!Case.File.empty()) qztest::WriteFile(Dir / "Config.ini", Case.File);
    MakeForm();
    EXPECT_EQ(Control<QRadioButton>("RBtn_Sdcard")->isChecked(), Case.SdCard);
    EXPECT_EQ(Control<QRadioButton>("RBtn_Phone")->isChecked(), !Case.SdCard);
    EXPECT_EQ(qztest::ReadFile(Dir / "Config.ini"), Case.After);
  }
  TAppListBoxItem* Demo = Add("demo.apk");
  QTest::mouseClick(Control<QRadioButton>("RBtn_Phone"), Qt::LeftButton);
  EXPECT_EQ(Settings->Location(), 0);
  EXPECT_FALSE(Demo->ToSdCard);
  EXPECT_FALSE(Add("bundle.qpk")->ToSdCard);
  QTest::mouseClick(Control<QRadioButton>("RBtn_Sdcard"), Qt::LeftButton);
  EXPECT_EQ(Settings->Location(), 1);
  for (TAppListBoxItem* Row : Form->Rows()) EXPECT_TRUE(Row->ToSdCard);
}

// ---- start-up

TEST_F(WindowTest, CommandLineNamesOneFileOrTheProgramFolderIsScanned) {
  fs::copy_file(*Apps / "bundle.qpk", Dir / "bin" / "b.qpk");
  fs::copy_file(*Apps / "demo.apk", Dir / "bin" / "a.apk");
  fs::create_directory(Dir / "中文 文件夹");
  const fs::path Chinese = Dir / "中文 文件夹" / "安装 包.apk";
  fs::copy_file(*Apps / "inner.apk", Chinese);
  qztest::WriteFile(Dir / "notes.txt", "text");
  const QStringList Scan{"a.apk", "b.qpk"};
  const struct {
    const char* Name;
    QStringList Arguments;
    QStringList Rows;
  } kCases[] = {
      {"one file, blanks and Chinese", {Q(Chinese)}, {"安装 包.apk"}},
      {"no argument", {}, Scan},
      {"two arguments", {Q(Chinese), Q(Chinese)}, Scan},
      {"missing file", {Q(Dir / "missing.apk")}, Scan},
      {"a folder", {Q(Dir / "中文 文件夹")}, Scan},
      {"a file that is no package", {Q(Dir / "notes.txt")}, {}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    Form.reset();
    Manager = std::make_unique<TAppManager>();
    MakeForm(Case.Arguments);
    Form->OnceTimerTimer();
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(RowNames(), Case.Rows);
    if (!Case.Rows.isEmpty()) {
      EXPECT_TRUE(Form->Rows().first()->IsChecked());
      EXPECT_EQ(Text("AppNameTxt"), Form->Rows().first()->Package->AppName);
    }
  }
}

class AssociationTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QFile::remove(qztest::TestRoot() + "/config/mimeapps.list");
    ASSERT_FALSE(qz::IsAssociated());
    fs::copy_file(*Apps / "demo.apk", Dir / "bin" / "a.apk");
  }
  // Runs the start-up; Action runs on the prompt when one is shown. Returns whether one was shown.
  bool StartUp(const std::function<void(QDialog*)>& Action) {
    MakeForm();
    bool Shown = false;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
      if (auto* Prompt = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        Shown = true;
        Watch.stop();
        Action(Prompt);
        if (Prompt->isVisible()) Prompt->done(-99);  // never left open
      }
    });
    Watch.start(5);
    // The association comes before the first load.
    bool AssociatedAtLoad = false;
    auto LoadBegin = Manager->OnLoadBegin;
    Manager->OnLoadBegin = [&, LoadBegin](TAppManager* Sender) {
      AssociatedAtLoad = qz::IsAssociated();
      LoadBegin(Sender);
    };
    Form->OnceTimerTimer();
    EXPECT_TRUE(WaitLoaded());
    EXPECT_EQ(AssociatedAtLoad, qz::IsAssociated());
    EXPECT_EQ(RowNames(), QStringList{"a.apk"});
    return Shown;
  }
};

TEST_F(AssociationTest, AutoAssociateRepairsALostAssociationWithoutAsking) {
  EXPECT_FALSE(StartUp([](QDialog*) {}));
  EXPECT_TRUE(qz::IsAssociated());
  const QString Command = qz::TFileAssociate::ReadAssociation("apk").OpenCommand;
  EXPECT_TRUE(Command.contains(Q(Dir / "bin" / "6183Installer"))) << Command.toStdString();

  Form.reset();
  EXPECT_FALSE(StartUp([](QDialog*) {})) << "nothing to ask while associated";
}

TEST_F(AssociationTest, AnAssociationOfAnotherCopyIsTakenOverWithoutAsking) {
  qztest::WriteFile(Dir / "Config.ini", "[Root]\nAutoAssociate=0\n");
  qz::Associate(Q(Dir / "moved" / "6183Installer"));
  ASSERT_TRUE(qz::IsAssociated());
  EXPECT_FALSE(StartUp([](QDialog*) {}));
  for (const char* Type : {"apk", "qpk"}) {
    const QString Command = qz::TFileAssociate::ReadAssociation(Type).OpenCommand;
    EXPECT_EQ(Command, "\"" + Q(Dir / "bin" / "6183Installer") + "\" %f") << Type;
  }
  EXPECT_EQ(qztest::ReadFile(Dir / "Config.ini"), "[Root]\nAutoAssociate=0\nLocation=1\n");
}

TEST_F(AssociationTest, PromptAssociatesAndStoresItsChoice) {
  const struct {
    const char* Name;
    bool KeepBox;
    bool Close;
    bool Associated;
    const char* AutoAssociate;  // in the file afterwards (the start wrote 0 and the location)
    Qt::Key Key = Qt::Key_unknown;  // pressed where the focus is instead of a click
  } kCases[] = {
      {"associate, later silently", true, false, true, "1"},
      {"associate, ask again", false, false, true, "0"},
      {"close", true, true, false, "0"},
      {"Return associates", true, false, true, "1", Qt::Key_Return},
      {"keypad Enter associates", false, false, true, "0", Qt::Key_Enter},
      {"Escape closes", true, true, false, "0", Qt::Key_Escape},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    Form.reset();
    QFile::remove(qztest::TestRoot() + "/config/mimeapps.list");
    Manager = std::make_unique<TAppManager>();
    qztest::WriteFile(Dir / "Config.ini", "[Root]\nAutoAssociate=0\n");
    const bool Shown = StartUp([&](QDialog* Prompt) {
      EXPECT_EQ(Prompt->findChild<QLabel*>("TxtTitle")->text(), "文件关联");
      EXPECT_EQ(Prompt->size(), QSize(370, 130));
      EXPECT_EQ(Prompt->font().family(), Form->font().family());
      auto* Box = Prompt->findChild<QCheckBox*>("CheckBox1");
      EXPECT_EQ(Box->text(), "以后自动关联");
      EXPECT_TRUE(Box->isChecked());
      Box->setChecked(Case.KeepBox);
      if (Case.Key != Qt::Key_unknown) {
        QWidget* Focus = Prompt->focusWidget();
        QTest::keyClick(Focus ? Focus : Prompt, Case.Key);
        return;
      }
      QTest::mouseClick(Prompt->findChild<QPushButton*>(Case.Close ? "BtnClose" : "BtnAssociate"), Qt::LeftButton);
    });
    EXPECT_TRUE(Shown);
    EXPECT_EQ(qz::IsAssociated(), Case.Associated);
    EXPECT_EQ(qztest::ReadFile(Dir / "Config.ini"),
              std::string("[Root]\nAutoAssociate=") + Case.AutoAssociate + "\nLocation=1\n");
  }
}

// ---- the install run

TEST_F(WindowTest, OneKeyInstallRunsTheCheckedRowsInOrderAndGoesOnAfterAFailure) {
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  TAppListBoxItem* Older = Add("older.apk");  // refused by the phone: a lower version than Demo
  TAppListBoxItem* Bundle = Add("bundle.qpk");
  TAppListBoxItem* Bare = Add("bare.apk");
  Bare->SetChecked(false);
  QStringList Order;
  QList<double> BundleProgress;
  for (TAppListBoxItem* Row : Form->Rows()) {
    auto Before = Row->OnBeforeInstall;
    Row->OnBeforeInstall = [&Order, Before](TAppListBoxItem* Sender, bool& Cancel) {
      Order << Sender->AppName();
      Before(Sender, Cancel);
    };
  }
  auto Progress = Bundle->Package->OnProgress;
  Bundle->Package->OnProgress = [&BundleProgress, Progress](double Percent) {
    BundleProgress << Percent;
    Progress(Percent);
  };

  QTest::mouseClick(Control<QPushButton>("OnekeyInstBtn"), Qt::LeftButton);
  // The run has begun: controls locked, the spinner turns; drops and selection texts are refused.
  EXPECT_TRUE(Form->Queue().Installing());
  EXPECT_FALSE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
  EXPECT_FALSE(Control<QRadioButton>("RBtn_Phone")->isEnabled());
  EXPECT_TRUE(Demo->Locked);
  EXPECT_TRUE(Control<qz::TAniIndicator>("AI1")->IsRunning());
  EXPECT_EQ(Control<QProgressBar>("TotalProgress")->maximum(), 3);
  EXPECT_EQ(Text("TxtStatus"), "正在安装 演示");
  EXPECT_EQ(Demo->Status->text(), "正在安装");
  fs::copy_file(*Apps / "inner.apk", Dir / "dropped.apk");
  Drop(Form.get(), {Dir / "dropped.apk"});
  QTest::mouseClick(Control("TxtSelAll"), Qt::LeftButton);
  EXPECT_EQ(Form->List()->Count(), 4);
  EXPECT_FALSE(Bare->IsChecked());

  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 60000));
  EXPECT_EQ(Order, (QStringList{"演示", "Older", "合集"}));
  EXPECT_EQ(Demo->Status->text(), "安装成功");
  EXPECT_EQ(StatusColor(Demo), QColor::fromString("#FF00A222"));
  EXPECT_EQ(Demo->Progress->value(), 100);
  EXPECT_EQ(Older->Status->text(), "安装失败(1)");
  EXPECT_EQ(StatusColor(Older), QColor::fromString("#FFA20000"));
  EXPECT_EQ(Bundle->Status->text(), "安装成功");
  EXPECT_EQ(Bundle->Progress->value(), 100);
  ASSERT_FALSE(BundleProgress.isEmpty());
  EXPECT_EQ(BundleProgress.first(), 0);
  EXPECT_EQ(BundleProgress.last(), 100);
  EXPECT_TRUE(std::is_sorted(BundleProgress.begin(), BundleProgress.end()));
  EXPECT_EQ(Bare->Status->text(), "");
  EXPECT_EQ(Server->Packages(kSerial), (std::set<std::string>{"com.example.demo", "com.example.inner"}));
  EXPECT_EQ(Control<QProgressBar>("TotalProgress")->value(), 3);
  EXPECT_FALSE(Control<qz::TAniIndicator>("AI1")->IsRunning());
  EXPECT_TRUE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
  for (TAppListBoxItem* Row : Form->Rows()) EXPECT_FALSE(Row->Locked);
  EXPECT_FALSE(Form->Queue().Installing());
  EXPECT_FALSE(Form->Queue().QueueMode());
}

TEST_F(WindowTest, OneKeyInstallWithoutDeviceEndsAfterTheFirstRow) {
  Server->RemoveDevice(kSerial);  // neither the device library nor the adb server sees a phone
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  TAppListBoxItem* Inner = Add("inner.apk");
  TAppListBoxItem* Bundle = Add("bundle.qpk");
  QTest::mouseClick(Control<QPushButton>("OnekeyInstBtn"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, kWaitMs));
  EXPECT_EQ(Demo->Status->text(), "未检测到设备");
  EXPECT_EQ(StatusColor(Demo), QColor::fromString("#FFA20000"));
  EXPECT_EQ(Inner->Status->text(), "");
  EXPECT_EQ(Bundle->Status->text(), "");
  EXPECT_EQ(Control<QProgressBar>("TotalProgress")->value(), 3);
  EXPECT_FALSE(Form->Queue().NoDevice());
  EXPECT_TRUE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
}

TEST_F(WindowTest, DeviceWithoutDriverEndsTheRunOpensTheDriverWizardAndStillInstallsTheRow) {
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone-nonode");
  const fs::path Marker = Dir / "driverhelm-ran";
  qztest::WriteScript(Dir / "bin" / "DriverHelm", "echo \"$#\" > '" + Marker.string() + "'\n");
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  TAppListBoxItem* Inner = Add("inner.apk");
  QTest::mouseClick(Control<QPushButton>("OnekeyInstBtn"), Qt::LeftButton);
  EXPECT_EQ(Text("TxtStatus"), "安装结束");
  EXPECT_FALSE(Form->Queue().QueueMode());
  ASSERT_TRUE(WaitUntil([&] { return RunEnded() && Demo->Status->text() != "正在安装"; }, kWaitMs));
  EXPECT_EQ(Demo->Status->text(), "安装成功");
  EXPECT_EQ(Inner->Status->text(), "");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Marker) && fs::file_size(Marker) > 0; }, kWaitMs));
  EXPECT_EQ(qztest::ReadFile(Marker), "0\n") << "the wizard is opened without arguments";

  // Without the wizard beside the program nothing is reported and the install goes ahead.
  fs::remove(Dir / "bin" / "DriverHelm");
  Inner->BtnInst->click();
  ASSERT_TRUE(WaitUntil([&] { return RunEnded() && Inner->Status->text() != "正在安装"; }, kWaitMs));
  EXPECT_EQ(Inner->Status->text(), "安装成功");
}

TEST_F(WindowTest, RowButtonInstallsThatRowAlone) {
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  TAppListBoxItem* Inner = Add("inner.apk");
  QTest::mouseClick(Inner->BtnInst, Qt::LeftButton);
  EXPECT_FALSE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
  EXPECT_FALSE(Control<QRadioButton>("RBtn_Sdcard")->isEnabled());
  EXPECT_TRUE(Control<qz::TAniIndicator>("AI1")->IsRunning());
  EXPECT_EQ(Control<QProgressBar>("TotalProgress")->value(), 0);
  EXPECT_TRUE(Demo->Locked);
  EXPECT_FALSE(Demo->BtnInst->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, kWaitMs));
  EXPECT_EQ(Inner->Status->text(), "安装成功");
  EXPECT_EQ(Demo->Status->text(), "");
  const QProgressBar* Bar = Control<QProgressBar>("TotalProgress");
  EXPECT_EQ(Bar->value(), Bar->maximum());
  EXPECT_FALSE(Demo->Locked);
  EXPECT_TRUE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
}

TEST_F(WindowTest, RowButtonDoesNotStartASecondInstallOfARunningRow) {
  // With a phone that lacks its driver every install ends the run at once, so the next row's button
  // unlocks every row, the first one included, while its install still runs.
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone-nonode");
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  TAppListBoxItem* Inner = Add("inner.apk");
  int DemoAsked = 0;
  auto Before = Demo->OnBeforeInstall;
  Demo->OnBeforeInstall = [&DemoAsked, Before](TAppListBoxItem* Sender, bool& Cancel) {
    ++DemoAsked;
    Before(Sender, Cancel);
  };
  Server->ClearLogs();
  // No events are handled between the clicks, so neither install can have ended.
  Demo->BtnInst->click();
  Inner->BtnInst->click();
  ASSERT_TRUE(Demo->BtnInst->isEnabled());
  ASSERT_EQ(Demo->Status->text(), "正在安装");
  Demo->BtnInst->click();
  EXPECT_EQ(DemoAsked, 1);

  ASSERT_TRUE(WaitUntil([&] {
    return RunningInstalls() == 0 && Demo->Status->text() != "正在安装" && Inner->Status->text() != "正在安装";
  }, kWaitMs));
  EXPECT_EQ(Demo->Status->text(), "安装成功");
  int PmInstalls = 0;
  for (const std::vector<std::string>& Command : Server->ShellLog(kSerial))
    if (Command.size() >= 2 && Command[0] == "pm" && Command[1] == "install") ++PmInstalls;
  EXPECT_EQ(PmInstalls, 2) << "one install for each row";

  // Once its install ended the row installs again from its button.
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, kWaitMs));
  Demo->BtnInst->click();
  EXPECT_EQ(DemoAsked, 2);
  ASSERT_TRUE(WaitUntil([&] { return RunningInstalls() == 0 && Demo->Status->text() != "正在安装"; }, kWaitMs));
}

// Enter presses the install button that has the focus, the one-key button and a row's own.
TEST_F(WindowTest, EnterPressesTheFocusedInstallButton) {
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  Demo->SetChecked(false);  // the one-key run finds nothing to install
  Demo->OnBeforeInstall = [](TAppListBoxItem*, bool& Cancel) { Cancel = true; };
  for (QPushButton* Button : {Control<QPushButton>("OnekeyInstBtn"), Demo->BtnInst}) {
    SCOPED_TRACE(Button->objectName().toStdString());
    QSignalSpy Clicks(Button, &QPushButton::clicked);
    Button->setFocus();
    QTest::keyClick(Button, Qt::Key_Return);
    QTest::keyClick(Button, Qt::Key_Enter);
    EXPECT_EQ(Clicks.count(), 2);
  }
  EXPECT_EQ(Text("TxtStatus"), "未选择任何应用");
}

// The close button: a white cross on the blue title bar, sharp at scale 1 and 2.
TEST_F(WindowTest, CloseButtonIsAWhiteCrossOnTheTitle) {
  MakeForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  qztest::ExpectWhiteMarkOnTitle(*Form, *Control<QPushButton>("BtnClose"), QColor::fromString("#FF4AA5EC"));
}

TEST_F(WindowTest, OneKeyInstallWithNothingCheckedInstallsNothing) {
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  Demo->SetChecked(false);
  Server->ClearLogs();
  QTest::mouseClick(Control<QPushButton>("OnekeyInstBtn"), Qt::LeftButton);
  EXPECT_EQ(Text("TxtStatus"), "未选择任何应用");
  EXPECT_TRUE(Server->ShellLog(kSerial).empty());
  EXPECT_EQ(Demo->Status->text(), "");
  // The run mode stays until the next end: a row's own install then locks nothing but the row.
  EXPECT_TRUE(Form->Queue().QueueMode());
  Demo->BtnInst->click();
  EXPECT_TRUE(Control<QPushButton>("OnekeyInstBtn")->isEnabled());
  EXPECT_FALSE(Control<qz::TAniIndicator>("AI1")->IsRunning());
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, kWaitMs));
  EXPECT_EQ(Demo->Status->text(), "安装成功");
  EXPECT_FALSE(Form->Queue().QueueMode());
}

TEST_F(WindowTest, WindowClosedDuringAnInstallLeavesTheWorkerNothingToTouch) {
  qz::test::TPlugged Phone = qz::test::TUdevBed::Plug("phone");
  // An adb server that takes the connection and never answers, until it is shut.
  const int Listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Address), Length), 0);
  ASSERT_EQ(::listen(Listener, 4), 0);
  ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
  qztest::TScopedEnv SilentPort("ANDROID_ADB_SERVER_PORT", std::to_string(ntohs(Address.sin_port)));

  MakeForm();
  TAppListBoxItem* Demo = Add("demo.apk");
  Demo->BtnInst->click();
  ASSERT_EQ(RunningInstalls(), 1);
  Form.reset();
  Manager.reset();
  ::shutdown(Listener, SHUT_RDWR);
  for (int Client; (Client = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) ::close(Client);
  ::close(Listener);
  ASSERT_TRUE(WaitUntil([] { return RunningInstalls() == 0; }, kWaitMs));
  QCoreApplication::processEvents();  // the worker's last hand-overs find no row
}

}  // namespace
