#pragma once
// TMainForm: the phone manager's main window. A frameless 972 x 682 window: title bar, main navigation,
// four pages (home, apps, ring tones, wallpapers), five store browser views, status bar, tray icon and
// a one-shot start timer. Every control the design names carries that name as its objectName.
//
// Window messages: WM_DRIVER_DONE and WM_DEVICE_CHANGED arrive as TWindowMessage events (PostWindowMessage,
// from any thread) and leave as the signals DriverDone and DeviceChanged on the main thread.
//
// Main thread only, except PostWindowMessage and the observer's arrival and removal handlers.

#include "uStorePages.h"

#include <QEvent>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace qz {
class TStyledRectangle;
}

namespace phonemanager {

class TAniIndicator;
class TImageButton;
class TQzBrowser;
class TQzExternal;
class TStateButton;
class TStyleBook;

inline constexpr int WM_USER = 1024;
inline constexpr int WM_DRIVER_DONE = WM_USER;         // WParam: exit code of the driver wizard run
inline constexpr int WM_DEVICE_CHANGED = WM_USER + 1;  // WParam: 0

// A window message carried as a Qt event.
class TWindowMessage : public QEvent {
 public:
  static QEvent::Type EventType();
  TWindowMessage(int Msg, qintptr WParam, qintptr LParam)
      : QEvent(EventType()), Msg(Msg), WParam(WParam), LParam(LParam) {}
  const int Msg;
  const qintptr WParam;
  const qintptr LParam;
};

// Queues the message for Receiver's thread; any thread may call it while Receiver exists.
void PostWindowMessage(QObject* Receiver, int Msg, qintptr WParam = 0, qintptr LParam = 0);

// For each direct child of Obj in child order: a text control (label or button of any kind) gets Font's
// family and is not descended into; any other widget is visited the same way. Sizes, weights and colours
// stay.
void ApplySceneFont(QObject* Obj, const QFont& Font);

// Puts Window's frame over the centre of Main's: left = Main's left + (Main's width - Window's width) / 2,
// the same for the top; the halves round toward zero.
void CentreOver(QWidget* Window, const QWidget* Main);

struct TMainFormOptions {
  // The folder of the sibling files (skins, the package installer); empty: the program's folder.
  QString ProgramDir;
  // Without a store base address the store views stay blank.
  TStoreAddresses Store;
  // Makes each browser view; empty: a plain TQzBrowser.
  std::function<TQzBrowser*(QWidget* Parent)> MakeBrowser;
};

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Runs the whole set-up of the window (FormCreate). Resources is the style book of every window; it
  // must outlive the main window.
  TMainForm(TStyleBook& Resources, TMainFormOptions Options = {});
  // FormDestroy: removes the device observer from the device library and saves the settings.
  ~TMainForm() override;

  // Shows page Root (0 home, 1 apps, 2 ring tones, 3 wallpapers) and home sub-page Child (1 device list,
  // 2 connecting, 3 companion app missing, 4 device panel, 5 USB debugging help; 0 keeps the sub-page).
  void ChangeDisplayLayout(int Root, int Child);
  // Posts the phone's app list to the update page; nothing unless the phone link is connected.
  void RefreshUpdatePage();
  // Page 3: the app home sub-page as a press on its menu button shows it; other values do nothing.
  void SelectAppPage(int Page);
  // The download window's OnCountChanged: the badge shows its row count.
  void DownloadCountChanged(QObject* Sender);
  // Browser navigates to our help resource Page when it exists; otherwise nothing happens.
  void ShowResourcePage(TQzBrowser* Browser, const QString& Page);
  void SetupBrowser(TQzBrowser* Browser);
  // Writes the current style as "Skins/Default.vgstyle" in the program's folder when that file is missing.
  void EnsureDefaultSkin();
  // Window font of the main, download, options and skins windows, then ApplySceneFont on each scene.
  void ApplyHintFont(const QFont& Font);
  // The browsers' OnGetExternal: a new page object serving this window.
  std::unique_ptr<TQzExternal> WBGetExternal();

  TStyleBook* Resources() const { return m_Resources; }
  const TStoreAddresses& Store() const { return m_Options.Store; }
  QWidget* SceneRoot() const { return Root; }
  TQzBrowser* Browser(const QString& Name) const;

 signals:
  // The window messages, delivered on the main thread.
  void DriverDone(int ExitCode);
  void DeviceChanged();
  // The device observer's OnRefreshComplete.
  void DevicesRefreshed();
  // The adb server start of the set-up has ended with Code (main thread).
  void AdbServerStarted(int Code);

 protected:
  bool event(QEvent* Event) override;  // WndProc
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildScene();
  QWidget* BuildTitleBar();
  QWidget* BuildHomePage();
  QWidget* BuildAppPage();
  QWidget* BrowserPage(QWidget* Parent, const QString& LayoutName, const QString& HostName, TQzBrowser*& Browser,
                       const QString& BrowserName);
  void HideMainPages();
  void LoadConfiguredSkin();
  QList<TUpdateAppRow> AppRows(const QListWidget* List) const;

