// The main window offscreen: the texts of its pages, the page table, navigation, the update page, the USB
// help, the download badge, centring, skins, window messages and the way it ends the program. Browser views
// record their navigations instead of starting the web engine.
#include "QtTestSupport.h"
#include "RowFacePixels.h"
#include "AppListBoxItem.h"
#include "ShellFolders.h"
#include "fmDown.h"
#include "fmAssociate.h"
#include "fmMain.h"
#include "fmMessageBox.h"
#include "fmOptions.h"
#include "fmSkins.h"
#include "phonelink/uPhoneSocket.h"
#include "uCentring.h"
#include "uConfig.h"
#include "uControls.h"
#include "uFileAssociate.h"
#include "uHandsetUnitObserver.h"
#include "uQzBrowser.h"
#include "uQzExternal.h"
#include "uStartup.h"
#include "uStyleBook.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDomDocument>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace phonemanager;
using namespace qz;

namespace {

class TRecordingBrowser : public TQzBrowser {
 public:
  using TQzBrowser::TQzBrowser;
  void Load(const QWebEngineHttpRequest& Request) override { Requests.append(Request); }
  QList<QWebEngineHttpRequest> Requests;
};

const QString kStore = QStringLiteral("http://127.0.0.1:9/store");

// Takes the web addresses the window has the desktop open (QDesktopServices::setUrlHandler) while it lives.
class TOpenedUrls : public QObject {
  Q_OBJECT

 public:
  TOpenedUrls() {
    for (const char* Scheme : {"http", "https"}) QDesktopServices::setUrlHandler(Scheme, this, "Open");
  }
  ~TOpenedUrls() override {
    for (const char* Scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(Scheme);
  }
  QList<QUrl> Urls;

 public slots:
  void Open(const QUrl& Url) { Urls.append(Url); }
};

// Counts the events of one type that reach a widget while it lives.
class TEventCounter : public QObject {
 public:
  TEventCounter(QObject* Watched, QEvent::Type Type, int& Count) : m_Type(Type), m_Count(Count) {
    Watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == m_Type) ++m_Count;
    return false;
  }

 private:
  QEvent::Type m_Type;
  int& m_Count;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile::remove(qz::TShellFolders::DataPath() + "Config.xml");
    Objects.emplace();
    Options.ProgramDir = ProgramDir.path();
    Options.Store.BaseUrl = QUrl(kStore);
    Options.MakeBrowser = [](QWidget* Parent) { return new TRecordingBrowser(Parent); };
  }

  void TearDown() override {
    Download.reset();
    Form.reset();
    Objects.reset();
  }

  void Make(bool Show = true) {
    Form = std::make_unique<TMainForm>(Book, Options);
    if (Show) {
      Form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
  }

  QList<QWebEngineHttpRequest>& Requests(TQzBrowser* Browser) {
    return static_cast<TRecordingBrowser*>(Browser)->Requests;
  }

  static void Click(QWidget* Widget) { QTest::mouseClick(Widget, Qt::LeftButton, {}, Widget->rect().center()); }

  template <typename T = QWidget>
  T* Named(const char* Name) const {
    return Form->findChild<T*>(QString::fromLatin1(Name));
  }

  QTemporaryDir ProgramDir;
  std::optional<TPhoneManagerProcess> Objects;
  TStyleBook Book;
  TMainFormOptions Options;
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TDownloadForm> Download;
};

}  // namespace

// What the user reads on each home sub-page, as the page object switches them: a page shows its own texts
// and none of another's; the title, the status and the version stay in view on every one. The window is
// not shown, so the adb server's failed start has not yet replaced the initialising text.
TEST_F(MainFormTest, EachHomePageShowsItsOwnTexts) {
  Make(false);
  EXPECT_EQ(Form->windowTitle(), "6183手机管家");
  const struct {
    int Child;
    QStringList Texts;
  } kPages[] = {
      {1, {"使用USB数据线连接电脑", "连接前请将手机的USB调试模式打开", "如何打开？", "正在初始化USB连接,请稍后..."}},
      {2, {"正在连接设备..."}},
      {3, {"安装Qz手机助手", "使用6183手机助手可以与您的电脑进行USB连接", "连接后可以帮助您通过6183手机管家在电脑上管理手机",
           "返回", "安装"}},
      {4, {"硬件信息", "系统信息", "内部存储"}},
  };
  const auto Shown = [this] {
    QStringList Texts;
    for (QLabel* Label : Form->findChildren<QLabel*>())
      if (Label->isVisibleTo(Form.get())) Texts.append(Label->text());
    for (QAbstractButton* Button : Form->findChildren<QAbstractButton*>())
      if (Button->isVisibleTo(Form.get())) Texts.append(Button->text());
    return Texts;
  };
  for (const auto& Page : kPages) {
    Form->WBGetExternal()->Invoke("ChangeDisplayLayout", {0, Page.Child});
    const QStringList Texts = Shown();
    for (const char* Always : {"6183手机管家", "设备未连接", "1.0.1"})
      EXPECT_TRUE(Texts.contains(QString::fromUtf8(Always))) << Page.Child << " " << Always;
    for (const auto& Other : kPages)
      for (const QString& Text : Other.Texts)
        EXPECT_EQ(Texts.contains(Text), &Other == &Page) << Page.Child << " " << Text.toStdString();
  }
}

