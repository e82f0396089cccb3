// The home page against the fake adb server and the fake companion app: a single phone connects by itself
// and shows its panel and apps, two phones wait for a click, a phone waiting for the user's consent shows a
// hint and connects once allowed, a refresh begun as another ends lists each phone once, a missing
// companion app is installed from the program's folder, a session ends from the phone's side, and links
// that fail end like closed sessions without connecting again and again.
#include "MainRoad.h"

#include "CommonRoutines.h"
#include "TestFiles.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhoneSocket.h"
#include "uAdbRelay.h"
#include "uAppRules.h"
#include "uHandsetUnitObserver.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace phonemanager;
using namespace mainroad;

namespace {

fakecompanion::TApp App(int32_t Flag, const QString& Name, const QString& Dir, const QString& Package,
                        const QString& Version, QByteArray Icon = {}) {
  fakecompanion::TApp Made;
  Made.AppFlag = Flag;
  Made.AppName = Name;
  Made.AppDir = Dir;
  Made.AppSize = 123456;
  Made.PackageName = Package;
  Made.VersionName = Version;
  Made.VersionCode = 7;
  Made.Icon = std::move(Icon);
  return Made;
}

// What the window shows at the moment its link ends, read right after its own session-closed handling.
struct TClosedView {
  QString Status;
  QString BalloonTitle;
  QString BalloonHint;
  int Page = kNoPage;
  bool Connected = true;
  bool Refreshing = false;
};

class ConnectTest : public TMainRoadTest {
 protected:
  // Records the window's state at every end of the link (after the window's handler, connected first).
  void WatchCloses() {
    QObject::connect(&PhoneSocket(), &QAbstractSocket::stateChanged, Form.get(), [this](QAbstractSocket::SocketState State) {
      if (State != QAbstractSocket::UnconnectedState) return;
      TClosedView View;
      View.Status = Form->TxtStatus->text();
      View.BalloonTitle = Form->TrayIcon->property("BalloonTitle").toString();
      View.BalloonHint = Form->TrayIcon->property("BalloonHint").toString();
      View.Page = HomePage();
      View.Connected = PhoneSocket().Connected;
      View.Refreshing = HandsetUnitObserver().Refreshing();
      Closes.push_back(View);
    });
  }

  void ClickDeviceRow(int Row) {
    QListWidget* List = Form->DeviceListBox;
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(List->item(Row)).center());
  }

  int AmStarts(const std::string& Serial) {
    return CountShell(Serial, {"am", "start", "-W", "-n", "com.qz6183.zhushou/.Main"});
  }

  bool Requested(const std::string& Request) {
    const std::vector<std::string> Requests = Adb().HostRequests();
    return std::find(Requests.begin(), Requests.end(), Request) != Requests.end();
  }

  std::vector<TClosedView> Closes;
};

