#pragma once
// TMainForm: the package installer's window. A frameless 660 x 548 window: title bar with close button,
// the details panel of one package, the package list (TAppListBox), selection texts and totals, the run's
// progress bar, busy indicator and status line, the install location, the one-key install button, a
// loading overlay and a one-shot start timer. Every control the design names carries that name as its
// objectName.
//
// The window takes package files from its command line, from its program folder and from drops (on the
// window or on the list), through its TAppManager; each package gets a row. Installs run through its
// TInstallQueue, for which the window is the IInstallWindow; loads run through its TPackageList, for which
// it is the IPackageListWindow (files that could not be read are named in the message box). What the
// window asks of the core besides: the totals line (uTotalSize.h) and the ending of other suites' adb
// daemons at creation (uForeignDaemons.h).
//
// Main thread only.

#include "uInstallQueue.h"
#include "uPackageList.h"

#include <QFont>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace qz {
class TAniIndicator;
class TStyleBook;
class TStyledRectangle;
}  // namespace qz

namespace installer {

class TAppListBox;
class TAppListBoxItem;
class TAppManager;
class TAppPackageBase;
class TClickText;
class TConfig;

// The window's title, also the application's.
QString ApplicationTitle();

struct TMainFormOptions {
  // The folder of the sibling files (the driver wizard) and of the start-up scan; empty: AppPath().
  QString ProgramDir;
  // The program .apk and .qpk files are associated with; empty: the running program.
  QString ProgramFile;
  // The command line after the program's name (the file path the association passes).
  QStringList Arguments;
};

class TMainForm : public QWidget, private IInstallWindow, private IPackageListWindow {
  Q_OBJECT

 public:
  // FormCreate. Resources, Manager and Settings must outlive the window; Manager's events belong to the
  // window from now on.
  TMainForm(qz::TStyleBook& Resources, TAppManager& Manager, TConfig& Settings,
            TMainFormOptions Options = {});
  ~TMainForm() override;

  // The start-up work the timer does 200 ms after the window is first shown: the association (silently or
  // through the prompt; an existing one is pointed at this copy), then the first load.
  void OnceTimerTimer();

  // Drops: files dropped on the window and on the list. Refused while a load waits or runs, or an install
  // runs; the load of a drop runs once the drop has ended (StartLoad).
  void DropFiles(const QStringList& Files);
  void AppListBoxDragDrop(const QStringList& Files);

  // Selection texts (ignored while installing).
  void TxtSelAllClick();
  void TxtSelInverseClick();
  void TxtUnselectedClick();
  void OnekeyInstBtnClick();

  // The window's font, then qz::ApplyFontFamily on its scene.
  void ApplyFont(const QFont& Font);
  void ShowAppInfo(TAppListBoxItem* Row);

  // IInstallWindow (ShowStatus also IPackageListWindow).
  void LockUI(bool Value) override;
  void ShowStatus(const QString& Text) override;
  void RunDriverHelm() override;

  TInstallQueue& Queue() { return m_Queue; }
  TPackageList& PackageList() { return m_PackageList; }
  TAppListBox* List() const { return m_AppListBox; }
  QList<TAppListBoxItem*> Rows() const;
  QTimer* StartTimer() const { return m_OnceTimer; }
  // A load was asked for and waits for its turn of the event loop.
  bool LoadPending() const { return m_LoadPending; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildScene();
  void LoadLocation();
  bool DropRefused() const;
  // Shows the loading overlay at once and runs Load on the next turn of the event loop.
  void StartLoad(std::function<void()> Load);

  // IPackageListWindow.
  void LoadBegin() override;
  void LoadEnd() override;
  QList<const TAppPackageBase*> ListedPackages() const override;
  void PackageAdded(TAppPackageBase* Package) override;
  void ReportUnreadable(const QString& Caption, const QString& Content) override;

  void AddAppItem(TAppPackageBase* Package);
  void AppItemApplyResource(TAppListBoxItem* Row);
  void UpdateTotalSize();
  void RBtn_PhoneChange();

  // IInstallWindow.
  void SetTotalProgress(int Value, int Maximum) override;
  void SetSpinning(bool Value) override;
  void RepaintScene() override;

  qz::TStyleBook& m_Resources;
  TAppManager& m_Manager;
  TConfig& m_Settings;
  TMainFormOptions m_Options;
  TInstallQueue m_Queue;
  TPackageList m_PackageList;
  bool m_StartTimerUsed = false;
  bool m_LoadPending = false;

  qz::TStyledRectangle* m_Background;
  qz::TStyledRectangle* m_Background2;
  QLabel* m_TitleText;
  QPushButton* m_BtnClose;
  QWidget* m_MainRectangle;
  QWidget* m_AppInfoLyt;
  QLabel* m_AppNameTxt;
  QLabel* m_TxtAppSdkver;
  QLabel* m_TxtContainData;
  TAppListBox* m_AppListBox;
  QLabel* m_TxtTotalSize;
  TClickText* m_TxtSelAll;
  TClickText* m_TxtSelInverse;
  TClickText* m_TxtUnselected;
  QProgressBar* m_TotalProgress;
  qz::TAniIndicator* m_AI1;
  QLabel* m_TxtStatus;
  QRadioButton* m_RBtnPhone;
  QRadioButton* m_RBtnSdcard;
  QPushButton* m_OnekeyInstBtn;
  QWidget* m_RtlLoading;
  qz::TAniIndicator* m_LoadingIndicator;
  QTimer* m_OnceTimer;
};

}  // namespace installer