// The app menu's buttons by what they say: each shows its sub-page and stays pressed alone.
TEST_F(MainFormTest, EachAppMenuButtonShowsTheSubPageItNames) {
  Make();
  Click(Form->NaviBtn_Main_App);
  const struct {
    const char* Caption;
    QWidget* Page;
    QWidget* List;  // the app list shown on the list page
  } kButtons[] = {
      {"普通应用", Form->Layout_App_List, Form->AppListBox_User},
      {"系统应用", Form->Layout_App_List, Form->AppListBox_System},
      {"升级应用", Form->Layout_App_Update, nullptr},
      {"应用首页", Form->Layout_App_Home, nullptr},
  };
  const QList<QWidget*> Pages{Form->Layout_App_Home, Form->Layout_App_List, Form->Layout_App_Update};
  const QList<TStateButton*> Menu = Form->Layout_App_Menu->findChildren<TStateButton*>();
  ASSERT_EQ(Menu.size(), 4);
  for (const auto& Case : kButtons) {
    const auto Found = std::find_if(Menu.begin(), Menu.end(), [&](TStateButton* B) { return B->text() == Case.Caption; });
    ASSERT_NE(Found, Menu.end()) << Case.Caption;
    Click(*Found);
    for (TStateButton* Button : Menu) EXPECT_EQ(Button->isChecked(), Button == *Found) << Case.Caption;
    for (QWidget* Page : Pages) EXPECT_EQ(Page->isVisible(), Page == Case.Page) << Case.Caption;
    if (Case.List) {
      EXPECT_TRUE(Case.List->isVisible()) << Case.Caption;
      EXPECT_EQ(Form->AppListBox_User->isVisible() + Form->AppListBox_System->isVisible(), 1) << Case.Caption;
    }
  }
}

// Each store view sits in its page and fills it as the page shows.
TEST_F(MainFormTest, EachBrowserViewShowsInsideItsPage) {
  Make();
  const struct {
    QWidget* Button;
    QWidget* Page;
    const char* Browser;
  } kSteps[] = {
      {Form->NaviBtn_Main_App, Form->Layout_App_Home, "WB_AppHome"},
      {Form->NaviBtn_App_Update, Form->Layout_App_Update, "WB_AppUpdate"},
      {Form->NaviBtn_Main_Ring, Form->Layout_Ring, "WB_Ring"},
      {Form->NaviBtn_Main_Wallpaper, Form->Layout_Wallpaper, "WB_Wallpaper"},
      {Form->NaviBtn_Main_Home, Form->Layout_Home, nullptr},
      {Form->BtnOpenUSBDebug, Form->LayoutHome_USBDebug, "WB_USBDebug"},
  };
  const QStringList Browsers{"WB_AppHome", "WB_AppUpdate", "WB_Ring", "WB_Wallpaper", "WB_USBDebug"};
  for (const auto& Step : kSteps) {
    Click(Step.Button);
    const std::string Label = Step.Button->objectName().toStdString();
    ASSERT_TRUE(Step.Page->isVisible()) << Label;
    for (const QString& Name : Browsers) {
      QWidget* View = Form->Browser(Name);
      EXPECT_EQ(View->isVisible(), Name == Step.Browser) << Label << " " << Name.toStdString();
      if (Name != Step.Browser) continue;
      EXPECT_TRUE(Step.Page->isAncestorOf(View)) << Label;
      // Within the page and most of it: a view squeezed into a corner would fail the user as well.
      const QRect InPage(View->mapTo(Step.Page, QPoint(0, 0)), View->size());
      EXPECT_TRUE(Step.Page->rect().contains(InPage)) << Label << " " << ::testing::PrintToString(InPage);
      EXPECT_GE(View->width() * View->height() * 2, Step.Page->width() * Step.Page->height()) << Label;
    }
  }
}

// The borderless window: its own title-bar buttons carry their hints, its minimise button and the taskbar
// minimise it, and a click on the tray icon brings it back whether minimised or hidden. The tray menu
// offers the update check and the exit (what they do: CheckForUpdatesOpensOnlyASecureAddress,
// ClosingTheMainWindowOrTheTrayExitEndsTheEventLoop).
TEST_F(MainFormTest, TitleBarAndTrayHideAndBringBackTheWindow) {
  Make();
  const std::pair<QPushButton*, const char*> kHints[] = {{Form->SysBtnMusic, "停止播放"}, {Form->SysBtnSkin, "换肤"},
                                                         {Form->SysBtnOpt, "设置"},       {Form->SysBtnMin, "最小化"},
                                                         {Form->SysBtnClose, "关闭"}};
  for (const auto& [Button, Hint] : kHints) {
    EXPECT_EQ(Button->toolTip(), QString::fromUtf8(Hint)) << Hint;
    EXPECT_TRUE(Button->isVisible()) << Hint;
  }
  EXPECT_TRUE(Form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowMinimizeButtonHint);  // the taskbar minimises and restores it

  QList<QString> Menu;
  for (QAction* Action : Form->TrayIcon->contextMenu()->actions())
    if (!Action->isSeparator()) Menu.append(Action->text());
  EXPECT_EQ(Menu, (QList<QString>{"检查更新", "退出"}));

  Click(Form->SysBtnMin);
  EXPECT_TRUE(Form->isMinimized());
  emit Form->TrayIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(Form->isMinimized());
  EXPECT_TRUE(Form->isVisible());

  Form->hide();
  emit Form->TrayIcon->activated(QSystemTrayIcon::Context);  // the menu's click, not the icon's
  EXPECT_FALSE(Form->isVisible());
  emit Form->TrayIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->isMinimized());
}