TEST_F(ConnectTest, OnePhoneConnectsByItselfAndShowsItsPanelAndApps) {
  const std::string Serial = AddPhone("PhoneX1");
  const QByteArray Icon = QByteArray::fromStdString(qztest::TinyPng());
  Phone->Apps = {App(0, "笔记", "/data/app/com.example.notes-1/pkg.apk", "com.example.notes", "2.1", Icon),
                 App(1, "电话", "/system/app/Phone.apk", "com.android.phone", "4.4"),
                 App(0, "6183手机助手", "/data/app/com.qz6183.zhushou-1.apk", "com.qz6183.zhushou", "1.0"),
                 App(3, "Odd", "/data/app/com.example.odd-1.apk", "com.example.odd", "1")};
  Make();
  ASSERT_TRUE(WaitForSession());

  // Greeted once, asked once for the facts and once for the apps, each as a 6-byte frame.
  EXPECT_EQ(Phone->CountReceived(paHello), 1);
  EXPECT_EQ(Phone->CountReceived(paDeviceInfo), 1);
  EXPECT_EQ(Phone->CountReceived(paAppList), 1);
  for (const fakecompanion::TReceivedFrame& Frame : Phone->Received()) EXPECT_EQ(Frame.Raw.size(), 6);
  EXPECT_EQ(AmStarts(Serial), 1);
  EXPECT_TRUE(Requested("host-serial:" + Serial + ":forward:tcp:6183;tcp:26183"));
  EXPECT_EQ(qz::AdbRelayInstance().DeviceID, QString::fromStdString(Serial).toStdU16String());
  for (const char* Folder : {"sdcard/6183Helper", "sdcard/6183Helper/Ringtone", "sdcard/6183Helper/Picture"})
    EXPECT_TRUE(std::filesystem::is_directory(Adb().Root(Serial) / Folder)) << Folder;

  // The status names the phone as the device list did; the panel as the phone reports itself.
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneX1 已连接");
  EXPECT_EQ(Form->TxtConTitle->text(), "正在获取设备信息...");
  EXPECT_EQ(Form->TxtModel->text(), "Fake Phone X1");
  EXPECT_EQ(Form->TxtModel2->text(), "手机型号：Fake Phone X1");
  EXPECT_EQ(Form->TxtRAMCapacity->text(), "RAM容量：" + qz::FormatSize(1073741824));
  EXPECT_EQ(Form->TxtROMCapacity->text(), "ROM容量：" + qz::FormatSize(8589934592));
  EXPECT_EQ(Form->TxtResolution->text(), "主屏分辨率：720*1280");
  EXPECT_EQ(Form->TxtDeviceId->text(), "设备序列：" + QString::fromStdString(Serial));
  EXPECT_EQ(Form->TxtSysVer->text(), "系统版本：4.0.4");
  EXPECT_EQ(Form->TxtIMEI->text(), "手机串号：861234567890123");
  EXPECT_EQ(Form->TxtROMUsed->text(), "已用：" + qz::FormatSize(3221225472));
  EXPECT_EQ(Form->TxtROMRemaining->text(), "剩余：" + qz::FormatSize(5368709120));
  EXPECT_DOUBLE_EQ(double(Form->ProgressBarROM->value()) / Form->ProgressBarROM->maximum(), 0.375);

  // The user app in the user list; the system app and the companion app (never uninstalled) in the
  // system list; an app of flag 3 in none.
  ASSERT_EQ(Form->AppListBox_User->Count(), 1);
  ASSERT_EQ(Form->AppListBox_System->Count(), 2);
  EXPECT_EQ(Form->NaviBtn_App_User->text(), "普通应用（1）");
  EXPECT_EQ(Form->NaviBtn_App_System->text(), "系统应用（2）");
  TAppListBoxItem* Notes = Row(Form->AppListBox_User, "com.example.notes");
  ASSERT_NE(Notes, nullptr);
  EXPECT_EQ(Notes->Part("Caption")->text(), "笔记");
  EXPECT_EQ(Notes->Part("StatusText")->text(), "2.1");
  EXPECT_EQ(Notes->Part("SizeText")->text(), qz::FormatSize(123456));
  EXPECT_EQ(Notes->Part("LocationText")->text(), "手机内存");
  EXPECT_EQ(Notes->VersionCode, 7);
  EXPECT_EQ(Notes->Icon(), Icon);
  EXPECT_FALSE(Notes->IconImg->pixmap().isNull());
  EXPECT_FALSE(Notes->BtnUninstall->isHidden());
  TAppListBoxItem* Companion = Row(Form->AppListBox_System, kCompanionPackage);
  ASSERT_NE(Companion, nullptr);
  EXPECT_EQ(Companion->AppFlag(), 2);
  EXPECT_TRUE(Companion->BtnUninstall->isHidden());

  // A style applied while connected sends its colours once, as the only item of a paSkin frame.
  Book.SetBrush("Brush_BG2Fill", QColor::fromRgba(0xFF112233));
  Book.Apply();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Phone->CountReceived(paSkin) == 1; }));
  const fakecompanion::TReceivedFrame& Skin = Phone->Received().last();
  ASSERT_EQ(Skin.Xml.size(), 1);
  EXPECT_TRUE(Skin.Files.value(0).isEmpty());
  QDomDocument Colours;
  ASSERT_TRUE(Colours.setContent(Skin.Xml[0]));
  EXPECT_EQ(Colours.documentElement().tagName(), "Skin");
  EXPECT_EQ(Colours.documentElement().firstChildElement("dise").text(), "#FF112233");
  EXPECT_EQ(Colours.documentElement().firstChildElement("nbk").text(), "#FFA0D0F5");
  EXPECT_EQ(Colours.documentElement().firstChildElement("wbk").text(), "#FF455C6E");
}

