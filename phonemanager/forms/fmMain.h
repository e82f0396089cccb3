#pragma once
// TMainForm: the phone manager's main window. A frameless 972 x 682 window: title bar, main navigation,
// four pages (home, apps, ring tones, wallpapers), five store browser views, status bar, tray icon and
// a one-shot start timer. Every control the design names carries that name as its objectName.
//
// Its home page keeps the device list filled from the device observer, has the phone the user picks
// connected by its TPhoneConnection (phonelink/uPhoneConnection.h: the connect, the greeting, the automatic
// connect's tries, the companion app's install), offers to install a missing companion app and runs the
// driver wizard for phones without driver. The window shows what the connection reports: the status, the
// home sub-pages, the device panel once the session is ready, the user and system app lists from the
// phone's answers with refresh, uninstall (TAppUninstall, uAppUninstall.h) and export (TExportQueue,
// uExportQueue.h), the skin colours, and the end of the session.
//
// Window messages: WM_DRIVER_DONE and WM_DEVICE_CHANGED arrive as TWindowMessage events (PostWindowMessage,
// from any thread), are handled, and then leave as the signals DriverDone and DeviceChanged.
//
// Workers (adb operations, the companion install, driver wizard runs) hand their results to the main thread
// and never hold the window or a row: a result whose window or row is gone is dropped there.
//
// Main thread only, except PostWindowMessage and the observer's arrival and removal handlers.

#include "phonelink/uPhoneConnection.h"
#include "uAppUninstall.h"
#include "uExportQueue.h"
#include "uMainPages.h"
#include "uStorePages.h"

#include <QDomDocument>
#include <QEvent>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace qz {
class TAniIndicator;
class TImageButton;
class TStateButton;
class TStyleBook;
class TStyledRectangle;
}  // namespace qz

namespace phonemanager {

// The shared widget layer's classes, as the windows' code names them.
using qz::TAniIndicator;
using qz::TImageButton;
using qz::TStateButton;
using qz::TStyleBook;

class TAppListBox;
class TAppListBoxItem;
class TQzBrowser;
class TQzExternal;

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

struct TMainFormOptions {
  // The folder of the sibling files (skins, the package installer); empty: the program's folder.
  QString ProgramDir;
  // Without a store base address the store views stay blank.
  TStoreAddresses Store;
  // Makes each browser view; empty: a plain TQzBrowser.
  std::function<TQzBrowser*(QWidget* Parent)> MakeBrowser;
  // How long a new link waits for the companion app's greeting before it is dropped.
  std::chrono::milliseconds GreetingTimeout{15000};
};

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Runs the whole set-up of the window (FormCreate). Resources is the style book of every window; it
  // must outlive the main window.
  TMainForm(TStyleBook& Resources, TMainFormOptions Options = {});
  // FormDestroy: removes the device observer from the device library and saves the settings.
  ~TMainForm() override;

  // Shows page Root. For mpHome, Child is the sub-page to show (a THomePage; hpKeep keeps the one shown);
  // for the other pages any Child but 0 also presses the page's tab. A Root outside TMainPage hides all.
  void ChangeDisplayLayout(TMainPage Root, int Child);
  // Posts the phone's app list to the update page; nothing unless the phone link is connected (without a
  // store address, or with one that is not secure, the view shows our page that says so).
  void RefreshUpdatePage();
  // apHome: the app home sub-page as a press on its menu button shows it; other values do nothing.
  void SelectAppPage(TAppPage Page);
  // The download window's OnCountChanged: the badge shows its row count.
  void DownloadCountChanged(QObject* Sender);
  // Browser navigates to our help resource Page when it exists; otherwise nothing happens.
  void ShowResourcePage(TQzBrowser* Browser, const QString& Page);
  // Browser navigates to the store's page Path ("", "/Ring.html"); without a store address, or with one
  // that is neither https nor http to this machine, it shows our page that says so.
  void ShowStorePage(TQzBrowser* Browser, const QString& Path);
  void SetupBrowser(TQzBrowser* Browser);
  // Writes the current style as "Skins/Default.vgstyle" in the program's folder when that file is missing.
  void EnsureDefaultSkin();
  // Window font of the main, download, options and skins windows, then qz::ApplyFontFamily on each scene.
  void ApplyHintFont(const QFont& Font);
  // The browsers' OnGetExternal: a new page object serving this window.
  std::unique_ptr<TQzExternal> WBGetExternal();