  // Handlers of the window definition.
  void Navi_Main_MouseDown(TStateButton* Sender, Qt::MouseButton Button);
  void Navi_App_MouseDown(TStateButton* Sender, Qt::MouseButton Button);
  void NaviBtn_Main_AppClick();
  void NaviBtn_Main_RingClick();
  void NaviBtn_Main_WallpaperClick();
  void NaviBtn_Main_DownClick();
  void NaviBtn_App_UpdateClick();
  void BtnOpenUSBDebugClick();
  void SysBtnCloseClick();
  void SysBtnMinClick();
  void SysBtnMusicClick();
  void SysBtnOptClick();
  void SysBtnSkinClick();
  void BackgroundMouseDown();
  void RootApplyResource();
  void TrayIconClick();
  void MenuItem_CheckUpdateClick();
  void MenuItem_ExitClick();
  void TimerOnceTimer();
  void ADBStartServerComplete(int Code);  // on the adb worker

  TStyleBook* m_Resources;
  TMainFormOptions m_Options;

 public:
  // The controls, named as in the window definition.
  QWidget* Root = nullptr;
  qz::TStyledRectangle* Background = nullptr;
  qz::TStyledRectangle* Background2 = nullptr;
  QWidget* Layout_Top = nullptr;
  QWidget* Layout_TitleBar = nullptr;
  QWidget* Layout_MainNagivate = nullptr;
  TImageButton* NaviBtn_Main_Down = nullptr;
  QLabel* Text_TaskCount = nullptr;
  QLabel* TextAppTitle = nullptr;
  QWidget* Layout_Center = nullptr;
  QWidget* Layout_Home = nullptr;
  QWidget* Layout_App = nullptr;
  QWidget* Layout_Ring = nullptr;
  QWidget* Layout_Wallpaper = nullptr;
  QWidget* Layout_Bottom = nullptr;
  QLabel* TxtStatus = nullptr;
  QLabel* TxtVer = nullptr;
  QPushButton* SysBtnMusic = nullptr;
  QPushButton* SysBtnSkin = nullptr;
  QPushButton* SysBtnOpt = nullptr;
  QPushButton* SysBtnMin = nullptr;
  QPushButton* SysBtnClose = nullptr;
  TStateButton* NaviBtn_Main_Home = nullptr;
  TStateButton* NaviBtn_Main_App = nullptr;
  TStateButton* NaviBtn_Main_Ring = nullptr;
  TStateButton* NaviBtn_Main_Wallpaper = nullptr;

  QWidget* LayoutHome_Normal = nullptr;
  QWidget* LayoutLeft = nullptr;
  QLabel* PhoneShellImg = nullptr;
  QWidget* LayoutRight = nullptr;
  QWidget* LayoutHome_Home = nullptr;
  QWidget* LayoutHome_ConIng = nullptr;
  QWidget* LayoutHome_Connected = nullptr;
  QWidget* LayoutHome_Helper = nullptr;
  QWidget* LayoutHome_USBDebug = nullptr;
  QPushButton* BtnOpenUSBDebug = nullptr;
  QListWidget* DeviceListBox = nullptr;
  QLabel* Text_ADBIniting = nullptr;
  TAniIndicator* AniConing = nullptr;
  QLabel* TxtConTitle = nullptr;
  QLabel* TxtModel = nullptr;
  QLabel* TxtModel2 = nullptr;
  QLabel* TxtRAMCapacity = nullptr;
  QLabel* TxtROMCapacity = nullptr;
  QLabel* TxtResolution = nullptr;
  QLabel* TxtIMEI = nullptr;
  QLabel* TxtSysVer = nullptr;
  QLabel* TxtDeviceId = nullptr;
  QProgressBar* ProgressBarROM = nullptr;
  QLabel* TxtROMUsed = nullptr;
  QLabel* TxtROMRemaining = nullptr;
  QLabel* Text1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button3 = nullptr;

  QWidget* Layout_App_Menu = nullptr;
  TStateButton* NaviBtn_App_Home = nullptr;
  TStateButton* NaviBtn_App_User = nullptr;
  TStateButton* NaviBtn_App_System = nullptr;
  TStateButton* NaviBtn_App_Update = nullptr;
  QWidget* Layout_App_Web = nullptr;
  QWidget* Layout_App_Home = nullptr;
  QWidget* Layout_App_List = nullptr;
  QWidget* Layout_App_Update = nullptr;
  // Rows carry a TUpdateAppRow under Qt::UserRole.
  QListWidget* AppListBox_User = nullptr;
  QListWidget* AppListBox_System = nullptr;

  TQzBrowser* WB_AppHome = nullptr;
  TQzBrowser* WB_AppUpdate = nullptr;
  TQzBrowser* WB_Ring = nullptr;
  TQzBrowser* WB_Wallpaper = nullptr;
  TQzBrowser* WB_USBDebug = nullptr;

  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* TrayPopupMenu = nullptr;
  QAction* MenuItem_CheckUpdate = nullptr;
  QAction* MenuItem_Exit = nullptr;
  QTimer* TimerOnce = nullptr;
};

// The main window, set while it exists.
extern TMainForm* MainForm;

}  // namespace phonemanager