TEST_F(ConnectTest, TwoPhonesWaitForAClickAndTheClickedOneConnects) {
  const std::string A = AddPhone("PhoneA");
  const std::string B = AddPhone("PhoneB", true, false);
  Make();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Form->DeviceListBox->count() == 2; }));
  // Rows from the last device of the list to the first.
  EXPECT_EQ(Form->DeviceListBox->item(0)->text(), "PhoneB");
  EXPECT_EQ(Form->DeviceListBox->item(1)->text(), "PhoneA");
  EXPECT_EQ(HomePage(), kDeviceList);
  EXPECT_EQ(AmStarts(A) + AmStarts(B), 0);

  ClickDeviceRow(1);
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneA 正在连接...");
  EXPECT_EQ(HomePage(), kConnecting);
  ASSERT_TRUE(WaitForSession());
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneA 已连接");
  EXPECT_EQ(Form->TxtDeviceId->text(), "设备序列：" + QString::fromStdString(A));
  EXPECT_EQ(AmStarts(A), 1);
  EXPECT_EQ(AmStarts(B), 0);
  EXPECT_TRUE(Requested("host-serial:" + A + ":forward:tcp:6183;tcp:26183"));
}

// A phone plugged in for the first time waits for the user to allow USB debugging on it: it is listed with
// the hint and a click does not connect it. Allowing it raises no device event; it is connected all the same.
TEST_F(ConnectTest, APhoneWaitingForConsentShowsTheHintAndConnectsOnceAllowed) {
  const std::string Serial = AddPhone("PhoneU");
  Adb().SetState(Serial, "unauthorized");
  Make();
  const QString Waiting = QString::fromStdString(Serial) + "（请在手机上允许USB调试）";
  ASSERT_TRUE(qztest::WaitUntil([&] { return Form->DeviceListBox->count() == 1; }));
  EXPECT_EQ(Form->DeviceListBox->item(0)->text(), Waiting);
  EXPECT_EQ(HomePage(), kDeviceList);
  const QString Status = Form->TxtStatus->text();
  ClickDeviceRow(0);
  EXPECT_EQ(HomePage(), kDeviceList);
  EXPECT_EQ(Form->TxtStatus->text(), Status);

  QSignalSpy Changed(Form.get(), &TMainForm::DeviceChanged);
  Adb().SetState(Serial, "device");
  ASSERT_TRUE(WaitForSession());
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneU 已连接");
  EXPECT_EQ(Form->DeviceListBox->item(0)->text(), "PhoneU");
  EXPECT_EQ(Changed.count(), 0);
  EXPECT_EQ(AmStarts(Serial), 1);
  EXPECT_FALSE(HandsetUnitObserver().Polling());
}

// A phone waiting for consent does not count for the one-phone connect: the ready one beside it connects by
// itself, and allowing the other later connects nothing more.
TEST_F(ConnectTest, APhoneWaitingForConsentLeavesTheOtherConnectingByItself) {
  const std::string Ready = AddPhone("PhoneR");
  const std::string Locked = AddPhone("PhoneL");
  Adb().SetState(Locked, "unauthorized");
  Make();
  ASSERT_TRUE(WaitForSession());
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneR 已连接");
  ASSERT_EQ(Form->DeviceListBox->count(), 2);
  EXPECT_EQ(Form->DeviceListBox->item(0)->text(), QString::fromStdString(Locked) + "（请在手机上允许USB调试）");
  EXPECT_EQ(Form->DeviceListBox->item(1)->text(), "PhoneR");

  Adb().SetState(Locked, "device");
  ASSERT_TRUE(qztest::WaitUntil([&] { return Form->DeviceListBox->item(0)->text() == "PhoneL"; }));
  EXPECT_FALSE(HandsetUnitObserver().Polling());
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneR 已连接");
  EXPECT_EQ(AmStarts(Ready), 1);
  EXPECT_EQ(AmStarts(Locked), 0);
}