  // Device list and connection.
  // Empties the device list and starts the observer's delayed refresh, unless one is running.
  void RefreshDevices();
  // The observer's OnRefreshComplete: rows from the last device to the first; a single phone is
  // connected without a click (see TPhoneConnection's rules).
  void DeviceRefreshComplete();
  // Connects the phone of the selected row; ByUser: a click (not the automatic connect).
  void DeviceListBoxClick(bool ByUser = true);
  // Drops an open or pending link first (its session-closed handling runs), then connects to Addr.
  void ConnectPhoneSocket(const QString& Addr) { m_Connection->ConnectPhoneSocket(Addr); }
  // Runs the driver wizard with "-Exit" once for every listed adb device without driver, each on a
  // worker of its own that posts WM_DRIVER_DONE with the exit code (1 when it could not run).
  void CheckAndInstallDriver();

  // Phone session.
  // One app row from an app-list item (Xml without root: no row); Icon: the item's file part.
  void AddAppItem(const QDomDocument& Xml, const QByteArray& Icon);
  // Sends the current style's colours to the phone while the link is up.
  void SendSkinColors();

  // App lists.
  void ClearAppLists();
  void UpdateAppCounts();
  // The list the commands act on: the system list when shown, else the user list when shown, else null.
  TAppListBox* ShownAppList() const;
  // The checked rows of the shown list, in list order.
  QList<TAppListBoxItem*> GetCheckedApps() const;
  void UpdateSelectAllCheck();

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
  // The adb server start of the set-up has ended with Code (main thread), after its handling.
  void AdbServerStarted(int Code);

 protected:
  bool event(QEvent* Event) override;  // WndProc
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildScene();
  QWidget* BuildTitleBar();
  QWidget* BuildHomePage();
  QWidget* BuildAppPage();
  QWidget* BrowserPage(QWidget* Parent, const QString& LayoutName, const QString& HostName, TQzBrowser*& Browser,
                       const QString& BrowserName);
  void HideMainPages();
  void LoadConfiguredSkin();
  QList<TUpdateAppRow> AppRows(const TAppListBox* List) const;
  // The address of the store's page Path, or empty when Browser shows our note instead (no store, or a
  // store address that is not secure, which is also logged).
  QUrl StorePageOrNote(TQzBrowser* Browser, const QString& Path);
  void WireConnection();

  // Handlers of the window definition. The two navigation rules run when a tab is clicked, before the click
  // turns it over (TStateButton::Clicking): a press released off the tab switches nothing.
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
  void ADBStartServerComplete(int Code);

  // Device list and connection.
  void Button3Click();
  void Button1Click();
  void CompanionInstallFailed(int32_t Result);
  void StartDriverWizard();
  void DeviceChangedMessage();
  void DriverDoneMessage(qintptr ExitCode);

  // Phone session.
  void SessionReady();
  void SessionClosed();
  void FillDevicePanel();

  // App lists.
  void AppListBoxItemApplyResource(TAppListBoxItem* Row);
  void AppItemCheckChange(QCheckBox* Sender);
  void ChcbxAppMouseDown();
  void LstbxMouseDown(TAppListBox* List, const QPoint& Pos);
  void BtnRefreshAppClick();
  void BtnUninstallAppSelClick();
  void BtnExportAppSelClick();
  void SocketGetAppListBegin();
  void SocketGetAppListEnd();
  // Whether the app commands may act: the link is up, and to the phone whose lists are shown. Without the
  // link the status bar says that no phone is connected.
  bool AppCommandsReady();
  void AppUninstallClick(TAppListBoxItem* Row);
  void AppUninstallDone(TAppListBoxItem* Row, uint32_t ErrCode);
  // Every row's OnExportDone: the export queue shows the result and goes on with the next row.
  void AppExportDone(TAppListBoxItem* Row, int32_t ErrCode);

  TStyleBook* m_Resources;
  TMainFormOptions m_Options;
  // The phone link's connection, wired to this window; released first when the window goes.
  std::unique_ptr<TPhoneConnection> m_Connection;
  // The export of the checked rows; enables BtnExportAppSel when it runs dry.
  TExportQueue m_Exports;
  // The uninstalls of rows, from their own buttons or the command.
  TAppUninstall m_Uninstall;
  // The serial of the phone whose app lists are shown; empty while they are empty.
  std::u16string m_AppListSerial;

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
  QCheckBox* ChcbxApp = nullptr;  // select-all; its "Tag" property is 1 while it sets the rows
  QPushButton* BtnRefreshApp = nullptr;
  QPushButton* BtnExportAppSel = nullptr;
  QPushButton* BtnUninstallAppSel = nullptr;
  TAppListBox* AppListBox_User = nullptr;
  TAppListBox* AppListBox_System = nullptr;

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
