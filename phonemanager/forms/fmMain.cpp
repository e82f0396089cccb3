#include "fmMain.h"

#include "AppListBoxItem.h"
#include "HandsetUnit.h"
#include "PackSmith.h"
#include "fmAssociate.h"
#include "fmDown.h"
#include "fmMessageBox.h"
#include "fmOptions.h"
#include "fmSkins.h"
#include "phonelink/uPhoneSocket.h"
#include "uAdbRelay.h"
#include "uConfig.h"
#include "uMusicBackendQt.h"
#include "uMusicRequests.h"
#include "uCentring.h"
#include "uControls.h"
#include "uFaceStyle.h"
#include "uFileAssociate.h"
#include "uFonts.h"
#include "uHandsetUnitObserver.h"
#include "uMainThread.h"
#include "uQzBrowser.h"
#include "uQzExternal.h"
#include "uSiblingFiles.h"
#include "uStyleBook.h"
#include "uVersion.h"
#include "uWebAddress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWindow>

// The help pages live in a resource of this static library, which the linker keeps only when referenced.
static void InitHelpResource() { Q_INIT_RESOURCE(help); }

namespace phonemanager {

using qz::ApplyFontFamily;
using qz::AttachToStyle;
using qz::CentredPosition;
using qz::CentreOver;
using qz::EStyleError;
using qz::FindSiblingFile;
using qz::SetStyleLookup;
using qz::SetTextColor;
using qz::SiblingPath;
using qz::TAnimate;

Q_LOGGING_CATEGORY(lcMainForm, "qz.phonemanager.mainform", QtInfoMsg)

TMainForm* MainForm = nullptr;

namespace {

constexpr int kClientWidth = 972;
constexpr int kClientHeight = 682;
constexpr char kHelpResourceFolder[] = ":/help/";

QFont SceneFont(qreal PointSize, bool Bold = false) {
  QFont Font(QStringLiteral("微软雅黑"), -1, Bold ? QFont::Bold : QFont::Normal);
  Font.setPointSizeF(PointSize);
  return Font;
}

QLabel* Text(const QString& Caption, QWidget* Parent, qreal PointSize = 10, bool Bold = false,
             const QString& Name = {}) {
  auto* Label = new QLabel(Caption, Parent);
  Label->setTextFormat(Qt::PlainText);
  Label->setFont(SceneFont(PointSize, Bold));
  if (!Name.isEmpty()) Label->setObjectName(Name);
  return Label;
}

QWidget* Layer(const QString& Name, QWidget* Parent) {
  auto* Widget = new QWidget(Parent);
  Widget->setObjectName(Name);
  return Widget;
}

// Children that share one place; only the shown one takes it.
QGridLayout* Stack(QWidget* Owner) {
  auto* Grid = new QGridLayout(Owner);
  Grid->setContentsMargins(0, 0, 0, 0);
  return Grid;
}

QIcon ProgramIcon() {
  QPixmap Picture(64, 64);
  Picture.fill(Qt::transparent);
  QPainter P(&Picture);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(0x4A, 0xA5, 0xEC));
  P.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
  P.setBrush(Qt::white);
  P.drawRoundedRect(QRectF(22, 12, 20, 40), 4, 4);
  P.setBrush(QColor(0x4A, 0xA5, 0xEC));
  P.drawRect(QRectF(25, 17, 14, 26));
  return QIcon(Picture);
}

// The connection of the phone link as this window runs it: the default ports, the window's greeting
// time-out, and the companion app installed into the phone's memory by the package library.
TPhoneConnectionOptions LinkOptions(const TMainFormOptions& Options) {
  TPhoneConnectionOptions Link;
  Link.GreetingTimeout = Options.GreetingTimeout;
  Link.InstallPackage = [](const QString& Package) { return InstallApk(Package.toStdU16String().c_str(), QzFalse); };
  return Link;
}

QPixmap PhoneShellPicture() {
  QPixmap Picture(190, 360);
  Picture.fill(Qt::transparent);
  QPainter P(&Picture);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(QColor(0x45, 0x5C, 0x6E), 3));
  P.setBrush(QColor(0x2E, 0x3A, 0x45));
  P.drawRoundedRect(QRectF(4, 4, 182, 352), 24, 24);
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(0xE8, 0xF3, 0xFC));
  P.drawRect(QRectF(16, 44, 158, 270));
  P.setBrush(QColor(0x55, 0x66, 0x77));
  P.drawEllipse(QPointF(95, 335), 11, 11);
  P.drawRoundedRect(QRectF(75, 22, 40, 6), 3, 3);
  return Picture;
}

}  // namespace

// ---- window messages and scene helpers

QEvent::Type TWindowMessage::EventType() {
  static const QEvent::Type Type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return Type;
}

void PostWindowMessage(QObject* Receiver, int Msg, qintptr WParam, qintptr LParam) {
  QCoreApplication::postEvent(Receiver, new TWindowMessage(Msg, WParam, LParam));
}

// ---- creation