// A device change right as a refresh ends: its worker has read the list and waits for the window when the
// next refresh starts. Both lists arrive; after each the rows are the observer's list, each phone once.
TEST_F(ConnectTest, ARefreshBegunAsAnotherEndsListsEachPhoneOnce) {
  AddPhone("PhoneA");
  AddPhone("PhoneB");
  Make();
  THandsetUnitObserver& Observer = HandsetUnitObserver();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Form->DeviceListBox->count() == 2 && !Observer.Refreshing(); }));
  std::vector<std::pair<int, int>> HandOvers;  // rows and the observer's devices at each
  QObject::connect(Form.get(), &TMainForm::DevicesRefreshed, Form.get(),
                   [&] { HandOvers.emplace_back(Form->DeviceListBox->count(), Observer.Count()); });

  TWindowMessage Change(WM_DEVICE_CHANGED, 0, 0);
  QCoreApplication::sendEvent(Form.get(), &Change);
  ASSERT_TRUE(qztest::PollUntil([&] { return !Observer.Refreshing(); }, std::chrono::seconds(10)));
  QCoreApplication::sendEvent(Form.get(), &Change);
  EXPECT_TRUE(Observer.Refreshing());
  EXPECT_EQ(Form->DeviceListBox->count(), 0);

  ASSERT_TRUE(qztest::WaitUntil([&] { return HandOvers.size() == 2; }));
  EXPECT_EQ(HandOvers, (std::vector<std::pair<int, int>>{{2, 2}, {2, 2}}));
  EXPECT_EQ(Form->DeviceListBox->item(0)->text(), "PhoneB");
  EXPECT_EQ(Form->DeviceListBox->item(1)->text(), "PhoneA");
  EXPECT_EQ(HomePage(), kDeviceList);
}

// The companion app is missing: the install page, and an install from "6183Helper.apk" beside the program.
enum class THelperPackage { Missing, Broken, Good };

class MissingCompanionTest : public ConnectTest, public ::testing::WithParamInterface<THelperPackage> {};

TEST_P(MissingCompanionTest, LeadsToTheInstallPage) {
  const std::string Serial = AddPhone("PhoneC", false);
  const std::filesystem::path Package = std::filesystem::path(ProgramDir.path().toStdString()) / "6183Helper.apk";
  if (GetParam() == THelperPackage::Broken) qztest::WriteFile(Package, "not a zip archive");
  if (GetParam() == THelperPackage::Good) {
    qztest::ApkSpec Spec;
    Spec.packageName = kCompanionPackage;
    qztest::MakeApk(Package, Spec);
  }
  Make();
  ASSERT_TRUE(qztest::WaitUntil([&] { return HomePage() == kHelperPage; }));
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneC 未安装6183手机助手");

  switch (GetParam()) {
    case THelperPackage::Missing:
      QTest::mouseClick(Form->Button3, Qt::LeftButton);
      EXPECT_EQ(Form->TxtStatus->text(), "6183手机助手安装包不存在");
      EXPECT_EQ(HomePage(), kHelperPage);
      QTest::mouseClick(Form->Button1, Qt::LeftButton);
      EXPECT_EQ(Form->TxtStatus->text(), "设备未连接");
      EXPECT_EQ(HomePage(), kDeviceList);
      EXPECT_EQ(AmStarts(Serial), 1);
      break;
    case THelperPackage::Broken:
      AnswerMessageBox(true);
      QTest::mouseClick(Form->Button3, Qt::LeftButton);
      EXPECT_EQ(HomePage(), kConnecting);
      EXPECT_EQ(Form->TxtConTitle->text(), "正在安装6183手机助手...");
      ASSERT_TRUE(qztest::WaitUntil([&] { return !BoxCaption.isEmpty(); }, 60000));
      EXPECT_EQ(BoxCaption, "安装失败");
      EXPECT_EQ(BoxText, "未知错误");
      EXPECT_EQ(HomePage(), kHelperPage);
      EXPECT_EQ(Adb().Packages(Serial).count(kCompanionPackage), 0u);
      break;
    case THelperPackage::Good:
      QTest::mouseClick(Form->Button3, Qt::LeftButton);
      EXPECT_EQ(Form->TxtConTitle->text(), "正在安装6183手机助手...");
      ASSERT_TRUE(WaitForSession(60000));
      EXPECT_EQ(Adb().Packages(Serial).count(kCompanionPackage), 1u);
      EXPECT_EQ(AmStarts(Serial), 2);
      EXPECT_EQ(Form->TxtStatus->text(), "PhoneC 已连接");
      break;
  }
}

