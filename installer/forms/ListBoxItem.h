#pragma once
// TAppListBoxItem: one package of the installer's list, and TAppListBox, the list that holds the rows.
//
// A row shows its package's icon, name, version, size, status text (coloured by the last result) and
// install progress, carries the check box that selects it for the one-key install and an install button of
// its own, and runs its package's install on a worker (StartInstall). The worker's end reaches the row on
// the main thread, and only while the row exists.
//
// The row's parts carry the style's part names as objectName: Content, Icon, AppName, Progress, AppSize,
// VersionName, Status, BtnInst, CheckBox. Events fire only when set.
//
// Main thread only.

#include "uInstallQueue.h"

#include <QFrame>
#include <QList>
#include <QScrollArea>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace installer {

class TAppPackageBase;
class TAppListBox;

// The row's content rectangle: reports clicks and the pointer's entry.
class TRowContent : public QFrame {
  Q_OBJECT

 public:
  explicit TRowContent(QWidget* Parent);

 signals:
  void Clicked();
  void Entered();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
};

class TAppListBoxItem : public QFrame, public IInstallRow {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 68;

  // Appends the row to Owner, which owns it from then on. Locked starts false.
  explicit TAppListBoxItem(TAppListBox* Owner);
  // Detaches the package's events from the row.
  ~TAppListBoxItem() override;

  // The package shown; owned by the manager, not by the row.
  TAppPackageBase* Package = nullptr;
  bool Locked = false;
  bool ToSdCard = false;  // install target handed to the package's Install
  std::function<void(TAppListBoxItem* Sender)> OnCheckChange;
  std::function<void(TAppListBoxItem* Sender)> OnContentMouseEnter;
  std::function<void(TAppListBoxItem* Sender, int Result)> OnInstallComplete;
  std::function<void(TAppListBoxItem* Sender, bool& Cancel)> OnBeforeInstall;
  // The style's apply-resource event: fired by ApplyStyle.
  std::function<void(TAppListBoxItem* Sender)> OnApplyResource;

  // Gives the row its style name and applies it at once (fires OnApplyResource).
  void ApplyStyle(const QString& StyleName);
  // The apply-resource work: attaches the parts' events (once), re-sets the check box, UpdateContent.
  void ApplyResource();

  // Handlers of the style's parts.
  void CheckBoxChange();
  void ContentClick();
  void ContentMouseEnter();
  // The row's own button: Install, unless this row's install still runs (a run's end unlocks every row,
  // this one too, before its worker is done).
  void InstallClick();
  void ProgressChange(double Percent);
  void ChangeStatus(TAppPackageBase* Sender);

  // Asks OnBeforeInstall; unless cancelled shows "正在安装", locks the row and installs on a worker.
  void Install() override;
  // The worker's end, on the main thread: the status colour by Result, then OnInstallComplete. The row
  // stays locked; the end of the run unlocks it.
  void InstallDone(int Result);
  void UpdateContent();
  bool IsChecked() const override;
  // Nothing without a package.
  void SetChecked(bool Value);
  void SetLocked(bool Value);
  // Color: "#" and eight hexadecimal digits, alpha first ("#FF000000").
  void SetStatusColor(const QString& Color);
  QString AppName() const override;

  // The parts, for the window and for tests.
  TRowContent* Content;
  QLabel* Icon;
  QLabel* AppNameText;
  QProgressBar* Progress;
  QLabel* AppSize;
  QLabel* VersionName;
  QLabel* Status;
  QPushButton* BtnInst;
  QCheckBox* CheckBox;

 private:
  bool m_Attached = false;
  bool m_InstallRunning = false;  // from the start of the worker until InstallDone
};

// The list box: rows of kRowHeight one below the other, in the order they were made. Rows are never removed;
// they go with the list box.
class TAppListBox : public QScrollArea {
  Q_OBJECT

 public:
  explicit TAppListBox(QWidget* Parent);

  int Count() const { return static_cast<int>(m_Rows.size()); }
  TAppListBoxItem* ListItems(int Index) const { return m_Rows.value(Index); }
  const QList<TAppListBoxItem*>& Rows() const { return m_Rows; }

 private:
  friend class TAppListBoxItem;
  void Append(TAppListBoxItem* Row);

  QWidget* m_Body;
  QVBoxLayout* m_Layout;
  QList<TAppListBoxItem*> m_Rows;
};

}  // namespace installer