TMainForm::TMainForm(TStyleBook& Resources, TMainFormOptions Options)
    : QWidget(nullptr),
      m_Resources(&Resources),
      m_Options(std::move(Options)),
      m_Connection(std::make_unique<TPhoneConnection>(PhoneSocket(), LinkOptions(m_Options))),
      m_Exports([this] { BtnExportAppSel->setEnabled(true); }) {
  setObjectName(QStringLiteral("MainForm"));
  MainForm = this;
  InitHelpResource();
  if (!m_Options.MakeBrowser) m_Options.MakeBrowser = [](QWidget* Parent) { return new TQzBrowser(Parent); };
  setFont(SceneFont(9));
  setFixedSize(kClientWidth, kClientHeight);
  BuildScene();
  Resources.Attach(this);
  connect(&Resources, &TStyleBook::Applied, this, &TMainForm::RootApplyResource);
  RootApplyResource();
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) move(CentredPosition(Screen->availableGeometry(), size()));

  // The device libraries; their results are not used.
  InitPackSmith();
  InitHandsetUnit();
  setWindowTitle(QGuiApplication::applicationDisplayName());
  TextAppTitle->setText(QGuiApplication::applicationDisplayName());
  TxtVer->setText(QString::fromLatin1(kVersionName));
  // Frameless, yet minimised and restored from the taskbar.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  setWindowIcon(ProgramIcon());
  // The device observer. Arrival and removal come on the device library's thread.
  THandsetUnitObserver& Observer = HandsetUnitObserver();
  Observer.SetOnArrival([this](QObject*) { PostWindowMessage(this, WM_DEVICE_CHANGED); });
  Observer.SetOnRemoveComplete([this](QObject*) { PostWindowMessage(this, WM_DEVICE_CHANGED); });
  Observer.SetOnRefreshComplete([this](QObject*) {
    DeviceRefreshComplete();
    emit DevicesRefreshed();
  });
  // The browser views; text can be selected on the store's home page only.
  for (TQzBrowser* Browser : {WB_AppHome, WB_AppUpdate, WB_Ring, WB_Wallpaper, WB_USBDebug}) SetupBrowser(Browser);
  for (TQzBrowser* Browser : {WB_AppUpdate, WB_Ring, WB_Wallpaper, WB_USBDebug}) Browser->SetTextSelectionDisabled(true);
  // The download button without running downloads.
  NaviBtn_Main_Down->SetBitmapName(QStringLiteral("BG_DownBtn1"));
  WireConnection();
  ChangeDisplayLayout(mpHome, hpDevices);
  EnsureDefaultSkin();
  LoadConfiguredSkin();
  // The adb server starts on a worker; its end comes back to the main thread.
  QPointer<TMainForm> Self(this);
  qz::AdbRelayInstance().StartServer([Self](int32_t Code) {
    qz::HandOver(QCoreApplication::instance(), [Self, Code] {
      if (Self) Self->ADBStartServerComplete(Code);
    });
  });
  // Device notifications.
  AddHandsetUnitObserver(&Observer);
  TimerOnce->start();
  // The phone picture fades in while sliding in from the left.
  TAnimate::FadeIn(PhoneShellImg, 1, 1);
  TAnimate::MoveFrom(PhoneShellImg, -PhoneShellImg->width(), PhoneShellImg->y(), 1);
}

TMainForm::~TMainForm() {
  // The link outlives the window: its later events must not reach it.
  m_Connection.reset();
  THandsetUnitObserver& Observer = HandsetUnitObserver();
  DelHandsetUnitObserver(&Observer);
  // No notification follows DelHandsetUnitObserver; refreshes still running outlive this window.
  Observer.SetOnArrival({});
  Observer.SetOnRemoveComplete({});
  Observer.SetOnRefreshComplete({});
  Config().Save();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildScene() {
  Root = Layer(QStringLiteral("Root"), this);
  Root->setGeometry(0, 0, kClientWidth, kClientHeight);
  Background = new qz::TStyledRectangle(Root);
  Background->setObjectName(QStringLiteral("Background"));
  Background->setGeometry(0, 0, kClientWidth, kClientHeight);
  Background2 = new qz::TStyledRectangle(Background);
  Background2->setObjectName(QStringLiteral("Background2"));
  Background2->setGeometry(1, 1, kClientWidth - 2, kClientHeight - 2);
  connect(Background, &qz::TStyledRectangle::MouseDown, this, &TMainForm::BackgroundMouseDown);
  connect(Background2, &qz::TStyledRectangle::MouseDown, this, &TMainForm::BackgroundMouseDown);

  Layout_Top = BuildTitleBar();

  Layout_Center = Layer(QStringLiteral("Layout_Center"), Background2);
  Layout_Center->setAutoFillBackground(true);
  SetStyleLookup(Layout_Center, QStringLiteral("backgroundstyle"));
  QGridLayout* Pages = Stack(Layout_Center);
  Pages->addWidget(BuildHomePage(), 0, 0);
  Pages->addWidget(BuildAppPage(), 0, 0);
  Layout_Ring = BrowserPage(Layout_Center, QStringLiteral("Layout_Ring"), QStringLiteral("NonVGLayout3"), WB_Ring,
                            QStringLiteral("WB_Ring"));
  Layout_Wallpaper = BrowserPage(Layout_Center, QStringLiteral("Layout_Wallpaper"), QStringLiteral("NonVGLayout4"),
                                 WB_Wallpaper, QStringLiteral("WB_Wallpaper"));
  Pages->addWidget(Layout_Ring, 0, 0);
  Pages->addWidget(Layout_Wallpaper, 0, 0);

  Layout_Bottom = Layer(QStringLiteral("Layout_Bottom"), Background2);
  Layout_Bottom->setFixedHeight(28);
  TxtStatus = Text(QStringLiteral("设备未连接"), Layout_Bottom, 9, false, QStringLiteral("TxtStatus"));
  TxtVer = Text(QString(), Layout_Bottom, 9, false, QStringLiteral("TxtVer"));
  for (QLabel* Label : {TxtStatus, TxtVer}) SetTextColor(Label, Qt::white);
  auto* Bottom = new QHBoxLayout(Layout_Bottom);
  Bottom->setContentsMargins(10, 0, 10, 0);
  Bottom->addWidget(TxtStatus);
  Bottom->addStretch();
  Bottom->addWidget(TxtVer);

  auto* Face = new QVBoxLayout(Background2);
  Face->setContentsMargins(0, 0, 0, 0);
  Face->setSpacing(0);
  Face->addWidget(Layout_Top);
  Face->addWidget(Layout_Center, 1);
  Face->addWidget(Layout_Bottom);

  TrayPopupMenu = new QMenu(this);
  TrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
  MenuItem_CheckUpdate = TrayPopupMenu->addAction(QStringLiteral("检查更新"));
  MenuItem_CheckUpdate->setObjectName(QStringLiteral("MenuItem_CheckUpdate"));
  MenuItem_Exit = TrayPopupMenu->addAction(QStringLiteral("退出"));
  MenuItem_Exit->setObjectName(QStringLiteral("MenuItem_Exit"));
  connect(MenuItem_CheckUpdate, &QAction::triggered, this, &TMainForm::MenuItem_CheckUpdateClick);
  connect(MenuItem_Exit, &QAction::triggered, this, &TMainForm::MenuItem_ExitClick);
  TrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setContextMenu(TrayPopupMenu);
  TrayIcon->setToolTip(QGuiApplication::applicationDisplayName());
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
    if (Reason == QSystemTrayIcon::Trigger) TrayIconClick();
  });
  // Where the desktop has no tray there is nothing to show it in.
  if (QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon->show();

  TimerOnce = new QTimer(this);
  TimerOnce->setObjectName(QStringLiteral("TimerOnce"));
  TimerOnce->setInterval(200);
  TimerOnce->setSingleShot(true);
  connect(TimerOnce, &QTimer::timeout, this, &TMainForm::TimerOnceTimer);
}