// At start the phone picture comes in from the left of its place while it fades in, and ends in its place,
// fully opaque.
TEST_F(MainFormTest, ThePhonePictureSlidesAndFadesIn) {
  Make(false);
  QLabel* Phone = Form->PhoneShellImg;
  EXPECT_EQ(Phone->x(), -Phone->width());
  auto* Fade = qobject_cast<QGraphicsOpacityEffect*>(Phone->graphicsEffect());
  ASSERT_NE(Fade, nullptr);
  EXPECT_EQ(Fade->opacity(), 0.0);
  Form->show();
  // Both animations belong to the picture and go when they end.
  ASSERT_TRUE(qztest::WaitUntil([&] { return Phone->findChildren<QAbstractAnimation*>().isEmpty(); }));
  EXPECT_EQ(Fade->opacity(), 1.0);
  EXPECT_GE(Phone->x(), 0);
  EXPECT_TRUE(Phone->parentWidget()->rect().contains(Phone->geometry())) << ::testing::PrintToString(Phone->geometry());
  EXPECT_TRUE(Phone->isVisible());
}

TEST_F(MainFormTest, ChangeDisplayLayoutShowsThePagesOfItsTable) {
  Make();
  const QStringList Pages{"Layout_Home",        "Layout_App",         "Layout_Ring",          "Layout_Wallpaper",
                          "LayoutHome_Normal",  "LayoutHome_Home",    "LayoutHome_ConIng",    "LayoutHome_Helper",
                          "LayoutHome_Connected", "LayoutHome_USBDebug"};
  const QStringList Buttons{"NaviBtn_Main_Home", "NaviBtn_Main_App", "NaviBtn_Main_Ring", "NaviBtn_Main_Wallpaper"};
  const struct {
    TMainPage Root;
    int Child;
    QStringList Shown;
    QStringList Pressed;
    bool Busy;
  } kCases[] = {
      {mpHome, hpDevices, {"Layout_Home", "LayoutHome_Normal", "LayoutHome_Home"}, {"NaviBtn_Main_Home"}, false},
      {mpHome, hpConnecting, {"Layout_Home", "LayoutHome_Normal", "LayoutHome_ConIng"}, {"NaviBtn_Main_Home"}, true},
      {mpHome, hpHelper, {"Layout_Home", "LayoutHome_Normal", "LayoutHome_Helper"}, {"NaviBtn_Main_Home"}, false},
      {mpHome, hpConnected, {"Layout_Home", "LayoutHome_Normal", "LayoutHome_Connected"}, {"NaviBtn_Main_Home"}, false},
      {mpHome, hpUsbDebug, {"Layout_Home", "LayoutHome_USBDebug"}, {"NaviBtn_Main_Home"}, false},
      {mpHome, 6, {"Layout_Home"}, {"NaviBtn_Main_Home"}, false},
      // After hpConnecting: kept.
      {mpHome, hpKeep, {"Layout_Home", "LayoutHome_Normal", "LayoutHome_ConIng"}, {}, true},
      {mpApps, 1, {"Layout_App"}, {"NaviBtn_Main_App"}, true},
      {mpApps, 0, {"Layout_App"}, {}, true},
      {mpRing, 3, {"Layout_Ring"}, {"NaviBtn_Main_Ring"}, true},
      {mpWallpaper, 1, {"Layout_Wallpaper"}, {"NaviBtn_Main_Wallpaper"}, true},
      // Numbers the store pages may pass that name no page.
      {static_cast<TMainPage>(4), 1, {}, {}, true},
      {static_cast<TMainPage>(-1), 0, {}, {}, true},
  };
  for (const auto& Case : kCases) {
    // Every case starts on the connecting page, so what a case leaves alone shows.
    Form->ChangeDisplayLayout(mpHome, hpConnecting);
    Form->ChangeDisplayLayout(Case.Root, Case.Child);
    const std::string Label = std::to_string(Case.Root) + "," + std::to_string(Case.Child);
    for (const QString& Page : Pages)
      EXPECT_EQ(Form->findChild<QWidget*>(Page)->isVisible(), Case.Shown.contains(Page)) << Label << " " << Page.toStdString();
    for (const QString& Button : Buttons)
      EXPECT_EQ(Form->findChild<TStateButton*>(Button)->isChecked(), Case.Pressed.contains(Button))
          << Label << " " << Button.toStdString();
    EXPECT_EQ(Form->AniConing->IsRunning(), Case.Busy) << Label;
  }
}

TEST_F(MainFormTest, StorePagesLoadOnTheFirstClickOnly) {
  Make();
  Click(Form->NaviBtn_Main_App);
  EXPECT_TRUE(Form->Layout_App->isVisible());
  EXPECT_TRUE(Form->NaviBtn_Main_App->isChecked());
  EXPECT_TRUE(Form->Layout_App_Home->isVisible());
  EXPECT_TRUE(Form->NaviBtn_App_Home->isChecked());
  ASSERT_EQ(Requests(Form->WB_AppHome).size(), 1);
  EXPECT_EQ(Requests(Form->WB_AppHome)[0].url(), QUrl(kStore));
  EXPECT_EQ(Requests(Form->WB_AppHome)[0].method(), QWebEngineHttpRequest::Get);

  Click(Form->NaviBtn_App_User);
  EXPECT_TRUE(Form->Layout_App_List->isVisible());
  EXPECT_TRUE(Form->AppListBox_User->isVisible());
  EXPECT_FALSE(Form->AppListBox_System->isVisible());
  EXPECT_FALSE(Form->NaviBtn_App_Home->isChecked());
  Click(Form->NaviBtn_App_System);
  EXPECT_TRUE(Form->AppListBox_System->isVisible());
  EXPECT_FALSE(Form->AppListBox_User->isVisible());

  // The pressed button stays pressed and reloads nothing; leaving and coming back keeps the sub-page.
  Click(Form->NaviBtn_Main_App);
  Click(Form->NaviBtn_App_System);
  EXPECT_TRUE(Form->NaviBtn_Main_App->isChecked());
  EXPECT_TRUE(Form->NaviBtn_App_System->isChecked());
  Click(Form->NaviBtn_Main_Home);
  EXPECT_TRUE(Form->Layout_Home->isVisible());
  EXPECT_FALSE(Form->Layout_App->isVisible());
  Click(Form->NaviBtn_Main_App);
  EXPECT_TRUE(Form->AppListBox_System->isVisible());
  EXPECT_EQ(Requests(Form->WB_AppHome).size(), 1);

  Click(Form->NaviBtn_Main_Ring);
  Click(Form->NaviBtn_Main_Wallpaper);
  Click(Form->NaviBtn_Main_Ring);
  Click(Form->NaviBtn_Main_Wallpaper);
  EXPECT_TRUE(Form->Layout_Wallpaper->isVisible());
  EXPECT_FALSE(Form->NaviBtn_Main_Ring->isChecked());
  ASSERT_EQ(Requests(Form->WB_Ring).size(), 1);
  EXPECT_EQ(Requests(Form->WB_Ring)[0].url(), QUrl(kStore + "/Ring.html"));
  ASSERT_EQ(Requests(Form->WB_Wallpaper).size(), 1);
  EXPECT_EQ(Requests(Form->WB_Wallpaper)[0].url(), QUrl(kStore + "/Wall.html"));

  // Only the left button navigates.
  QTest::mouseClick(Form->NaviBtn_Main_Home, Qt::RightButton, {}, Form->NaviBtn_Main_Home->rect().center());
  EXPECT_TRUE(Form->Layout_Wallpaper->isVisible());
}

