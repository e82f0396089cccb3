// The app page against the fake adb server and the fake companion app: the rules of the rows, the
// select-all box, the refresh bracket, uninstall with its confirmation and its failures, export one row at
// a time into the chosen folder, rows freed while their commands run, a phone unplugged mid-export, and
// the commands after the link has ended and another phone is picked.
#include "MainRoad.h"

#include "CommonRoutines.h"
#include "TestFiles.h"
#include "UdevBed.h"
#include "phonelink/uPhoneSocket.h"
#include "uAppRules.h"
#include "uConfig.h"
#include "uHandsetUnitObserver.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

using namespace phonemanager;
using namespace mainroad;

namespace {

fakecompanion::TApp App(int32_t Flag, const QString& Dir, const QString& Package, const QString& Version = "1.0") {
  fakecompanion::TApp Made;
  Made.AppFlag = Flag;
  Made.AppName = Package.section('.', -1);
  Made.AppDir = Dir;
  Made.AppSize = 4096;
  Made.PackageName = Package;
  Made.VersionName = Version;
  Made.VersionCode = 1;
  return Made;
}

class AppsTest : public TMainRoadTest {
 protected:
  // A connected phone with these apps; packages listed in Installed are on it.
  void Connect(const QList<fakecompanion::TApp>& Apps, const QStringList& Installed = {}) {
    Serial = AddPhone("PhoneApps");
    for (const QString& Package : Installed) Adb().AddPackage(Serial, Package.toStdString());
    Phone->Apps = Apps;
    Make();
    ASSERT_TRUE(WaitForSession());
  }

  // A file on the phone at Path, with Size bytes of its own.
  std::string PutOnPhone(const std::string& Path, size_t Size) { return pmtest::PutOnPhone(Serial, Path, Size); }

  static void Check(TAppListBoxItem* Row) { QTest::mouseClick(Row->CheckBox, Qt::LeftButton); }

  static QString Status(const TAppListBox* List, const QString& Package) {
    const TAppListBoxItem* Item = Row(List, Package);
    return Item ? Item->StatusText() : QStringLiteral("(no row)");
  }