std::string PackageName(const ::testing::TestParamInfo<THelperPackage>& Info) {
  static const char* const kNames[] = {"Missing", "Broken", "Good"};
  return kNames[static_cast<int>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Package, MissingCompanionTest,
                         ::testing::Values(THelperPackage::Missing, THelperPackage::Broken, THelperPackage::Good),
                         PackageName);

TEST_F(ConnectTest, ThePhoneEndingTheSessionReturnsToTheDeviceListAndReconnectsAfterEveryGoodSession) {
  // Short enough for the links never greeted below, long enough for a loaded machine's greetings.
  Options.GreetingTimeout = std::chrono::milliseconds(5000);
  const std::string Serial = AddPhone("PhoneD");
  Phone->Apps = {App(0, "笔记", "/data/app/com.example.notes-1/pkg.apk", "com.example.notes", "2.1")};
  Make();
  WatchCloses();
  ASSERT_TRUE(WaitForSession());
  QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);

  Phone->SendBye();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Closes.size() == 1 && Phone->CountReceived(paBye) == 1; }));
  EXPECT_EQ(Closes[0].Status, "Fake Phone X1 已经断开连接");
  EXPECT_EQ(Closes[0].BalloonTitle, "Fake Phone X1 已断开");
  EXPECT_EQ(Closes[0].BalloonHint, "请尝试重新连接");
  EXPECT_EQ(Closes[0].Page, kDeviceList);
  EXPECT_FALSE(Closes[0].Connected);
  EXPECT_TRUE(Closes[0].Refreshing);
  // The lists stay as they were.
  EXPECT_EQ(Form->AppListBox_User->Count(), 1);

  // The refresh finds the phone again and connects it by itself; a session that was greeted gives the
  // automatic connect its tries back, so this goes on however many sessions end.
  for (int Hellos = 2; Hellos <= 4; ++Hellos) {
    ASSERT_TRUE(qztest::WaitUntil([&] { return PhoneSocket().Connected && Phone->CountReceived(paHello) == Hellos; }))
        << Hellos;
    Phone->SendBye();
    ASSERT_TRUE(qztest::WaitUntil([&] { return Closes.size() == static_cast<size_t>(Hellos); })) << Hellos;
  }

  // A link that is never greeted is tried once more by itself, then the device list stays up.
  Phone->AnswerHello = false;
  ASSERT_TRUE(qztest::WaitUntil([&] { return Closes.size() == 6; }, 40000));
  const qsizetype RefreshesAtClose = Refreshed.count();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() > RefreshesAtClose; }));
  EXPECT_EQ(Form->DeviceListBox->count(), 1);
  EXPECT_EQ(HomePage(), kDeviceList);
  EXPECT_EQ(AmStarts(Serial), 6);

  // A click is the user's: it connects again.
  Phone->AnswerHello = true;
  const int HellosBefore = Phone->CountReceived(paHello);
  ASSERT_EQ(Form->DeviceListBox->count(), 1);
  ClickDeviceRow(0);
  ASSERT_TRUE(qztest::WaitUntil(
      [&] { return PhoneSocket().Connected && Phone->CountReceived(paHello) == HellosBefore + 1; }, 30000));
}

// Links that fail: nothing behind the phone's port, a greeting with another magic number, no greeting at
// all, and bytes that are not frames. Each ends like a closed session, and the phone is connected by
// itself once more, not again and again.
enum class TBadPeer { Nothing, WrongMagic, Silent, NotFrames };

class FailingLinkTest : public ConnectTest, public ::testing::WithParamInterface<TBadPeer> {};