TEST_F(MainFormTest, ATabPressedAndReleasedOffItChangesNothing) {
  Make();
  Click(Form->NaviBtn_Main_App);
  const QList<TStateButton*> Tabs{Form->NaviBtn_Main_Home, Form->NaviBtn_Main_App,  Form->NaviBtn_Main_Ring,
                                  Form->NaviBtn_Main_Wallpaper, Form->NaviBtn_App_Home, Form->NaviBtn_App_User,
                                  Form->NaviBtn_App_System,  Form->NaviBtn_App_Update};
  const QList<QWidget*> Pages{Form->Layout_Home,     Form->Layout_App,      Form->Layout_Ring,      Form->Layout_Wallpaper,
                              Form->Layout_App_Home, Form->Layout_App_List, Form->Layout_App_Update};
  // Which tabs are pressed and which pages shown.
  const auto State = [&] {
    QList<bool> Shown;
    for (TStateButton* Tab : Tabs) Shown.append(Tab->isChecked());
    for (QWidget* Page : Pages) Shown.append(Page->isVisible());
    return Shown;
  };
  const QList<bool> Before = State();

  // Tabs not pressed and the pressed ones, of the main navigation and of the app menu.
  for (TStateButton* Tab : {Form->NaviBtn_Main_Ring, Form->NaviBtn_Main_App, Form->NaviBtn_App_User, Form->NaviBtn_App_Home}) {
    QTest::mousePress(Tab, Qt::LeftButton, {}, Tab->rect().center());
    EXPECT_TRUE(Tab->isDown()) << Tab->objectName().toStdString();
    QTest::mouseRelease(Tab, Qt::LeftButton, {}, QPoint(Tab->width() / 2, Tab->height() + 40));
    EXPECT_EQ(State(), Before) << Tab->objectName().toStdString();
    for (TStateButton* Other : Tabs) EXPECT_FALSE(Other->isDown()) << Other->objectName().toStdString();
  }
  EXPECT_TRUE(Requests(Form->WB_Ring).isEmpty());

  // Released over the tab, the same press switches.
  Click(Form->NaviBtn_Main_Ring);
  EXPECT_TRUE(Form->NaviBtn_Main_Ring->isChecked());
  EXPECT_TRUE(Form->Layout_Ring->isVisible());
  EXPECT_FALSE(Form->NaviBtn_Main_App->isChecked());
}

TEST_F(MainFormTest, ASelectedAppRowShowsTheSelectionUnderTextsThatStayReadableInEachSkin) {
  Make();
  for (const char* Name : {"com.demo", "com.other"}) {
    QDomDocument Xml;
    ASSERT_TRUE(static_cast<bool>(Xml.setContent(
        QStringLiteral("<App><AppFlag>0</AppFlag><AppName>App %1</AppName><AppDir>/data/app/%1-1.apk</AppDir>"
                       "<AppSize>204800</AppSize><PackageName>%1</PackageName><VersionName>2.0</VersionName></App>")
            .arg(QString::fromLatin1(Name)))));
    Form->AddAppItem(Xml, {});
  }
  Click(Form->NaviBtn_Main_App);
  Click(Form->NaviBtn_App_User);
  const QList<TAppListBoxItem*> Rows = Form->AppListBox_User->Rows();
  ASSERT_EQ(Rows.size(), 2);
  for (const qztest::TRowSkin& Skin : qztest::kRowSkins) {
    Skin.Fill(Book);
    Book.Apply();
    TAppListBoxItem* Row = Rows[0];
    EXPECT_EQ(qztest::FaceFill(Row), QColor(Qt::white)) << Skin.Name;
    // The right button selects as the left does.
    QTest::mouseClick(Row, Qt::RightButton, {}, Row->rect().center());
    ASSERT_EQ(Form->AppListBox_User->Selected(), Row) << Skin.Name;
    EXPECT_EQ(qztest::FaceFill(Row), Book.Brush("Brush_RowSelected")) << Skin.Name;
    for (const char* Part : {"Caption", "StatusText", "SizeText", "LocationText"}) {
      QLabel* Text = Row->Part(QString::fromLatin1(Part));
      ASSERT_NE(Text, nullptr) << Part;
      ASSERT_FALSE(Text->text().isEmpty()) << Skin.Name << " " << Part;
      EXPECT_GE(qztest::TextContrast(Row, Text), qztest::kReadableContrast) << Skin.Name << " " << Part;
    }
    Click(Rows[1]);
    EXPECT_EQ(qztest::FaceFill(Row), QColor(Qt::white)) << Skin.Name;
  }
}