QWidget* TMainForm::BuildTitleBar() {
  QWidget* Top = Layer(QStringLiteral("Layout_Top"), Background2);
  Top->setFixedHeight(96);

  auto* AppIcon = new QLabel(Top);
  AppIcon->setPixmap(ProgramIcon().pixmap(24, 24));
  TextAppTitle = Text(QString(), Top, 11, true, QStringLiteral("TextAppTitle"));
  SetTextColor(TextAppTitle, Qt::white);

  Layout_TitleBar = Layer(QStringLiteral("Layout_TitleBar"), Top);
  auto* Buttons = new QHBoxLayout(Layout_TitleBar);
  Buttons->setContentsMargins(0, 0, 0, 0);
  Buttons->setSpacing(4);
  const auto SysButton = [this, Buttons](const char* Name, const QString& Glyph, const QString& Hint,
                                         const char* StyleName) {
    auto* Button = new QPushButton(Glyph, Layout_TitleBar);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setToolTip(Hint);
    Button->setFixedSize(24, 24);
    Button->setFocusPolicy(Qt::NoFocus);
    Button->setFont(SceneFont(10));
    SetStyleLookup(Button, QString::fromLatin1(StyleName));
    Buttons->addWidget(Button);
    return Button;
  };
  SysBtnMusic = SysButton("SysBtnMusic", QStringLiteral("♪"), QStringLiteral("停止播放"), "SysButtonStyle");
  SysBtnSkin = SysButton("SysBtnSkin", QStringLiteral("◐"), QStringLiteral("换肤"), "SysButtonStyle");
  SysBtnOpt = SysButton("SysBtnOpt", QStringLiteral("⚙"), QStringLiteral("设置"), "SysButtonStyle");
  SysBtnMin = SysButton("SysBtnMin", QStringLiteral("—"), QStringLiteral("最小化"), "SysButtonStyle");
  SysBtnClose = SysButton("SysBtnClose", QStringLiteral("✕"), QStringLiteral("关闭"), "CloseButtonStyle");
  connect(SysBtnMusic, &QPushButton::clicked, this, &TMainForm::SysBtnMusicClick);
  connect(SysBtnSkin, &QPushButton::clicked, this, &TMainForm::SysBtnSkinClick);
  connect(SysBtnOpt, &QPushButton::clicked, this, &TMainForm::SysBtnOptClick);
  connect(SysBtnMin, &QPushButton::clicked, this, &TMainForm::SysBtnMinClick);
  connect(SysBtnClose, &QPushButton::clicked, this, &TMainForm::SysBtnCloseClick);

  Layout_MainNagivate = Layer(QStringLiteral("Layout_MainNagivate"), Top);
  auto* Navigation = new QHBoxLayout(Layout_MainNagivate);
  Navigation->setContentsMargins(0, 0, 0, 0);
  Navigation->setSpacing(6);
  const auto NaviButton = [this, Navigation](const char* Name, const QString& Caption, int Tag) {
    auto* Button = new TStateButton(Caption, Tag, Layout_MainNagivate);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setFont(SceneFont(12, true));
    Button->setMinimumSize(88, 44);
    SetStyleLookup(Button, QStringLiteral("bitmapbuttonstyle"));
    connect(Button, &TStateButton::Clicking, this, &TMainForm::Navi_Main_MouseDown);
    Navigation->addWidget(Button);
    return Button;
  };
  NaviBtn_Main_Home = NaviButton("NaviBtn_Main_Home", QStringLiteral("首页"), mpHome);
  NaviBtn_Main_App = NaviButton("NaviBtn_Main_App", QStringLiteral("应用"), mpApps);
  NaviBtn_Main_Ring = NaviButton("NaviBtn_Main_Ring", QStringLiteral("铃声"), mpRing);
  NaviBtn_Main_Wallpaper = NaviButton("NaviBtn_Main_Wallpaper", QStringLiteral("壁纸"), mpWallpaper);
  connect(NaviBtn_Main_App, &QPushButton::clicked, this, &TMainForm::NaviBtn_Main_AppClick);
  connect(NaviBtn_Main_Ring, &QPushButton::clicked, this, &TMainForm::NaviBtn_Main_RingClick);
  connect(NaviBtn_Main_Wallpaper, &QPushButton::clicked, this, &TMainForm::NaviBtn_Main_WallpaperClick);

  NaviBtn_Main_Down = new TImageButton(*m_Resources, Top);
  NaviBtn_Main_Down->setObjectName(QStringLiteral("NaviBtn_Main_Down"));
  NaviBtn_Main_Down->setFixedSize(56, 48);
  Text_TaskCount = Text(QString(), NaviBtn_Main_Down, 9, true, QStringLiteral("Text_TaskCount"));
  SetTextColor(Text_TaskCount, Qt::red);
  Text_TaskCount->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Text_TaskCount->setGeometry(0, 0, 56, 16);
  Text_TaskCount->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(NaviBtn_Main_Down, &QAbstractButton::clicked, this, &TMainForm::NaviBtn_Main_DownClick);

  auto* Grid = new QGridLayout(Top);
  Grid->setContentsMargins(10, 4, 8, 6);
  auto* TitleRow = new QHBoxLayout;
  TitleRow->addWidget(AppIcon);
  TitleRow->addWidget(TextAppTitle);
  TitleRow->addStretch();
  Grid->addLayout(TitleRow, 0, 0);
  Grid->addWidget(Layout_TitleBar, 0, 1, Qt::AlignRight | Qt::AlignTop);
  Grid->addWidget(Layout_MainNagivate, 1, 0, Qt::AlignLeft | Qt::AlignBottom);
  Grid->addWidget(NaviBtn_Main_Down, 1, 1, Qt::AlignRight | Qt::AlignBottom);
  return Top;
}