  std::string Serial;
};

// ---- the rules of the rows

enum class TList { User, System, None };

struct TRowCase {
  const char* Name;
  int32_t Flag;
  const char* Dir;
  const char* Package;
  const char* Version;
  TList List;
  const char* Location;
  bool UninstallButton;
};

TEST_F(AppsTest, RowsFollowTheLocationProtectionAndVersionRules) {
  const TRowCase Cases[] = {
      {"phone memory", 0, "/data/app/com.example.a-1.apk", "com.example.a", "1.0", TList::User, "手机内存", true},
      {"/system/ in any case", 0, "/system/app/Calc.apk", "com.example.calc", "2", TList::User, "手机内存", true},
      {"exactly /data/ap", 0, "/data/ap", "com.example.b", "3", TList::User, "手机内存", true},
      {"shorter than 8", 0, "/data/a", "com.example.c", "4", TList::User, "SD卡", true},
      {"storage card", 0, "/mnt/asec/com.example.d-1/pkg.apk", "com.example.d", "5", TList::User, "SD卡", true},
      {"system app", 1, "/system/app/Phone.apk", "com.example.sys", "6", TList::System, "手机内存", true},
      {"android", 0, "/system/framework/framework-res.apk", "android", "7", TList::System, "手机内存", false},
      {"com.android. in any case", 0, "/system/app/Settings.apk", "COM.Android.settings", "8", TList::System,
       "手机内存", false},
      {"com.google.android", 0, "/data/app/com.google.android.gms-1.apk", "com.google.android.gms", "9",
       TList::System, "手机内存", false},
      {"com.google.androidx", 0, "/data/app/com.google.androidx.demo-1.apk", "com.google.androidx.demo", "10",
       TList::System, "手机内存", false},
      {"com.androidx is no com.android.", 0, "/data/app/com.androidx.demo-1.apk", "com.androidx.demo", "11",
       TList::User, "手机内存", true},
      {"companion app", 0, "/data/app/com.qz6183.zhushou-1.apk", "com.qz6183.zhushou", "12", TList::System,
       "手机内存", false},
      {"version -1 as received", 0, "/data/app/com.example.v-1.apk", "com.example.v", "-1", TList::User, "手机内存",
       true},
      {"flag 3", 3, "/data/app/com.example.three-1.apk", "com.example.three", "13", TList::None, "", false},
      {"flag 256", 256, "/data/app/com.example.wrap-1.apk", "com.example.wrap", "14", TList::None, "", false},
  };
  QList<fakecompanion::TApp> Apps;
  for (const TRowCase& Case : Cases) Apps.append(App(Case.Flag, Case.Dir, Case.Package, Case.Version));
  Connect(Apps);

  for (const TRowCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TAppListBoxItem* User = Row(Form->AppListBox_User, Case.Package);
    TAppListBoxItem* System = Row(Form->AppListBox_System, Case.Package);
    EXPECT_EQ(User != nullptr, Case.List == TList::User);
    EXPECT_EQ(System != nullptr, Case.List == TList::System);
    TAppListBoxItem* Item = User ? User : System;
    if (!Item) continue;
    EXPECT_EQ(Item->Part("LocationText")->text(), Case.Location);
    EXPECT_EQ(Item->BtnUninstall->isHidden(), !Case.UninstallButton);
    EXPECT_EQ(Item->AppFlag() == 2, !Case.UninstallButton);
    EXPECT_EQ(Item->Part("StatusText")->text(), Case.Version);  // the version text as the phone sent it
  }
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用（7）");
  EXPECT_EQ(Form->NaviBtn_App_System->text(), "系统应用（6）");
}

TEST_F(AppsTest, RowSettersStoreBeforeTheirPartsExistAndShowAfterwards) {
  TAppListBoxItem Item;
  Item.SetAppName("笔记");
  Item.SetAppDir("/mnt/sdcard/x.apk");
  Item.SetSize(int64_t{5} << 30);  // beyond 32 bits
  Item.SetVersionName("-1");
  Item.SetIcon(QByteArray::fromStdString(qztest::TinyPng()));
  EXPECT_EQ(Item.Part("Caption"), nullptr);
  EXPECT_EQ(Item.StatusText(), "未知版本");

  Item.ApplyStyle();
  Item.ApplyValues();
  EXPECT_EQ(Item.Part("Caption")->text(), "笔记");
  EXPECT_EQ(Item.Part("LocationText")->text(), "SD卡");
  EXPECT_EQ(Item.Part("SizeText")->text(), qz::FormatSize(quint64{5} << 30));
  EXPECT_EQ(Item.Part("StatusText")->text(), "未知版本");
  Item.SetVersionName("2.0");
  EXPECT_EQ(Item.Part("StatusText")->text(), "2.0");
  // A location other than 0 and 1 leaves the text; an icon replaces the one before; no bytes change nothing.
  Item.SetLocation(7);
  EXPECT_EQ(Item.Part("LocationText")->text(), "SD卡");
  const QByteArray Other = QByteArray::fromStdString(qztest::TinyPng()) + "tail";
  Item.SetIcon(Other);
  EXPECT_EQ(Item.Icon(), Other);
  Item.SetIcon({});
  EXPECT_EQ(Item.Icon(), Other);
  Item.SetExportPath("/tmp/out/");
  EXPECT_EQ(Item.ExportPath(), "/tmp/out");
}

// ---- check boxes

TEST_F(AppsTest, SelectAllFollowsAndSetsTheRowsOfTheShownList) {
  Connect({App(0, "/data/app/a.apk", "com.example.a"), App(0, "/data/app/b.apk", "com.example.b"),
           App(0, "/data/app/c.apk", "com.example.c")});
  ShowAppList(false);
  const QList<TAppListBoxItem*> Rows = Form->AppListBox_User->Rows();
  ASSERT_EQ(Rows.size(), 3);
  const auto CheckedRows = [&] {
    int Count = 0;
    for (TAppListBoxItem* Item : Rows) Count += Item->Checked() && Item->CheckBox->isChecked() ? 1 : 0;
    return Count;
  };
  EXPECT_FALSE(Form->ChcbxApp->isChecked());

  // One of three checked: the box checks all three, and then unchecks all three.
  Check(Rows[1]);
  EXPECT_EQ(CheckedRows(), 1);
  QTest::mouseClick(Form->ChcbxApp, Qt::LeftButton);
  EXPECT_EQ(CheckedRows(), 3);
  EXPECT_TRUE(Form->ChcbxApp->isChecked());
  QTest::mouseClick(Form->ChcbxApp, Qt::LeftButton);
  EXPECT_EQ(CheckedRows(), 0);
  EXPECT_FALSE(Form->ChcbxApp->isChecked());

  // The box follows the rows.
  for (TAppListBoxItem* Item : Rows) Check(Item);
  EXPECT_TRUE(Form->ChcbxApp->isChecked());
  Check(Rows[0]);
  EXPECT_FALSE(Form->ChcbxApp->isChecked());
  Check(Rows[0]);
  EXPECT_TRUE(Form->ChcbxApp->isChecked());
  Check(Rows[2]);

  // An empty list counts as all checked.
  ShowAppList(true);
  EXPECT_TRUE(Form->ChcbxApp->isChecked());
  EXPECT_TRUE(Form->GetCheckedApps().isEmpty());
  ShowAppList(false);
  EXPECT_FALSE(Form->ChcbxApp->isChecked());
  EXPECT_EQ(Form->GetCheckedApps(), (QList<TAppListBoxItem*>{Rows[0], Rows[1]}));
}

// ---- refresh

TEST_F(AppsTest, RefreshIsDisabledFromTheRequestToTheLastRow) {
  QList<fakecompanion::TApp> Apps = fakecompanion::SampleApps(6, 2048);
  Connect(Apps);
  ShowAppList(false);
  Phone->ChunkSize = 64;
  Phone->ChunkDelayMs = 2;

  Form->BtnRefreshApp->click();
  EXPECT_FALSE(Form->BtnRefreshApp->isEnabled());
  EXPECT_EQ(Form->AppListBox_User->Count() + Form->AppListBox_System->Count(), 0);
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用");
  EXPECT_EQ(Form->NaviBtn_App_System->text(), "系统应用");
  bool EnabledEarly = false;
  ASSERT_TRUE(qztest::WaitUntil([&] {
    const int Rows = Form->AppListBox_User->Count() + Form->AppListBox_System->Count();
    EnabledEarly = EnabledEarly || (Rows < Apps.size() && Form->BtnRefreshApp->isEnabled());
    return Form->BtnRefreshApp->isEnabled();
  }));
  EXPECT_FALSE(EnabledEarly);
  EXPECT_EQ(Form->AppListBox_User->Count(), 4);
  EXPECT_EQ(Form->AppListBox_System->Count(), 2);
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用（4）");

  // An answer cut short by the end of the link gives the button back all the same.
  Phone->ChunkSize = 0;
  Phone->DropAppListAfter = 2;
  Form->BtnRefreshApp->click();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Form->BtnRefreshApp->isEnabled() && !PhoneSocket().Connected; }));
  EXPECT_EQ(Form->AppListBox_User->Count() + Form->AppListBox_System->Count(), 2);
  // Without the link the button asks for nothing.
  const int Requests = Phone->CountReceived(paAppList);
  Form->BtnRefreshApp->click();
  EXPECT_EQ(Phone->CountReceived(paAppList), Requests);
  EXPECT_TRUE(Form->BtnRefreshApp->isEnabled());
}