TEST_F(MainFormTest, WithoutAStoreTheViewsSayWhy) {
  Options.Store = {};
  Make();
  PhoneSocket().Connected = true;
  Click(Form->NaviBtn_Main_App);
  EXPECT_TRUE(Form->Layout_App_Home->isVisible());
  Click(Form->NaviBtn_App_Update);
  Click(Form->NaviBtn_Main_Ring);
  Click(Form->NaviBtn_Main_Wallpaper);
  // Each store view shows our own page that says the store address is not set, once.
  for (const char* Name : {"WB_AppHome", "WB_AppUpdate", "WB_Ring", "WB_Wallpaper"}) {
    ASSERT_EQ(Requests(Form->Browser(Name)).size(), 1) << Name;
    EXPECT_EQ(Requests(Form->Browser(Name))[0].url(), QUrl("qrc:/help/NoStore.html")) << Name;
  }
  EXPECT_TRUE(QFile::exists(":/help/NoStore.html"));
}

// Plain http to another machine can be changed on its way: such a store gets our note in every store view
// and never the phone's app list.
TEST_F(MainFormTest, AStoreOverPlainHttpToAnotherHostIsNotOpened) {
  Options.Store.BaseUrl = QUrl("http://store.example/store");
  Make();
  auto* Row = new TAppListBoxItem;
  Row->SetPackageName("com.a");
  Row->VersionCode = 3;
  Form->AppListBox_User->AddRow(Row);
  PhoneSocket().Connected = true;
  Click(Form->NaviBtn_Main_App);
  Click(Form->NaviBtn_App_Update);
  Click(Form->NaviBtn_Main_Ring);
  Click(Form->NaviBtn_Main_Wallpaper);
  Form->WBGetExternal()->Invoke("RefreshUpdatePage", {});
  const QUrl Note("qrc:/help/InsecureStore.html");
  for (const char* Name : {"WB_AppHome", "WB_AppUpdate", "WB_Ring", "WB_Wallpaper"}) {
    ASSERT_FALSE(Requests(Form->Browser(Name)).isEmpty()) << Name;
    for (const QWebEngineHttpRequest& Request : Requests(Form->Browser(Name))) {
      EXPECT_EQ(Request.url(), Note) << Name;
      EXPECT_EQ(Request.method(), QWebEngineHttpRequest::Get) << Name;
    }
  }
  EXPECT_EQ(Requests(Form->WB_AppUpdate).size(), 2);  // the menu button's and the page object's
  EXPECT_TRUE(Form->Store().Origins().isEmpty());
  EXPECT_TRUE(QFile::exists(":/help/InsecureStore.html"));
}

// The check-for-updates page opens in the desktop's browser only over https or to this machine.
TEST_F(MainFormTest, CheckForUpdatesOpensOnlyASecureAddress) {
  const struct {
    const char* Url;
    bool Opened;
  } kCases[] = {
      {"https://update.example/check", true},
      {"http://127.0.0.1:9/check", true},
      {"http://update.example/check", false},
      {"", false},
  };
  for (const auto& Case : kCases) {
    Options.Store.CheckUpdateUrl = QUrl(Case.Url);
    Make(false);
    TOpenedUrls Opened;
    Form->MenuItem_CheckUpdate->trigger();
    EXPECT_EQ(Opened.Urls, Case.Opened ? QList<QUrl>{QUrl(Case.Url)} : QList<QUrl>{}) << Case.Url;
    Form.reset();
  }
}

TEST_F(MainFormTest, UpdatePagePostsTheAppListOnceTheLinkIsUp) {
  Make();
  const auto AddRow = [](TAppListBox* List, const TUpdateAppRow& Data) {
    auto* Row = new TAppListBoxItem;
    Row->SetAppFlag(static_cast<uint8_t>(Data.AppFlag));
    Row->SetPackageName(Data.PackageName);
    Row->SetVersionName(Data.VersionName);
    Row->VersionCode = Data.VersionCode;
    List->AddRow(Row);
  };
  AddRow(Form->AppListBox_User, {"com.a", 3, "1.0", 0});
  AddRow(Form->AppListBox_User, {"com.x&y", 4, "1+1=2", 0});
  AddRow(Form->AppListBox_System, {"com.android.phone", 19, "4.4", 1});  // protected by its name
  AddRow(Form->AppListBox_System, {"com.sys", 1, "微信", 1});

  Click(Form->NaviBtn_Main_App);
  Click(Form->NaviBtn_App_Update);
  EXPECT_TRUE(Form->Layout_App_Update->isVisible());
  EXPECT_TRUE(Requests(Form->WB_AppUpdate).isEmpty());
  EXPECT_EQ(Form->WB_AppUpdate->property("Tag").toInt(), 0);

  PhoneSocket().Connected = true;
  Click(Form->NaviBtn_App_Update);  // already pressed: the page stays, the click posts
  Click(Form->NaviBtn_App_Update);
  EXPECT_TRUE(Form->NaviBtn_App_Update->isChecked());
  ASSERT_EQ(Requests(Form->WB_AppUpdate).size(), 1);
  const QWebEngineHttpRequest& Post = Requests(Form->WB_AppUpdate)[0];
  EXPECT_EQ(Post.method(), QWebEngineHttpRequest::Post);
  EXPECT_EQ(Post.url(), QUrl(kStore + "/?a=8"));
  EXPECT_EQ(Post.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Post.postData(), "PName=com.a||com.x%26y||com.sys&VerCode=3||4||1&Ver=1.0||1%2B1%3D2||%CE%A2%D0%C5");

  // The page object's RefreshUpdatePage posts again; without the link nothing is posted.
  Form->WBGetExternal()->Invoke("RefreshUpdatePage", {});
  EXPECT_EQ(Requests(Form->WB_AppUpdate).size(), 2);
  PhoneSocket().Connected = false;
  Form->RefreshUpdatePage();
  EXPECT_EQ(Requests(Form->WB_AppUpdate).size(), 2);
}