QWidget* TMainForm::BuildHomePage() {
  Layout_Home = Layer(QStringLiteral("Layout_Home"), Layout_Center);
  QGridLayout* HomeStack = Stack(Layout_Home);

  LayoutHome_Normal = Layer(QStringLiteral("LayoutHome_Normal"), Layout_Home);
  LayoutLeft = Layer(QStringLiteral("LayoutLeft"), LayoutHome_Normal);
  LayoutLeft->setFixedWidth(330);
  PhoneShellImg = new QLabel(LayoutLeft);
  PhoneShellImg->setObjectName(QStringLiteral("PhoneShellImg"));
  PhoneShellImg->setPixmap(PhoneShellPicture());
  PhoneShellImg->setGeometry(70, 80, 190, 360);
  LayoutRight = Layer(QStringLiteral("LayoutRight"), LayoutHome_Normal);
  auto* Normal = new QHBoxLayout(LayoutHome_Normal);
  Normal->setContentsMargins(0, 0, 0, 0);
  Normal->addWidget(LayoutLeft);
  Normal->addWidget(LayoutRight, 1);
  QGridLayout* Right = Stack(LayoutRight);

  // The device list.
  LayoutHome_Home = Layer(QStringLiteral("LayoutHome_Home"), LayoutRight);
  BtnOpenUSBDebug = new QPushButton(QStringLiteral("如何打开？"), LayoutHome_Home);
  BtnOpenUSBDebug->setObjectName(QStringLiteral("BtnOpenUSBDebug"));
  BtnOpenUSBDebug->setFont(SceneFont(10));
  BtnOpenUSBDebug->setCursor(Qt::PointingHandCursor);
  BtnOpenUSBDebug->setFlat(true);
  SetStyleLookup(BtnOpenUSBDebug, QStringLiteral("LinkTextStyle"));
  connect(BtnOpenUSBDebug, &QPushButton::clicked, this, &TMainForm::BtnOpenUSBDebugClick);
  DeviceListBox = new QListWidget(LayoutHome_Home);
  DeviceListBox->setObjectName(QStringLiteral("DeviceListBox"));
  DeviceListBox->setFont(SceneFont(11));
  SetStyleLookup(DeviceListBox, QStringLiteral("ListBoxStyle"));
  // The row clicked, never one left current from before.
  connect(DeviceListBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
    if (Item == DeviceListBox->currentItem()) DeviceListBoxClick(true);
  });
  Text_ADBIniting = Text(QStringLiteral("正在初始化USB连接,请稍后..."), LayoutHome_Home, 10, false, QStringLiteral("Text_ADBIniting"));
  auto* Hint = new QHBoxLayout;
  Hint->addWidget(Text(QStringLiteral("连接前请将手机的USB调试模式打开"), LayoutHome_Home, 10));
  Hint->addWidget(BtnOpenUSBDebug);
  Hint->addStretch();
  auto* Home = new QVBoxLayout(LayoutHome_Home);
  Home->setContentsMargins(20, 60, 40, 40);
  Home->addWidget(Text(QStringLiteral("使用USB数据线连接电脑"), LayoutHome_Home, 16, true));
  Home->addLayout(Hint);
  Home->addSpacing(16);
  Home->addWidget(DeviceListBox, 1);
  Home->addWidget(Text_ADBIniting);
  Right->addWidget(LayoutHome_Home, 0, 0);

  // Connecting.
  LayoutHome_ConIng = Layer(QStringLiteral("LayoutHome_ConIng"), LayoutRight);
  AniConing = new TAniIndicator(LayoutHome_ConIng);
  AniConing->setObjectName(QStringLiteral("AniConing"));
  TxtConTitle = Text(QStringLiteral("正在连接设备..."), LayoutHome_ConIng, 14, false, QStringLiteral("TxtConTitle"));
  auto* Connecting = new QHBoxLayout(LayoutHome_ConIng);
  Connecting->addStretch();
  Connecting->addWidget(AniConing);
  Connecting->addWidget(TxtConTitle);
  Connecting->addStretch();
  Right->addWidget(LayoutHome_ConIng, 0, 0);

  // The device panel.
  LayoutHome_Connected = Layer(QStringLiteral("LayoutHome_Connected"), LayoutRight);
  TxtModel = Text(QString(), LayoutHome_Connected, 20, true, QStringLiteral("TxtModel"));
  const auto Fact = [this](const char* Name) { return Text(QString(), LayoutHome_Connected, 10, false, QString::fromLatin1(Name)); };
  TxtModel2 = Fact("TxtModel2");
  TxtRAMCapacity = Fact("TxtRAMCapacity");
  TxtROMCapacity = Fact("TxtROMCapacity");
  TxtResolution = Fact("TxtResolution");
  TxtIMEI = Fact("TxtIMEI");
  TxtSysVer = Fact("TxtSysVer");
  TxtDeviceId = Fact("TxtDeviceId");
  TxtROMUsed = Fact("TxtROMUsed");
  TxtROMRemaining = Fact("TxtROMRemaining");
  ProgressBarROM = new QProgressBar(LayoutHome_Connected);
  ProgressBarROM->setObjectName(QStringLiteral("ProgressBarROM"));
  ProgressBarROM->setRange(0, 100);
  ProgressBarROM->setValue(0);
  ProgressBarROM->setTextVisible(false);
  SetStyleLookup(ProgressBarROM, QStringLiteral("progressbarstyle"));
  auto* Panel = new QVBoxLayout(LayoutHome_Connected);
  Panel->setContentsMargins(20, 40, 40, 30);
  Panel->addWidget(TxtModel);
  Panel->addSpacing(10);
  Panel->addWidget(Text(QStringLiteral("硬件信息"), LayoutHome_Connected, 11, true));
  for (QLabel* Label : {TxtModel2, TxtRAMCapacity, TxtROMCapacity, TxtResolution}) Panel->addWidget(Label);
  Panel->addSpacing(8);
  Panel->addWidget(Text(QStringLiteral("系统信息"), LayoutHome_Connected, 11, true));
  for (QLabel* Label : {TxtIMEI, TxtSysVer, TxtDeviceId}) Panel->addWidget(Label);
  Panel->addSpacing(8);
  Panel->addWidget(Text(QStringLiteral("内部存储"), LayoutHome_Connected, 11, true));
  Panel->addWidget(ProgressBarROM);
  auto* Storage = new QHBoxLayout;
  Storage->addWidget(TxtROMUsed);
  Storage->addStretch();
  Storage->addWidget(TxtROMRemaining);
  Panel->addLayout(Storage);
  Panel->addStretch();
  Right->addWidget(LayoutHome_Connected, 0, 0);

  // The companion app is missing.
  LayoutHome_Helper = Layer(QStringLiteral("LayoutHome_Helper"), LayoutRight);
  Text1 = Text(QStringLiteral("使用6183手机助手可以与您的电脑进行USB连接"), LayoutHome_Helper, 10, false, QStringLiteral("Text1"));
  Button1 = new QPushButton(QStringLiteral("返回"), LayoutHome_Helper);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button3 = new QPushButton(QStringLiteral("安装"), LayoutHome_Helper);
  Button3->setObjectName(QStringLiteral("Button3"));
  connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
  for (QPushButton* Button : {Button1, Button3}) {
    Button->setFont(SceneFont(10));
    Button->setMinimumSize(90, 30);
    SetStyleLookup(Button, QStringLiteral("ButtonStyle"));
  }
  auto* HelperButtons = new QHBoxLayout;
  HelperButtons->addWidget(Button1);
  HelperButtons->addWidget(Button3);
  HelperButtons->addStretch();
  auto* Helper = new QVBoxLayout(LayoutHome_Helper);
  Helper->setContentsMargins(20, 60, 40, 40);
  Helper->addWidget(Text(QStringLiteral("安装Qz手机助手"), LayoutHome_Helper, 16, true));
  Helper->addWidget(Text1);
  Helper->addWidget(Text(QString(), LayoutHome_Helper, 10));
  Helper->addWidget(Text(QStringLiteral("连接后可以帮助您通过6183手机管家在电脑上管理手机"), LayoutHome_Helper, 10));
  Helper->addSpacing(20);
  Helper->addLayout(HelperButtons);
  Helper->addStretch();
  Right->addWidget(LayoutHome_Helper, 0, 0);

  HomeStack->addWidget(LayoutHome_Normal, 0, 0);
  LayoutHome_USBDebug = BrowserPage(Layout_Home, QStringLiteral("LayoutHome_USBDebug"), QStringLiteral("NonVGLayout5"),
                                    WB_USBDebug, QStringLiteral("WB_USBDebug"));
  HomeStack->addWidget(LayoutHome_USBDebug, 0, 0);
  return Layout_Home;
}