TEST_P(FailingLinkTest, EndsLikeAClosedSessionAndIsRetriedOnce) {
  Options.GreetingTimeout = std::chrono::milliseconds(300);
  const std::string Serial = AddPhone("PhoneE", true, GetParam() != TBadPeer::Nothing);
  Phone->WrongMagic = GetParam() == TBadPeer::WrongMagic;
  Phone->AnswerHello = GetParam() == TBadPeer::WrongMagic;
  if (GetParam() == TBadPeer::NotFrames)
    QObject::connect(Phone.get(), &fakecompanion::TFakeCompanion::ClientConnected, Phone.get(),
                     [this] { Phone->SendRaw("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n"); });
  Make();
  WatchCloses();
  QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);

  // The first connect and one retry, then the refresh after the second end connects nothing.
  ASSERT_TRUE(qztest::WaitUntil([&] { return Closes.size() == 2; }, 20000));
  const qsizetype RefreshesAtClose = Refreshed.count();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() > RefreshesAtClose; }));
  EXPECT_EQ(AmStarts(Serial), 2);
  EXPECT_EQ(HomePage(), kDeviceList);
  EXPECT_FALSE(PhoneSocket().Connected);
  EXPECT_EQ(Form->TxtStatus->text(), "PhoneE 已经断开连接");
  for (const TClosedView& Close : Closes) {
    EXPECT_EQ(Close.Page, kDeviceList);
    EXPECT_FALSE(Close.Connected);
  }
  EXPECT_EQ(Phone->CountReceived(paDeviceInfo), 0);

  // A click tries once more, and the link that fails again is retried once by itself.
  ClickDeviceRow(0);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Closes.size() == 4; }, 20000));
  const qsizetype RefreshesAtLastClose = Refreshed.count();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() > RefreshesAtLastClose; }));
  EXPECT_EQ(AmStarts(Serial), 4);
  EXPECT_EQ(HomePage(), kDeviceList);
}

std::string PeerName(const ::testing::TestParamInfo<TBadPeer>& Info) {
  static const char* const kNames[] = {"NothingBehindThePort", "WrongMagic", "NoGreeting", "NotFrames"};
  return kNames[static_cast<int>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Peer, FailingLinkTest,
                         ::testing::Values(TBadPeer::Nothing, TBadPeer::WrongMagic, TBadPeer::Silent,
                                           TBadPeer::NotFrames),
                         PeerName);

// A phone that answers slowly: the companion app's folders are made on a worker; the window goes on, and the
// panel and the app list follow the folders.
TEST_F(ConnectTest, ASlowPhoneDoesNotHoldTheWindowWhileItsFoldersAreMade) {
  const std::string Serial = AddPhone("PhoneSlow");
  Adb().HoldShell(Serial, {"mkdir"}, std::chrono::seconds(20));
  Make();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Adb().HeldShell(Serial) == 1; }, 15000));
  bool Ran = false;
  QTimer::singleShot(0, Form.get(), [&] { Ran = true; });
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ran; }, 5000));
  EXPECT_EQ(Adb().HeldShell(Serial), 1) << "the window ran while the phone still worked";
  EXPECT_EQ(HomePage(), kConnecting);
  EXPECT_EQ(Phone->CountReceived(paAppList), 0);

  Adb().ReleaseShell(Serial);
  ASSERT_TRUE(WaitForSession());
  EXPECT_EQ(CountShell(Serial, {"mkdir"}), 3);
  EXPECT_EQ(Phone->CountReceived(paAppList), 1);
}

TEST_F(ConnectTest, AConnectNeverStartsOverAPendingOne) {
  Options.GreetingTimeout = std::chrono::milliseconds(5000);
  const std::string Serial = AddPhone("PhoneF");
  Phone->AnswerHello = false;
  Make();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Phone->HasClient() && Phone->CountReceived(paHello) == 1; }));
  // A second start would name the phone in the status at once.
  Form->TxtStatus->setText("marker");
  Form->DeviceListBoxClick();
  EXPECT_EQ(Form->TxtStatus->text(), "marker");
  EXPECT_EQ(AmStarts(Serial), 1);
  EXPECT_EQ(HomePage(), kConnecting);
  EXPECT_TRUE(Phone->HasClient());
}

}  // namespace