TEST_F(MainFormTest, UsbHelpComesFromOurResourceOnce) {
  Make();
  Click(Form->BtnOpenUSBDebug);
  EXPECT_TRUE(Form->LayoutHome_USBDebug->isVisible());
  EXPECT_FALSE(Form->LayoutHome_Normal->isVisible());
  ASSERT_EQ(Requests(Form->WB_USBDebug).size(), 1);
  EXPECT_EQ(Requests(Form->WB_USBDebug)[0].url(), QUrl("qrc:/help/USBHelp.html"));
  EXPECT_TRUE(QFile::exists(":/help/USBHelp.html"));

  // Home leads back from the help: pressed at once, or after another tab, to the device list (to the device
  // panel while a phone is connected), and stays pressed. The help is asked for once only.
  const struct {
    const char* Name;
    TStateButton* Before;  // pressed between the help and home
    bool Connected;
    QWidget* Shown;
  } kWaysBack[] = {
      {"home at once", nullptr, false, Form->LayoutHome_Home},
      {"apps, then home", Form->NaviBtn_Main_App, false, Form->LayoutHome_Home},
      {"wallpapers, then home", Form->NaviBtn_Main_Wallpaper, false, Form->LayoutHome_Home},
      {"home, connected", nullptr, true, Form->LayoutHome_Connected},
  };
  for (const auto& Way : kWaysBack) {
    SCOPED_TRACE(Way.Name);
    PhoneSocket().Connected = Way.Connected;
    Form->ChangeDisplayLayout(mpHome, hpDevices);
    Click(Form->BtnOpenUSBDebug);
    ASSERT_TRUE(Form->LayoutHome_USBDebug->isVisible());
    if (Way.Before) Click(Way.Before);
    Click(Form->NaviBtn_Main_Home);
    EXPECT_FALSE(Form->LayoutHome_USBDebug->isVisible());
    EXPECT_TRUE(Form->LayoutHome_Normal->isVisible());
    EXPECT_TRUE(Way.Shown->isVisible());
    EXPECT_TRUE(Form->NaviBtn_Main_Home->isChecked());
    // Pressed again, home keeps what it shows.
    Click(Form->NaviBtn_Main_Home);
    EXPECT_TRUE(Way.Shown->isVisible());
    EXPECT_TRUE(Form->NaviBtn_Main_Home->isChecked());
  }
  PhoneSocket().Connected = false;
  EXPECT_EQ(Requests(Form->WB_USBDebug).size(), 1);

  // A page that is not in our resource loads nothing.
  Form->ShowResourcePage(Form->WB_USBDebug, "Missing.html");
  Form->ShowResourcePage(Form->WB_USBDebug, "../help/USBHelp.html");
  EXPECT_EQ(Requests(Form->WB_USBDebug).size(), 1);
}

TEST_F(MainFormTest, DownloadBadgeFollowsTheDownloadList) {
  Make();
  Download = std::make_unique<TDownloadForm>(Book);
  Download->OnCountChanged = [this](QObject* Sender) { Form->DownloadCountChanged(Sender); };
  EXPECT_EQ(Form->Text_TaskCount->text(), "");
  EXPECT_EQ(Form->NaviBtn_Main_Down->BitmapName(), "BG_DownBtn1");

  // Links to a closed port: each row fails at its start and stays in the download list.
  QList<QPointer<TDownloadLstbxItem>> Rows;
  for (int i = 0; i < 12; ++i)
    Rows.append(Download->NewDownload("Qzdl://" + QByteArray("0|r" + QByteArray::number(i) + "|n|http://127.0.0.1:1/f").toBase64()));
  EXPECT_EQ(Form->Text_TaskCount->text(), "12");
  EXPECT_EQ(Form->NaviBtn_Main_Down->BitmapName(), "BG_DownBtn2");

  for (const auto& Row : Rows) Row->BtnDelClick();
  EXPECT_EQ(Form->Text_TaskCount->text(), "");
  EXPECT_EQ(Form->NaviBtn_Main_Down->BitmapName(), "BG_DownBtn1");
}

// The download window behind the main window, or minimised, comes to the front: raised, restored and
// active, where the user put it.
TEST_F(MainFormTest, TheDownloadButtonBringsTheDownloadWindowToTheFront) {
  Make();
  Download = std::make_unique<TDownloadForm>(Book);
  int Raised = 0;
  TEventCounter Raises(Download.get(), QEvent::ZOrderChange, Raised);
  Click(Form->NaviBtn_Main_Down);
  ASSERT_TRUE(QTest::qWaitForWindowActive(Download.get()));
  Download->move(30, 40);

  const struct {
    const char* Name;
    std::function<void(QWidget&)> PutAway;
  } kCases[] = {
      {"behind the main window", [](QWidget&) {}},
      {"minimised", [](QWidget& Window) { Window.showMinimized(); }},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    Case.PutAway(*Download);
    Form->raise();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    const int Before = Raised;
    Click(Form->NaviBtn_Main_Down);
    EXPECT_GT(Raised, Before);
    EXPECT_TRUE(QTest::qWaitForWindowActive(Download.get()));
    EXPECT_EQ(QApplication::activeWindow(), Download.get());
    EXPECT_TRUE(Download->isVisible());
    EXPECT_FALSE(Download->isMinimized());
    EXPECT_EQ(Download->pos(), QPoint(30, 40));
  }
}