QWidget* TMainForm::BuildAppPage() {
  Layout_App = Layer(QStringLiteral("Layout_App"), Layout_Center);

  Layout_App_Menu = Layer(QStringLiteral("Layout_App_Menu"), Layout_App);
  Layout_App_Menu->setFixedWidth(150);
  auto* Menu = new QVBoxLayout(Layout_App_Menu);
  Menu->setContentsMargins(0, 10, 0, 0);
  Menu->setSpacing(2);
  const auto MenuButton = [this, Menu](const char* Name, const QString& Caption, int Tag) {
    auto* Button = new TStateButton(Caption, Tag, Layout_App_Menu);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setFont(SceneFont(11));
    Button->setMinimumHeight(40);
    SetStyleLookup(Button, QStringLiteral("LeftMenuItemStyle"));
    connect(Button, &TStateButton::Clicking, this, &TMainForm::Navi_App_MouseDown);
    Menu->addWidget(Button);
    return Button;
  };
  NaviBtn_App_Home = MenuButton("NaviBtn_App_Home", QStringLiteral("应用首页"), apHome);
  NaviBtn_App_User = MenuButton("NaviBtn_App_User", QStringLiteral("普通应用"), apUser);
  NaviBtn_App_System = MenuButton("NaviBtn_App_System", QStringLiteral("系统应用"), apSystem);
  NaviBtn_App_Update = MenuButton("NaviBtn_App_Update", QStringLiteral("升级应用"), apUpdate);
  Menu->addStretch();
  connect(NaviBtn_App_Update, &QPushButton::clicked, this, &TMainForm::NaviBtn_App_UpdateClick);
  // After the menu has switched the shown list.
  connect(NaviBtn_App_User, &QPushButton::clicked, this, &TMainForm::UpdateSelectAllCheck);
  connect(NaviBtn_App_System, &QPushButton::clicked, this, &TMainForm::UpdateSelectAllCheck);

  Layout_App_Web = Layer(QStringLiteral("Layout_App_Web"), Layout_App);
  QGridLayout* Web = Stack(Layout_App_Web);
  Layout_App_Home = BrowserPage(Layout_App_Web, QStringLiteral("Layout_App_Home"), QStringLiteral("NonVGLayout1"),
                                WB_AppHome, QStringLiteral("WB_AppHome"));
  Layout_App_List = Layer(QStringLiteral("Layout_App_List"), Layout_App_Web);
  auto* Toolbar = Layer(QStringLiteral("Layout_App_Toolbar"), Layout_App_List);
  ChcbxApp = new QCheckBox(Toolbar);
  ChcbxApp->setObjectName(QStringLiteral("ChcbxApp"));
  ChcbxApp->setProperty("Tag", 0);
  ChcbxApp->setFocusPolicy(Qt::NoFocus);  // the mouse-down handler is its only way in
  SetStyleLookup(ChcbxApp, QStringLiteral("CheckBoxStyle"));
  ChcbxApp->installEventFilter(this);
  const auto ToolButton = [this, Toolbar](const char* Name, const QString& Caption) {
    auto* Button = new QPushButton(Caption, Toolbar);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setFont(SceneFont(9));
    Button->setMinimumSize(64, 26);
    Button->setFocusPolicy(Qt::NoFocus);
    SetStyleLookup(Button, QStringLiteral("ButtonStyle2"));
    return Button;
  };
  BtnRefreshApp = ToolButton("BtnRefreshApp", QStringLiteral("刷新"));
  BtnExportAppSel = ToolButton("BtnExportAppSel", QStringLiteral("导出"));
  BtnUninstallAppSel = ToolButton("BtnUninstallAppSel", QStringLiteral("卸载"));
  connect(BtnRefreshApp, &QPushButton::clicked, this, &TMainForm::BtnRefreshAppClick);
  connect(BtnExportAppSel, &QPushButton::clicked, this, &TMainForm::BtnExportAppSelClick);
  connect(BtnUninstallAppSel, &QPushButton::clicked, this, &TMainForm::BtnUninstallAppSelClick);
  auto* Tools = new QHBoxLayout(Toolbar);
  Tools->setContentsMargins(10, 4, 10, 4);
  Tools->addWidget(ChcbxApp);
  Tools->addStretch();
  for (QPushButton* Button : {BtnRefreshApp, BtnExportAppSel, BtnUninstallAppSel}) Tools->addWidget(Button);

  AppListBox_User = new TAppListBox(Layout_App_List);
  AppListBox_User->setObjectName(QStringLiteral("AppListBox_User"));
  AppListBox_System = new TAppListBox(Layout_App_List);
  AppListBox_System->setObjectName(QStringLiteral("AppListBox_System"));
  auto* Lists = new QVBoxLayout(Layout_App_List);
  Lists->setContentsMargins(0, 0, 0, 0);
  Lists->setSpacing(0);
  Lists->addWidget(Toolbar);
  for (TAppListBox* List : {AppListBox_User, AppListBox_System}) {
    SetStyleLookup(List, QStringLiteral("ListBoxStyle2"));
    connect(List, &TAppListBox::MouseDown, this, &TMainForm::LstbxMouseDown);
    Lists->addWidget(List, 1);
  }
  // The user list is the one shown until the menu picks another.
  AppListBox_System->hide();
  Layout_App_Update = BrowserPage(Layout_App_Web, QStringLiteral("Layout_App_Update"), QStringLiteral("NonVGLayout2"),
                                  WB_AppUpdate, QStringLiteral("WB_AppUpdate"));
  for (QWidget* Page : {Layout_App_Home, Layout_App_List, Layout_App_Update}) {
    Web->addWidget(Page, 0, 0);
    Page->hide();
  }

  auto* App = new QHBoxLayout(Layout_App);
  App->setContentsMargins(0, 0, 0, 0);
  App->setSpacing(0);
  App->addWidget(Layout_App_Menu);
  App->addWidget(Layout_App_Web, 1);
  return Layout_App;
}