// ---- uninstall

TEST_F(AppsTest, UninstallOfSeveralAppsWithOneFailure) {
  Connect({App(0, "/data/app/a.apk", "com.example.a", "1.a"), App(0, "/data/app/b.apk", "com.example.b", "1.b"),
           App(0, "/data/app/c.apk", "com.example.c", "1.c"), App(1, "/system/app/s.apk", "com.example.sys", "1.s"),
           App(0, "/data/app/h.apk", kCompanionPackage, "1.h")},
          {"com.example.a", "com.example.b", "com.example.c", "com.example.sys"});
  Adb().ScriptShell(Serial, {"pm", "uninstall", "com.example.b"}, "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
  ShowAppList(false);
  Check(Row(Form->AppListBox_User, "com.example.a"));
  Check(Row(Form->AppListBox_User, "com.example.b"));

  // Declined: nothing happens.
  AnswerMessageBox(false);
  QTest::mouseClick(Form->BtnUninstallAppSel, Qt::LeftButton);
  EXPECT_EQ(BoxCaption, "卸载应用");
  EXPECT_EQ(BoxText, "确定卸载选中的 2 个应用？");
  EXPECT_EQ(CountShell(Serial, {"pm", "uninstall"}), 0);
  EXPECT_EQ(Form->AppListBox_User->Count(), 3);

  AnswerMessageBox(true);
  QTest::mouseClick(Form->BtnUninstallAppSel, Qt::LeftButton);
  ASSERT_TRUE(qztest::WaitUntil([&] {
    return !Row(Form->AppListBox_User, "com.example.a") && Status(Form->AppListBox_User, "com.example.b") == "卸载失败";
  }));
  TAppListBoxItem* Failed = Row(Form->AppListBox_User, "com.example.b");
  EXPECT_FALSE(Failed->BtnUninstall->isHidden());
  EXPECT_EQ(Status(Form->AppListBox_User, "com.example.c"), "1.c");
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用（2）");
  EXPECT_EQ(Adb().Packages(Serial), (std::set<std::string>{kCompanionPackage, "com.example.b", "com.example.c",
                                                            "com.example.sys"}));

  // A checked companion-app row is left as it is.
  ShowAppList(true);
  Check(Row(Form->AppListBox_System, "com.example.sys"));
  Check(Row(Form->AppListBox_System, kCompanionPackage));
  AnswerMessageBox(true);
  QTest::mouseClick(Form->BtnUninstallAppSel, Qt::LeftButton);
  EXPECT_EQ(BoxText, "确定卸载选中的 2 个应用？");
  ASSERT_TRUE(qztest::WaitUntil([&] { return !Row(Form->AppListBox_System, "com.example.sys"); }));
  EXPECT_EQ(Status(Form->AppListBox_System, kCompanionPackage), "1.h");
  EXPECT_EQ(CountShell(Serial, {"pm", "uninstall", kCompanionPackage}), 0);
  EXPECT_EQ(Adb().Packages(Serial).count(kCompanionPackage), 1u);
  EXPECT_EQ(Form->NaviBtn_App_System->text(), "系统应用（1）");
}

// ---- export

TEST_F(AppsTest, ExportPullsOneRowAtATimeIntoTheChosenFolder) {
  Connect({App(0, "/data/app/com.example.one-1/pkg.apk", "com.example.one", "1.1"),
           App(0, "/data/app/com.example.two-2.apk", "com.example.two", "1.2"),
           App(0, "/data/app/com.example.gone-1.apk", "com.example.gone", "1.3"),
           App(0, "/data/app/../pkg.apk", "com.example.dots", "1.4")});
  const std::string One = PutOnPhone("/data/app/com.example.one-1/pkg.apk", 300 * 1024);
  const std::string Two = PutOnPhone("/data/app/com.example.two-2.apk", 1024 * 1024 + 7);
  const std::string Dots = PutOnPhone("/data/pkg.apk", 999);
  ShowAppList(false);
  QTemporaryDir Out;
  const QList<TAppListBoxItem*> Rows = Form->AppListBox_User->Rows();
  for (TAppListBoxItem* Item : Rows) Check(Item);

  // The picker opens at the download folder; cancelling it does nothing.
  QTemporaryDir Downloads;
  Config().SetDownloadPath(Downloads.path());
  AnswerFolderPicker({});
  Form->BtnExportAppSel->click();
  EXPECT_EQ(PickerCaption, "选择导出位置");
  EXPECT_EQ(PickerStart, Downloads.path());
  EXPECT_TRUE(Form->BtnExportAppSel->isEnabled());
  EXPECT_EQ(Rows[0]->StatusText(), "1.1");

  AnswerFolderPicker(Out.path());
  Form->BtnExportAppSel->click();
  EXPECT_FALSE(Form->BtnExportAppSel->isEnabled());
  EXPECT_EQ(Rows[0]->StatusText(), "正在导出");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Rows[i]->StatusText(), "等待导出") << i;
  int MostAtOnce = 0;
  ASSERT_TRUE(qztest::WaitUntil([&] {
    int Running = 0;
    for (TAppListBoxItem* Item : Rows) Running += Item->StatusText() == "正在导出" ? 1 : 0;
    MostAtOnce = std::max(MostAtOnce, Running);
    return Form->BtnExportAppSel->isEnabled();
  }, 30000));
  EXPECT_EQ(MostAtOnce, 1);

  // A package file in a folder of its own takes the folder's name; others keep their own; a folder named
  // ".." is no name; a file that is not there is a failed export.
  const std::filesystem::path Folder(Out.path().toStdString());
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.one-1.apk"), One);
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.two-2.apk"), Two);
  EXPECT_EQ(qztest::ReadFile(Folder / "pkg.apk"), Dots);
  EXPECT_EQ(QDir(Out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
  EXPECT_EQ(Rows[0]->ExportPath(), Out.path() + "/com.example.one-1.apk");
  EXPECT_EQ(Rows[0]->StatusText(), "1.1");
  EXPECT_EQ(Rows[1]->StatusText(), "1.2");
  EXPECT_EQ(Rows[2]->StatusText(), "导出失败");
  EXPECT_EQ(Rows[3]->StatusText(), "1.4");

  // In queue order.
  std::vector<std::string> Pulls;
  for (const std::string& Entry : Adb().SyncLog(Serial))
    if (Entry.rfind("RECV ", 0) == 0) Pulls.push_back(Entry.substr(5));
  ASSERT_EQ(Pulls.size(), 4u);
  EXPECT_EQ(Pulls[0], "/data/app/com.example.one-1/pkg.apk");
  EXPECT_EQ(Pulls[1], "/data/app/com.example.two-2.apk");
  EXPECT_EQ(Pulls[2], "/data/app/com.example.gone-1.apk");
}

TEST_F(AppsTest, RowsFreedWhileTheirCommandsRunAreLeftAlone) {
  Connect({App(0, "/data/app/a.apk", "com.example.a", "1.a"), App(0, "/data/app/b.apk", "com.example.b", "1.b"),
           App(0, "/data/app/c.apk", "com.example.c", "1.c")},
          {"com.example.a", "com.example.b", "com.example.c"});
  PutOnPhone("/data/app/a.apk", 2 * 1024 * 1024);
  PutOnPhone("/data/app/b.apk", 1000);
  ShowAppList(false);
  Check(Row(Form->AppListBox_User, "com.example.a"));
  Check(Row(Form->AppListBox_User, "com.example.b"));
  QTemporaryDir Out;

  // Export of a (b waiting), uninstall of c, then a refresh frees all three rows before any result is back.
  AnswerFolderPicker(Out.path());
  Form->BtnExportAppSel->click();
  ASSERT_EQ(Status(Form->AppListBox_User, "com.example.a"), "正在导出");
  Row(Form->AppListBox_User, "com.example.c")->BtnUninstall->click();
  ASSERT_EQ(Status(Form->AppListBox_User, "com.example.c"), "正在卸载");
  Form->BtnRefreshApp->click();
  EXPECT_EQ(Form->AppListBox_User->Count(), 0);

  ASSERT_TRUE(qztest::WaitUntil([&] {
    return Form->BtnExportAppSel->isEnabled() && Form->BtnRefreshApp->isEnabled() &&
           Adb().Packages(Serial).count("com.example.c") == 0;
  }, 30000));
  // The new rows know nothing of the old results; b was never pulled.
  ASSERT_EQ(Form->AppListBox_User->Count(), 3);
  EXPECT_EQ(Status(Form->AppListBox_User, "com.example.a"), "1.a");
  EXPECT_EQ(Status(Form->AppListBox_User, "com.example.b"), "1.b");
  EXPECT_EQ(Status(Form->AppListBox_User, "com.example.c"), "1.c");
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用（3）");
  EXPECT_FALSE(QFileInfo::exists(Out.path() + "/b.apk"));
}

TEST_F(AppsTest, APhoneUnpluggedMidExport) {
  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug("phone");
  Connect({App(0, "/data/app/one.apk", "com.example.one", "1.1"), App(0, "/data/app/two.apk", "com.example.two", "1.2"),
           App(0, "/data/app/three.apk", "com.example.three", "1.3")});
  const std::string One = PutOnPhone("/data/app/one.apk", 4 * 1024 * 1024);
  PutOnPhone("/data/app/two.apk", 1000);
  PutOnPhone("/data/app/three.apk", 1000);
  ShowAppList(false);
  const QList<TAppListBoxItem*> Rows = Form->AppListBox_User->Rows();
  for (TAppListBoxItem* Item : Rows) Check(Item);
  QSignalSpy Changed(Form.get(), &TMainForm::DeviceChanged);
  QTemporaryDir Out;

  AnswerFolderPicker(Out.path());
  Form->BtnExportAppSel->click();
  ASSERT_EQ(Rows[0]->StatusText(), "正在导出");
  Adb().RemoveDevice(Serial);
  Usb.Unplug();

  ASSERT_TRUE(qztest::WaitUntil([&] {
    return Form->BtnExportAppSel->isEnabled() && HomePage() == kDeviceList && Changed.count() > 0 &&
           !HandsetUnitObserver().Refreshing();
  }, 30000));
  // The first pull may have ended before the phone went; the later ones fail; nothing half-written stays.
  EXPECT_EQ(Rows[1]->StatusText(), "导出失败");
  EXPECT_EQ(Rows[2]->StatusText(), "导出失败");
  const QStringList Left = QDir(Out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  if (Rows[0]->StatusText() == "1.1") {
    EXPECT_EQ(Left, QStringList{"one.apk"});
    EXPECT_EQ(qztest::ReadFile(std::filesystem::path(Out.path().toStdString()) / "one.apk"), One);
  } else {
    EXPECT_EQ(Rows[0]->StatusText(), "导出失败");
    EXPECT_TRUE(Left.isEmpty()) << Left.join(' ').toStdString();
  }
  // The session has ended; the rows stay; the device list is empty.
  EXPECT_FALSE(PhoneSocket().Connected);
  EXPECT_EQ(Form->TxtStatus->text(), "Fake Phone X1 已经断开连接");
  EXPECT_EQ(Form->AppListBox_User->Count(), 3);
  EXPECT_EQ(Form->DeviceListBox->count(), 0);
}

// ---- two phones

// Phones A and B with the same apps: A is connected and its app list shown, with two rows checked, then
// A's link ends while A stays plugged in.
class TwoPhonesTest : public AppsTest {
 protected:
  void ConnectAThenEndItsLink(bool BHasCompanion) {
    A = AddPhone("PhoneA");
    B = AddPhone("PhoneB", BHasCompanion, BHasCompanion);
    for (const std::string& Phone : {A, B})
      for (const char* Package : {"com.example.a", "com.example.b"}) Adb().AddPackage(Phone, Package);
    PutOnPhone(A, "/data/app/a.apk");
    PutOnPhone(B, "/data/app/a.apk");
    Phone->Apps = {App(0, "/data/app/a.apk", "com.example.a", "1.a"), App(0, "/data/app/b.apk", "com.example.b", "1.b")};
    Make();
    ASSERT_TRUE(qztest::WaitUntil([&] { return Form->DeviceListBox->count() == 2; }));
    ClickDevice("PhoneA");
    ASSERT_TRUE(WaitForSession());
    ShowAppList(false);
    RowA = Row(Form->AppListBox_User, "com.example.a");
    Check(RowA);
    Check(Row(Form->AppListBox_User, "com.example.b"));

    Phone->DropClient();
    ASSERT_TRUE(qztest::WaitUntil([&] {
      return !PhoneSocket().Connected && HomePage() == kDeviceList && Form->DeviceListBox->count() == 2;
    }));
  }

  static void PutOnPhone(const std::string& Serial, const std::string& Path) { pmtest::PutOnPhone(Serial, Path, 1000); }
  // What the app commands asked of phone Serial: uninstalls and pulls.
  static int Asked(const std::string& Serial) {
    int Pulls = 0;
    for (const std::string& Entry : Adb().SyncLog(Serial)) Pulls += Entry.rfind("RECV ", 0) == 0 ? 1 : 0;
    return CountShell(Serial, {"pm", "uninstall"}) + Pulls;
  }
  // Clicks Button and returns the status text it left.
  QString Press(QPushButton* Button) {
    Form->TxtStatus->clear();
    Button->click();
    return Form->TxtStatus->text();
  }

  std::string A, B;
  QPointer<TAppListBoxItem> RowA;
};

TEST_F(TwoPhonesTest, CommandsWaitForTheLinkAndAnotherPhoneEmptiesTheLists) {
  ConnectAThenEndItsLink(false);
  // The lists stay, but no command acts without the link: each says so.
  ASSERT_FALSE(RowA.isNull());
  const int Requests = Phone->CountReceived(paAppList);
  EXPECT_EQ(Press(RowA->BtnUninstall), "设备未连接");
  EXPECT_EQ(RowA->StatusText(), "1.a");
  EXPECT_FALSE(RowA->BtnUninstall->isHidden());
  for (QPushButton* Command : {Form->BtnUninstallAppSel, Form->BtnExportAppSel, Form->BtnRefreshApp})
    EXPECT_EQ(Press(Command), "设备未连接") << Command->objectName().toStdString();
  EXPECT_EQ(Phone->CountReceived(paAppList), Requests);

  // B, without the companion app, is picked: A's rows go.
  ClickDevice("PhoneB");
  ASSERT_TRUE(qztest::WaitUntil([&] { return HomePage() == kHelperPage; }));
  EXPECT_TRUE(RowA.isNull());
  EXPECT_EQ(Form->AppListBox_User->Count() + Form->AppListBox_System->Count(), 0);
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用");
  for (QPushButton* Command : {Form->BtnUninstallAppSel, Form->BtnExportAppSel})
    EXPECT_EQ(Press(Command), "设备未连接") << Command->objectName().toStdString();

  EXPECT_EQ(Asked(A), 0);
  EXPECT_EQ(Asked(B), 0);
  EXPECT_EQ(Adb().Packages(B).count("com.example.a"), 1u);
}

TEST_F(TwoPhonesTest, APickedPhonesCommandsActOnItsOwnList) {
  ConnectAThenEndItsLink(true);
  // Between B's greeting and B's list no row of A is left to act on B.
  bool Greeted = false, RowLeft = true;
  int RowsLeft = -1;
  QObject::connect(Phone.get(), &fakecompanion::TFakeCompanion::FrameReceived, Form.get(),
                   [&](const fakecompanion::TReceivedFrame& Frame) {
                     if (Frame.Action != paDeviceInfo || Greeted) return;
                     Greeted = PhoneSocket().Connected;
                     RowLeft = !RowA.isNull();
                     RowsLeft = Form->AppListBox_User->Count() + Form->AppListBox_System->Count();
                     if (RowA) RowA->BtnUninstall->click();
                   });
  const int Requests = Phone->CountReceived(paAppList);
  ClickDevice("PhoneB");
  ASSERT_TRUE(qztest::WaitUntil([&] {
    return HomePage() == kDevicePanel && Phone->CountReceived(paAppList) > Requests && Form->BtnRefreshApp->isEnabled();
  }, 15000));
  EXPECT_TRUE(Greeted);
  EXPECT_FALSE(RowLeft);
  EXPECT_EQ(RowsLeft, 0);
  EXPECT_EQ(Asked(B), 0);

  // B's own rows act on B, also while a row's uninstall of the former phone's list would still be asked for.
  TAppListBoxItem* RowB = Row(Form->AppListBox_User, "com.example.a");
  ASSERT_NE(RowB, nullptr);
  RowB->BtnUninstall->click();
  ASSERT_TRUE(qztest::WaitUntil([&] { return !Row(Form->AppListBox_User, "com.example.a"); }));
  EXPECT_EQ(CountShell(B, {"pm", "uninstall", "com.example.a"}), 1);
  EXPECT_EQ(Adb().Packages(B).count("com.example.a"), 0u);
  EXPECT_EQ(Asked(A), 0);
  EXPECT_EQ(Adb().Packages(A).count("com.example.a"), 1u);
}

}  // namespace