TEST_F(MainFormTest, OtherWindowsAreCentredOverTheMainWindow) {
  Make();
  Form->move(101, 51);
  Download = std::make_unique<TDownloadForm>(Book);
  Click(Form->NaviBtn_Main_Down);
  ASSERT_TRUE(Download->isVisible());
  EXPECT_EQ(Download->pos(), QPoint(101 + (972 - 800) / 2, 51 + (682 - 600) / 2));
  // Opened again while showing: it stays where the user put it.
  Download->move(5, 7);
  Click(Form->NaviBtn_Main_Down);
  EXPECT_EQ(Download->pos(), QPoint(5, 7));

  // Options and skins open modally at the centre.
  TOptionsForm OptionsWindow(Book);
  TSkinsForm Skins(Book);
  for (auto [Button, Window] :
       {std::pair<QPushButton*, QDialog*>{Form->SysBtnOpt, &OptionsWindow}, {Form->SysBtnSkin, &Skins}}) {
    QPoint Seen;
    bool Modal = false;
    QTimer::singleShot(0, Window, [&, Window = Window] {
      Seen = Window->pos();
      Modal = Window->isModal() && Window->isVisible();
      Window->reject();
    });
    Button->click();
    EXPECT_TRUE(Modal);
    EXPECT_EQ(Seen, QPoint(101 + (972 - Window->width()) / 2, 51 + (682 - Window->height()) / 2));
  }

  // Halves round toward zero when the window is the larger one: -29 / 2 is -14, not -15.
  QWidget Wide(nullptr, Qt::FramelessWindowHint);
  Wide.resize(1001, 701);
  Form->move(0, 0);
  CentreOver(&Wide, Form.get());
  EXPECT_EQ(Wide.pos(), QPoint(-14, -9));
}

TEST_F(MainFormTest, ConfiguredSkinRecoloursTheWindowsAndMissingOnesKeepTheBuiltInStyle) {
  QDir(ProgramDir.path()).mkpath("Skins");
  TStyleBook Red;
  FillRedStyle(Red);
  Red.SaveToFile(ProgramDir.filePath("Skins/Red.vgstyle"));
  QFile Broken(ProgramDir.filePath("Skins/Broken.vgstyle"));
  ASSERT_TRUE(Broken.open(QIODevice::WriteOnly));
  Broken.write("{ not a skin");
  Broken.close();

  const struct {
    const char* Skin;
    QRgb Fill;
  } kCases[] = {{"Skins/Red.vgstyle", 0xFFA40202}, {"Skins/Missing.vgstyle", 0xFF4AA5EC},
                {"Skins/Broken.vgstyle", 0xFF4AA5EC}, {"../Skins/Red.vgstyle", 0xFF4AA5EC}, {"", 0xFF4AA5EC}};
  for (const auto& Case : kCases) {
    Book.ResetToBuiltIn();
    Config().SetSkin(Case.Skin);
    Make(false);
    EXPECT_EQ(ColorText(Form->Background2->Fill()), ColorText(QColor::fromRgba(Case.Fill))) << Case.Skin;
    Form.reset();
  }

  // A skin loaded later recolours the main window and the windows made after it.
  Config().SetSkin("");
  Make(false);
  Download = std::make_unique<TDownloadForm>(Book);
  Book.LoadFromFile(ProgramDir.filePath("Skins/Red.vgstyle"));
  const auto* DownloadFace = Download->findChild<qz::TStyledRectangle*>("Background2");
  EXPECT_EQ(ColorText(Form->Background2->Fill()), "#FFA40202");
  EXPECT_EQ(ColorText(DownloadFace->Fill()), "#FFA40202");
  EXPECT_EQ(ColorText(Form->Background->Stroke()), ColorText(Red.Brush("Brush_BGStroke")));
  EXPECT_EQ(ColorText(Form->Background2->Stroke()), ColorText(Red.Brush("Brush_BG2Stroke")));
  EXPECT_TRUE(Form->styleSheet().contains("rgba(164, 2, 2, 255)"));
}

TEST_F(MainFormTest, DefaultSkinIsWrittenWhenMissingAndNeverOverwritten) {
  Make(false);
  QFile Written(ProgramDir.filePath("Skins/Default.vgstyle"));
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  EXPECT_EQ(Written.readAll(), TStyleBook().ToText());
  Written.close();
  Form.reset();

  ASSERT_TRUE(Written.open(QIODevice::WriteOnly | QIODevice::Truncate));
  Written.write("mine");
  Written.close();
  Make(false);
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  EXPECT_EQ(Written.readAll(), "mine");
  Written.close();
  Form.reset();

  // "Skins" cannot be a folder: start-up goes on without a default skin.
  QTemporaryDir Blocked;
  QFile Blocker(Blocked.filePath("Skins"));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  Options.ProgramDir = Blocked.path();
  Make(false);
  EXPECT_TRUE(QFileInfo(Blocked.filePath("Skins")).isFile());
}