QWidget* TMainForm::BrowserPage(QWidget* Parent, const QString& LayoutName, const QString& HostName,
                                TQzBrowser*& Browser, const QString& BrowserName) {
  QWidget* Page = Layer(LayoutName, Parent);
  QWidget* Host = Layer(HostName, Page);
  Browser = m_Options.MakeBrowser(Host);
  Browser->setObjectName(BrowserName);
  Browser->setProperty("Tag", 0);
  auto* HostLayout = new QVBoxLayout(Host);
  HostLayout->setContentsMargins(0, 0, 0, 0);
  HostLayout->addWidget(Browser);
  auto* PageLayout = new QVBoxLayout(Page);
  PageLayout->setContentsMargins(0, 0, 0, 0);
  PageLayout->addWidget(Host);
  return Page;
}

void TMainForm::SetupBrowser(TQzBrowser* Browser) {
  Browser->SetStoreOrigins(m_Options.Store.Origins());
  Browser->SetOnGetExternal([Self = QPointer<TMainForm>(this)]() -> std::unique_ptr<TQzExternal> {
    return Self ? Self->WBGetExternal() : nullptr;
  });
  const bool Chatty = Browser == WB_Wallpaper || Browser == WB_USBDebug;
  Browser->SetSilent(!Chatty);
  Browser->SetDialogsDisabled(Browser == WB_Wallpaper);
}

std::unique_ptr<TQzExternal> TMainForm::WBGetExternal() {
  QPointer<TMainForm> Self(this);
  TQzExternalHandlers Handlers;
  Handlers.ChangeDisplayLayout = [Self](int Root, int Child) {
    if (Self) Self->ChangeDisplayLayout(static_cast<TMainPage>(Root), Child);
  };
  Handlers.RefreshUpdatePage = [Self] {
    if (Self) Self->RefreshUpdatePage();
  };
  // The download window is looked for at each call: without it the pages get 0 and the empty text.
  Handlers.NewDownload = [](const QString& QzUrl) {
    if (DownloadForm) DownloadForm->NewDownload(QzUrl);
  };
  Handlers.SetRing = [](const QString& QzUrl, int8_t Flags) {
    if (DownloadForm) DownloadForm->SetRing(QzUrl, Flags);
  };
  Handlers.SetWallpaper = [](const QString& QzUrl) {
    if (DownloadForm) DownloadForm->SetWallpaper(QzUrl);
  };
  Handlers.GetResState = [](const QString& ResId) -> int8_t { return DownloadForm ? DownloadForm->GetResState(ResId) : 0; };
  Handlers.GetAllAppId = []() { return DownloadForm ? DownloadForm->GetAllAppId() : QString(); };
  Handlers.MusicPlay = [](const QString& Url) { MusicRequests().Play(Url); };
  Handlers.MusicStop = [] { MusicRequests().Stop(); };
  return std::make_unique<TQzExternal>(std::move(Handlers));
}

TQzBrowser* TMainForm::Browser(const QString& Name) const { return findChild<TQzBrowser*>(Name); }

// ---- skins

void TMainForm::EnsureDefaultSkin() {
  const QString Folder = SiblingPath(QStringLiteral("Skins"), m_Options.ProgramDir);
  if (Folder.isEmpty() || !QDir().mkpath(Folder)) return;
  const QString FileName = QDir(Folder).filePath(QStringLiteral("Default.vgstyle"));
  if (QFile::exists(FileName)) return;
  try {
    m_Resources->SaveToFile(FileName);
  } catch (const EStyleError& Error) {
    qCWarning(lcMainForm) << "default skin not written:" << Error.what();
  }
}

void TMainForm::LoadConfiguredSkin() {
  const QString Skin = Config().Skin();
  if (Skin.isEmpty()) return;
  const QString FileName = FindSiblingFile(Skin, m_Options.ProgramDir);
  if (FileName.isEmpty()) return;  // the built-in style stays
  try {
    m_Resources->LoadFromFile(FileName);
  } catch (const EStyleError& Error) {
    qCWarning(lcMainForm) << "skin" << Skin << "not loaded:" << Error.what();
  }
}

void TMainForm::RootApplyResource() {
  if (const QColor C = m_Resources->Brush(QStringLiteral("Brush_BGStroke")); C.isValid()) Background->SetStroke(C);
  if (const QColor C = m_Resources->Brush(QStringLiteral("Brush_BG2Fill")); C.isValid()) Background2->SetFill(C);
  if (const QColor C = m_Resources->Brush(QStringLiteral("Brush_BG2Stroke")); C.isValid()) Background2->SetStroke(C);
  SendSkinColors();
}

void TMainForm::ApplyHintFont(const QFont& Font) {
  const QList<QWidget*> Windows{MainForm, DownloadForm, OptionsForm, SkinsForm};
  for (QWidget* Window : Windows)
    if (Window) Window->setFont(Font);
  for (QWidget* Window : Windows) {
    if (!Window) continue;
    ApplyFontFamily(Window == MainForm ? MainForm->SceneRoot() : Window, Font);
  }
}

// ---- window procedure and window events

bool TMainForm::event(QEvent* Event) {
  if (Event->type() != TWindowMessage::EventType()) return QWidget::event(Event);
  const auto* Message = static_cast<const TWindowMessage*>(Event);
  switch (Message->Msg) {
    case WM_DRIVER_DONE:
      DriverDoneMessage(Message->WParam);
      emit DriverDone(static_cast<int>(Message->WParam));
      return true;
    case WM_DEVICE_CHANGED:
      DeviceChangedMessage();
      emit DeviceChanged();
      return true;
    default:
      return QWidget::event(Event);
  }
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  Event->accept();
  // Closing the main window ends the program, whatever other windows are open.
  QCoreApplication::quit();
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ChcbxApp &&
      (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick) &&
      ShownAppList()) {
    // The rows follow the box and the box toggles right here, so the rows and the box cannot part
    // (a release away from the box, or a button the box itself ignores).
    ChcbxAppMouseDown();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- pages

void TMainForm::HideMainPages() {
  for (QObject* Child : Layout_MainNagivate->children())
    if (auto* Button = qobject_cast<TStateButton*>(Child)) Button->setChecked(false);
  for (QObject* Child : Layout_Center->children())
    if (auto* Page = qobject_cast<QWidget*>(Child)) Page->hide();
}

void TMainForm::ChangeDisplayLayout(TMainPage Root, int Child) {
  HideMainPages();
  switch (Root) {
    case mpHome: {
      if (Child != hpKeep) {
        AniConing->Stop();
        for (QWidget* Page : {LayoutHome_Home, LayoutHome_ConIng, LayoutHome_Helper, LayoutHome_Connected,
                              LayoutHome_Normal, LayoutHome_USBDebug})
          Page->hide();
        NaviBtn_Main_Home->setChecked(true);
      }
      switch (Child) {
        case hpDevices:
          LayoutHome_Normal->show();
          LayoutHome_Home->show();
          break;
        case hpConnecting:
          LayoutHome_Normal->show();
          LayoutHome_ConIng->show();
          AniConing->Start();
          break;
        case hpHelper:
          LayoutHome_Normal->show();
          LayoutHome_Helper->show();
          break;
        case hpConnected:
          LayoutHome_Normal->show();
          LayoutHome_Connected->show();
          break;
        case hpUsbDebug:
          LayoutHome_USBDebug->show();
          break;
        default:
          break;
      }
      Layout_Home->show();
      break;
    }
    case mpApps:
    case mpRing:
    case mpWallpaper: {
      TStateButton* Button = Root == mpApps ? NaviBtn_Main_App : Root == mpRing ? NaviBtn_Main_Ring : NaviBtn_Main_Wallpaper;
      QWidget* Page = Root == mpApps ? Layout_App : Root == mpRing ? Layout_Ring : Layout_Wallpaper;
      if (Child != 0) Button->setChecked(true);
      Page->show();
      break;
    }
    default:
      break;
  }
}

void TMainForm::Navi_Main_MouseDown(TStateButton* Sender, Qt::MouseButton Button) {
  if (Button != Qt::LeftButton) return;
  if (Sender == NaviBtn_Main_Home && !LayoutHome_USBDebug->isHidden()) {
    // The help page has no way back of its own: home leaves it for the device list (the device panel
    // while a phone is connected).
    ChangeDisplayLayout(mpHome, m_Connection->Connected() ? hpConnected : hpDevices);
    Sender->setChecked(false);  // the click that follows presses it
    return;
  }
  if (Sender->isChecked()) {
    // The click that follows presses it again: the page stays as it is.
    Sender->setChecked(false);
    return;
  }
  HideMainPages();
  ChangeDisplayLayout(static_cast<TMainPage>(Sender->Tag()), hpKeep);
}

void TMainForm::NaviBtn_Main_AppClick() {
  if (WB_AppHome->property("Tag").toInt() != 0) return;
  WB_AppHome->setProperty("Tag", 1);
  ShowStorePage(WB_AppHome, QString());
  SelectAppPage(apHome);
}

void TMainForm::NaviBtn_Main_RingClick() {
  if (WB_Ring->property("Tag").toInt() != 0) return;
  WB_Ring->setProperty("Tag", 1);
  ShowStorePage(WB_Ring, QStringLiteral("/Ring.html"));
}

void TMainForm::NaviBtn_Main_WallpaperClick() {
  if (WB_Wallpaper->property("Tag").toInt() != 0) return;
  WB_Wallpaper->setProperty("Tag", 1);
  ShowStorePage(WB_Wallpaper, QStringLiteral("/Wall.html"));
}

void TMainForm::SelectAppPage(TAppPage Page) {
  if (Page != apHome) return;
  Navi_App_MouseDown(NaviBtn_App_Home, Qt::LeftButton);
  NaviBtn_App_Home->setChecked(true);
}

void TMainForm::Navi_App_MouseDown(TStateButton* Sender, Qt::MouseButton Button) {
  if (Button != Qt::LeftButton) return;
  if (Sender->isChecked()) {
    Sender->setChecked(false);
    return;
  }
  for (TStateButton* Item : {NaviBtn_App_Home, NaviBtn_App_User, NaviBtn_App_System, NaviBtn_App_Update})
    Item->setChecked(false);
  for (QObject* Child : Layout_App_Web->children())
    if (auto* Page = qobject_cast<QWidget*>(Child)) Page->hide();
  switch (Sender->Tag()) {
    case apUser:
      Layout_App_List->show();
      AppListBox_User->show();
      AppListBox_System->hide();
      break;
    case apSystem:
      Layout_App_List->show();
      AppListBox_System->show();
      AppListBox_User->hide();
      break;
    case apUpdate:
      Layout_App_Update->show();
      break;
    case apHome:
      Layout_App_Home->show();
      break;
    default:
      break;
  }
}

void TMainForm::NaviBtn_App_UpdateClick() {
  if (!m_Connection->Connected() || WB_AppUpdate->property("Tag").toInt() != 0) return;
  WB_AppUpdate->setProperty("Tag", 1);
  RefreshUpdatePage();
}

QList<TUpdateAppRow> TMainForm::AppRows(const TAppListBox* List) const {
  QList<TUpdateAppRow> Rows;
  for (const TAppListBoxItem* Row : List->Rows())
    Rows.append({Row->PackageName(), Row->VersionCode, Row->VersionName(), Row->AppFlag()});
  return Rows;
}

QUrl TMainForm::StorePageOrNote(TQzBrowser* Browser, const QString& Path) {
  if (!m_Options.Store.HasStore()) {
    ShowResourcePage(Browser, QStringLiteral("NoStore.html"));
    return {};
  }
  const QUrl Page = m_Options.Store.Page(Path);
  if (!m_Options.Store.IsSecureStore()) {
    qCWarning(lcMainForm) << "the store page" << Page << "is not opened: a store address must use https";
    ShowResourcePage(Browser, QStringLiteral("InsecureStore.html"));
    return {};
  }
  return Page;
}

void TMainForm::ShowStorePage(TQzBrowser* Browser, const QString& Path) {
  if (const QUrl Page = StorePageOrNote(Browser, Path); !Page.isEmpty()) Browser->Navigate(Page);
}

void TMainForm::RefreshUpdatePage() {
  if (!m_Connection->Connected()) return;
  // The app list goes only to a store that is reached securely.
  const QUrl Page = StorePageOrNote(WB_AppUpdate, QStringLiteral("/?a=8"));
  if (Page.isEmpty()) return;
  QWebEngineHttpRequest Request(Page, QWebEngineHttpRequest::Post);
  Request.setPostData(BuildUpdatePageBody(AppRows(AppListBox_User), AppRows(AppListBox_System)));
  Request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  WB_AppUpdate->Load(Request);
}

void TMainForm::BtnOpenUSBDebugClick() {
  ChangeDisplayLayout(mpHome, hpUsbDebug);
  if (LayoutHome_USBDebug->property("Tag").toInt() != 0) return;
  LayoutHome_USBDebug->setProperty("Tag", 1);
  ShowResourcePage(WB_USBDebug, QStringLiteral("USBHelp.html"));
}

void TMainForm::ShowResourcePage(TQzBrowser* Browser, const QString& Page) {
  if (Page.isEmpty() || Page.contains(QLatin1Char('/'))) return;
  if (!QFile::exists(QLatin1String(kHelpResourceFolder) + Page)) return;
  Browser->Navigate(QUrl(QStringLiteral("qrc:/help/") + Page));
}

// ---- download badge and the other windows

void TMainForm::DownloadCountChanged(QObject*) {
  const int Count = DownloadForm ? DownloadForm->DownloadingCount() : 0;
  if (Count > 0) {
    Text_TaskCount->setText(QString::number(Count));
    NaviBtn_Main_Down->SetBitmapName(QStringLiteral("BG_DownBtn2"));
  } else {
    Text_TaskCount->clear();
    NaviBtn_Main_Down->SetBitmapName(QStringLiteral("BG_DownBtn1"));
  }
}

void TMainForm::NaviBtn_Main_DownClick() {
  if (!DownloadForm) return;
  if (!DownloadForm->isVisible()) {
    CentreOver(DownloadForm, this);
    DownloadForm->show();
  } else if (DownloadForm->isMinimized()) {
    DownloadForm->showNormal();
  }
  // Shown already, it may lie behind this window: it comes to the front where it is.
  DownloadForm->raise();
  DownloadForm->activateWindow();
}

void TMainForm::SysBtnOptClick() {
  if (!OptionsForm) return;
  CentreOver(OptionsForm, this);
  OptionsForm->exec();
}

void TMainForm::SysBtnSkinClick() {
  if (!SkinsForm) return;
  CentreOver(SkinsForm, this);
  SkinsForm->exec();
}

void TMainForm::SysBtnMinClick() { showMinimized(); }

void TMainForm::SysBtnCloseClick() { close(); }

// Stops whatever ring-tone preview plays.
void TMainForm::SysBtnMusicClick() { MusicPlayer().Stop(); }

void TMainForm::BackgroundMouseDown() {
  if (QWindow* Handle = windowHandle()) Handle->startSystemMove();
}

// ---- tray and start timer

void TMainForm::TrayIconClick() {
  if (isHidden()) show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::MenuItem_CheckUpdateClick() {
  const QUrl& Url = m_Options.Store.CheckUpdateUrl;
  if (!Url.isValid() || Url.isEmpty()) return;
  // What it offers is downloaded and run on this machine; a page changed on its way must not offer it.
  if (!qz::IsSecureWebUrl(Url)) {
    qCWarning(lcMainForm) << "the check-for-updates page" << Url << "is not opened: its address must use https";
    return;
  }
  QDesktopServices::openUrl(Url);
}

void TMainForm::MenuItem_ExitClick() { QCoreApplication::quit(); }

void TMainForm::TimerOnceTimer() {
  TimerOnce->stop();
  const QString Installer = FindSiblingFile(QStringLiteral("6183Installer"), m_Options.ProgramDir);
  if (Installer.isEmpty()) return;
  if (qz::IsAssociated()) {
    // The user chose the association already: an entry left by a copy that moved now opens this one.
    qz::RepairAssociation(Installer);
    return;
  }
  qz::TAssociateForm Prompt(this, Installer);
  AttachToStyle(*m_Resources, Prompt);
  Prompt.setFont(font());
  ApplyFontFamily(&Prompt, font());
  Prompt.exec();
}

}  // namespace phonemanager