TEST_F(MainFormTest, WindowMessagesAndObserverEventsArriveOnTheMainThread) {
  Make(false);
  QSignalSpy Changed(Form.get(), &TMainForm::DeviceChanged);
  QSignalSpy Driver(Form.get(), &TMainForm::DriverDone);
  std::thread Library([] { static_cast<IHandsetUnitObserver&>(HandsetUnitObserver()).DeviceArrival(0, 0); });
  Library.join();
  std::thread Worker([Target = Form.get()] { PostWindowMessage(Target, WM_DRIVER_DONE, 7); });
  Worker.join();
  PostWindowMessage(Form.get(), WM_USER + 9);  // not ours: default processing
  ASSERT_TRUE(qztest::WaitUntil([&] { return Changed.count() == 1 && Driver.count() == 1; }));
  EXPECT_EQ(Driver.at(0).at(0).toInt(), 7);
  static_cast<IHandsetUnitObserver&>(HandsetUnitObserver()).DeviceRemoveComplete(0, 0);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Changed.count() == 2; }));
}

// The test's adb server port has no server and its adb program (/bin/false) starts none.
TEST_F(MainFormTest, AnAdbServerThatCannotStartLeavesTheHomePageSayingSo) {
  Make(false);
  QSignalSpy Started(Form.get(), &TMainForm::AdbServerStarted);
  ASSERT_TRUE(Started.wait(20000));
  EXPECT_NE(Started.at(0).at(0).toInt(), 0);
  EXPECT_EQ(Form->Text_ADBIniting->text(), "USB连接初始化失败");
  EXPECT_FALSE(Form->Text_ADBIniting->isHidden());
  EXPECT_FALSE(HandsetUnitObserver().Refreshing());
  EXPECT_EQ(Form->DeviceListBox->count(), 0);
}

TEST_F(MainFormTest, DestroyingTheWindowSavesTheSettingsAndUnhooksTheObserver) {
  Make(false);
  Config().SetSkin("Skins/Red.vgstyle");
  Form.reset();
  QFile Saved(qz::TShellFolders::DataPath() + "Config.xml");
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Saved.readAll().contains("<Skin>Skins/Red.vgstyle</Skin>"));
  // Arrivals after the window is gone go nowhere.
  static_cast<IHandsetUnitObserver&>(HandsetUnitObserver()).DeviceArrival(0, 0);
  QCoreApplication::processEvents();
}

TEST_F(MainFormTest, ClosingTheMainWindowOrTheTrayExitEndsTheEventLoop) {
  Make();
  for (const auto& End : std::vector<std::function<void()>>{[this] { Form->SysBtnClose->click(); },
                                                            [this] { Form->MenuItem_Exit->trigger(); }}) {
    QTimer::singleShot(0, End);
    QTimer Guard;
    Guard.setSingleShot(true);
    QObject::connect(&Guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    Guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    Form->show();
  }
}

TEST_F(MainFormTest, HintFontReachesTheTextsOfFourWindowsButNotTheMessageBox) {
  Make(false);
  Download = std::make_unique<TDownloadForm>(Book);
  TOptionsForm OptionsWindow(Book);
  TSkinsForm Skins(Book);
  qz::TMessageBoxForm Box(Form.get());
  const QFont BoxFont = Box.font();
  const int StatusSize = Form->TxtStatus->font().pointSize();
  const bool TitleBold = Form->TextAppTitle->font().bold();

  QFont Hint(QStringLiteral("DejaVu Serif"), 20);
  Form->ApplyHintFont(Hint);
  EXPECT_EQ(Form->TxtStatus->font().family(), "DejaVu Serif");
  EXPECT_EQ(Form->TxtStatus->font().pointSize(), StatusSize);
  EXPECT_EQ(Form->TextAppTitle->font().bold(), TitleBold);
  EXPECT_EQ(Form->NaviBtn_App_Update->font().family(), "DejaVu Serif");
  EXPECT_EQ(Download->font().family(), "DejaVu Serif");
  EXPECT_EQ(OptionsWindow.font().family(), "DejaVu Serif");
  EXPECT_EQ(Skins.font().family(), "DejaVu Serif");
  EXPECT_EQ(Box.font(), BoxFont);
}

// The start timer offers the association once, 200 ms after creation, only with the package installer
// beside the program and the association missing; the prompt belongs to the main window and is freed.
TEST_F(MainFormTest, StartTimerOffersTheAssociationWhenItIsMissing) {
  const QString Installer = ProgramDir.filePath("6183Installer");
  const auto Prompted = [&](bool WithInstaller) {
    if (WithInstaller) {
      QFile File(Installer);
      EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    } else {
      QFile::remove(Installer);
    }
    bool Shown = false;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      if (auto* Prompt = qobject_cast<qz::TAssociateForm*>(QApplication::activeModalWidget())) {
        Shown = true;
        EXPECT_EQ(Prompt->parentWidget(), Form.get());
        Prompt->reject();
      }
    });
    Poll.start(5);
    Make(false);
    EXPECT_TRUE(Form->TimerOnce->isActive());
    EXPECT_TRUE(qztest::WaitUntil([&] { return !Form->TimerOnce->isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->findChildren<qz::TAssociateForm*>().isEmpty());
    Form.reset();
    return Shown;
  };
  EXPECT_FALSE(Prompted(false));
  EXPECT_TRUE(Prompted(true));
  qz::Associate(Installer);
  ASSERT_TRUE(qz::IsAssociated());
  EXPECT_FALSE(Prompted(true));

  // An association that a copy elsewhere made is taken over without a prompt; without the installer
  // beside the program there is nothing to point it to.
  const QString Elsewhere = ProgramDir.filePath("moved/6183Installer");
  const auto Command = [] { return qz::TFileAssociate::ReadAssociation("qpk").OpenCommand; };
  qz::Associate(Elsewhere);
  EXPECT_FALSE(Prompted(false));
  EXPECT_TRUE(Command().contains(Elsewhere)) << Command().toStdString();
  EXPECT_FALSE(Prompted(true));
  EXPECT_EQ(Command(), "\"" + Installer + "\" %f");
  EXPECT_TRUE(qz::IsAssociated());
}

#include "main_form_test.moc"
