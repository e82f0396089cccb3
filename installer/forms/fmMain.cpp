#include "fmMain.h"

#include "ClickText.h"
#include "HandsetUnit.h"
#include "ListBoxItem.h"
#include "PackSmith.h"
#include "ProgramRegistration.h"
#include "fmFileAssociate.h"
#include "fmMessageBox.h"
#include "uAppManager.h"
#include "uConfig.h"
#include "uControls.h"
#include "uFileAssociate.h"
#include "uFonts.h"
#include "uCentring.h"
#include "uForeignDaemons.h"
#include "uRoutines.h"
#include "uSiblingFiles.h"
#include "uStyleBook.h"
#include "uTotalSize.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace installer {

Q_LOGGING_CATEGORY(lcMain, "qz.installer.main", QtInfoMsg)

namespace {

void SetTextColor(QWidget* Widget, const char* Color) {
  qz::SetTextColor(Widget, QColor::fromString(QLatin1String(Color)));
}

// Every text of the scene has its own font, so the window font that ApplyFont sets changes only families.
QFont TextFont(int PointSize, bool Bold = false) {
  QFont Font;
  Font.setPointSize(PointSize);
  Font.setBold(Bold);
  return Font;
}

QLabel* NewText(const QString& Name, const QString& Text, QWidget* Parent, int PointSize, bool Bold = false) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(Name);
  Label->setTextFormat(Qt::PlainText);
  Label->setFont(TextFont(PointSize, Bold));
  return Label;
}

QStringList LocalFiles(const QMimeData* Data) {
  QStringList Files;
  if (!Data) return Files;
  for (const QUrl& Url : Data->urls())
    if (Url.isLocalFile()) Files << Url.toLocalFile();
  return Files;
}

}  // namespace

QString ApplicationTitle() { return QStringLiteral("6183安卓应用安装器"); }

// ---- creation

TMainForm::TMainForm(qz::TStyleBook& Resources, TAppManager& Manager, TConfig& Settings,
                     TMainFormOptions Options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_Resources(Resources),
      m_Manager(Manager),
      m_Settings(Settings),
      m_Options(std::move(Options)),
      m_Queue(*this),
      m_PackageList(Manager, *this) {
  setObjectName(QStringLiteral("MainForm"));
  if (m_Options.ProgramDir.isEmpty()) m_Options.ProgramDir = AppPath();
  if (!m_Options.ProgramDir.endsWith(QLatin1Char('/'))) m_Options.ProgramDir += QLatin1Char('/');
  if (m_Options.ProgramFile.isEmpty()) m_Options.ProgramFile = qz::RunningProgramFile();

  setWindowTitle(ApplicationTitle());
  // The system menu and the minimise box a frameless window lacks.
  setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  setAcceptDrops(true);
  BuildScene();
  m_Resources.Attach(this);
  m_RtlLoading->hide();
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) move(qz::CentredPosition(Screen->availableGeometry(), size()));

  InitHandsetUnit();
  InitPackSmith();

  // The change handler saves the location, also when LoadLocation changes the checked button.
  connect(m_RBtnSdcard, &QRadioButton::toggled, this, &TMainForm::RBtn_PhoneChange);
  LoadLocation();

  KillForeignDaemons();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildScene() {
  setFixedSize(660, 548);

  m_Background = new qz::TStyledRectangle(this);
  m_Background->setObjectName(QStringLiteral("Background"));
  m_Background->setGeometry(0, 0, 660, 548);
  m_Background->SetStroke(QColor::fromString(QStringLiteral("#FF455C6E")));
  m_Background2 = new qz::TStyledRectangle(m_Background);
  m_Background2->setObjectName(QStringLiteral("Background2"));
  m_Background2->setGeometry(1, 1, 658, 546);
  m_Background2->SetFill(QColor::fromString(QStringLiteral("#FF4AA5EC")));
  m_Background2->SetStroke(QColor::fromString(QStringLiteral("#FFA0D0F5")));
  const auto Move = [this] {
    if (QWindow* Handle = windowHandle()) Handle->startSystemMove();
  };
  connect(m_Background, &qz::TStyledRectangle::MouseDown, this, Move);
  connect(m_Background2, &qz::TStyledRectangle::MouseDown, this, Move);

  m_TitleText = NewText(QStringLiteral("TitleText"), ApplicationTitle(), m_Background2, 12, true);
  SetTextColor(m_TitleText, "#FFFFFFFF");
  m_TitleText->setGeometry(10, 0, 400, 26);
  m_TitleText->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_BtnClose = new qz::TCloseButton(m_Background2);
  m_BtnClose->setGeometry(630, 2, 24, 22);
  connect(m_BtnClose, &QPushButton::clicked, this, &QWidget::close);

  m_MainRectangle = new QWidget(m_Background2);
  m_MainRectangle->setObjectName(QStringLiteral("MainRectangle"));
  m_MainRectangle->setAutoFillBackground(true);
  QPalette White = m_MainRectangle->palette();
  White.setColor(QPalette::Window, Qt::white);
  m_MainRectangle->setPalette(White);
  m_MainRectangle->setGeometry(3, 26, 652, 517);

  m_AppInfoLyt = new QWidget(m_MainRectangle);
  m_AppInfoLyt->setObjectName(QStringLiteral("AppInfoLyt"));
  m_AppInfoLyt->setGeometry(10, 6, 632, 64);
  m_AppNameTxt = NewText(QStringLiteral("AppNameTxt"), QString(), m_AppInfoLyt, 19, true);
  m_AppNameTxt->setGeometry(0, 0, 632, 36);
  m_TxtAppSdkver = NewText(QStringLiteral("TxtAppSdkver"), QStringLiteral("系统要求："), m_AppInfoLyt, 10);
  m_TxtAppSdkver->setGeometry(0, 40, 300, 22);
  m_TxtContainData = NewText(QStringLiteral("TxtContainData"), QStringLiteral("含数据包："), m_AppInfoLyt, 10);
  m_TxtContainData->setGeometry(310, 40, 300, 22);

  m_TxtSelAll = new TClickText(QStringLiteral("TxtSelAll"), QStringLiteral("全选"), m_MainRectangle);
  m_TxtSelAll->setGeometry(10, 76, 40, 20);
  m_TxtSelInverse = new TClickText(QStringLiteral("TxtSelInverse"), QStringLiteral("反选"), m_MainRectangle);
  m_TxtSelInverse->setGeometry(56, 76, 40, 20);
  m_TxtUnselected = new TClickText(QStringLiteral("TxtUnselected"), QStringLiteral("取消"), m_MainRectangle);
  m_TxtUnselected->setGeometry(102, 76, 40, 20);
  connect(m_TxtSelAll, &TClickText::Clicked, this, &TMainForm::TxtSelAllClick);
  connect(m_TxtSelInverse, &TClickText::Clicked, this, &TMainForm::TxtSelInverseClick);
  connect(m_TxtUnselected, &TClickText::Clicked, this, &TMainForm::TxtUnselectedClick);
  m_TxtTotalSize = NewText(QStringLiteral("TxtTotalSize"), QString(), m_MainRectangle, 10);
  SetTextColor(m_TxtTotalSize, "#FF646464");
  m_TxtTotalSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_TxtTotalSize->setGeometry(180, 76, 462, 20);

  m_AppListBox = new TAppListBox(m_MainRectangle);
  qz::SetStyleLookup(m_AppListBox, QStringLiteral("ListBoxStyle3"));
  m_AppListBox->setGeometry(10, 100, 632, 320);
  m_AppListBox->setAcceptDrops(true);
  m_AppListBox->viewport()->setAcceptDrops(true);
  m_AppListBox->viewport()->installEventFilter(this);

  m_TotalProgress = new QProgressBar(m_MainRectangle);
  m_TotalProgress->setObjectName(QStringLiteral("TotalProgress"));
  m_TotalProgress->setRange(0, 100);
  m_TotalProgress->setValue(0);
  m_TotalProgress->setTextVisible(false);
  qz::SetStyleLookup(m_TotalProgress, QStringLiteral("progressbarstyle"));
  m_TotalProgress->setGeometry(10, 428, 632, 8);
  m_AI1 = new qz::TAniIndicator(m_MainRectangle);
  m_AI1->setObjectName(QStringLiteral("AI1"));
  m_AI1->setEnabled(false);
  m_AI1->setGeometry(10, 442, 28, 28);
  m_TxtStatus = NewText(QStringLiteral("TxtStatus"), QString(), m_MainRectangle, 16, true);
  SetTextColor(m_TxtStatus, "#FF0273FE");
  m_TxtStatus->setGeometry(44, 442, 598, 28);

  m_RBtnPhone = new QRadioButton(QStringLiteral("手机"), m_MainRectangle);
  m_RBtnPhone->setObjectName(QStringLiteral("RBtn_Phone"));
  m_RBtnPhone->setGeometry(10, 480, 80, 26);
  m_RBtnPhone->setChecked(true);
  m_RBtnSdcard = new QRadioButton(QStringLiteral("SD卡"), m_MainRectangle);
  m_RBtnSdcard->setObjectName(QStringLiteral("RBtn_Sdcard"));
  m_RBtnSdcard->setGeometry(96, 480, 80, 26);
  for (QRadioButton* Button : {m_RBtnPhone, m_RBtnSdcard}) {
    Button->setFont(TextFont(10));
    qz::SetStyleLookup(Button, QStringLiteral("radiobuttonstyle"));
  }
  m_OnekeyInstBtn = new QPushButton(QStringLiteral("一键安装"), m_MainRectangle);
  m_OnekeyInstBtn->setObjectName(QStringLiteral("OnekeyInstBtn"));
  m_OnekeyInstBtn->setFont(TextFont(12, true));
  // Enter presses it while it has the focus, as Space does.
  m_OnekeyInstBtn->setAutoDefault(true);
  qz::SetStyleLookup(m_OnekeyInstBtn, QStringLiteral("ButtonStyle"));
  m_OnekeyInstBtn->setGeometry(512, 474, 130, 36);
  connect(m_OnekeyInstBtn, &QPushButton::clicked, this, &TMainForm::OnekeyInstBtnClick);

  m_RtlLoading = new QWidget(m_MainRectangle);
  m_RtlLoading->setObjectName(QStringLiteral("RtlLoading"));
  m_RtlLoading->setAttribute(Qt::WA_StyledBackground);
  qz::SetStyleLookup(m_RtlLoading, QStringLiteral("LoadingStyle"));
  m_RtlLoading->setGeometry(196, 210, 260, 90);
  m_LoadingIndicator = new qz::TAniIndicator(m_RtlLoading);
  m_LoadingIndicator->setGeometry(16, 25, 40, 40);
  QLabel* LoadingText = NewText(QStringLiteral("LoadingText"), QStringLiteral("正在加载应用列表"), m_RtlLoading, 11);
  LoadingText->setGeometry(66, 25, 180, 40);

  m_OnceTimer = new QTimer(this);
  m_OnceTimer->setObjectName(QStringLiteral("OnceTimer"));
  m_OnceTimer->setInterval(200);
  m_OnceTimer->setSingleShot(true);
  connect(m_OnceTimer, &QTimer::timeout, this, &TMainForm::OnceTimerTimer);
}

void TMainForm::LoadLocation() {
  if (m_Settings.Location() == 1)
    m_RBtnSdcard->setChecked(true);
  else
    m_RBtnPhone->setChecked(true);
}

void TMainForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // The start-up work runs once, after the window was first shown.
  if (!m_StartTimerUsed) {
    m_StartTimerUsed = true;
    m_OnceTimer->start();
  }
}

void TMainForm::OnceTimerTimer() {
  m_OnceTimer->stop();
  if (!qz::IsAssociated()) {
    if (m_Settings.AutoAssociate()) {
      qz::Associate(m_Options.ProgramFile);
    } else {
      TAssociateForm Prompt(this, m_Options.ProgramFile, m_Settings);
      m_Resources.Attach(&Prompt);
      Prompt.RootApplyResource([this](const QString& Name) { return m_Resources.Brush(Name); });
      Prompt.setFont(font());
      qz::ApplyFontFamily(&Prompt, font());
      Prompt.exec();
    }
  } else {
    // The user chose the association already: an entry left by a copy that moved now opens this one.
    qz::RepairAssociation(m_Options.ProgramFile);
  }
  const QStringList& Arguments = m_Options.Arguments;
  if (Arguments.size() == 1 && QFileInfo(Arguments.first()).isFile())
    StartLoad([this, File = Arguments.first()] { m_Manager.AddFile(File); });
  else
    StartLoad([this] { m_Manager.LoadFolder(m_Options.ProgramDir); });
}

// ---- loading

void TMainForm::StartLoad(std::function<void()> Load) {
  // A load holds the main thread until it ends, so the overlay is painted before it starts; it runs on the
  // next turn of the event loop, after the drop or the start-up work that asked for it has ended.
  m_LoadPending = true;
  LoadBegin();
  m_RtlLoading->repaint();
  QTimer::singleShot(0, this, [this, Load = std::move(Load)] {
    m_LoadPending = false;
    Load();
    // A load the manager refused never ended.
    if (!m_RtlLoading->isHidden()) LoadEnd();
  });
}

void TMainForm::LoadBegin() {
  LockUI(true);
  m_RtlLoading->show();
  m_RtlLoading->raise();
  m_LoadingIndicator->Start();
}

void TMainForm::LoadEnd() {
  m_RtlLoading->hide();
  m_LoadingIndicator->Stop();
  LockUI(false);
  for (TAppListBoxItem* Row : Rows()) Row->SetLocked(false);
  qCDebug(lcMain) << "load ended," << m_AppListBox->Count() << "rows";
}

QList<const TAppPackageBase*> TMainForm::ListedPackages() const {
  QList<const TAppPackageBase*> Listed;
  for (TAppListBoxItem* Row : Rows()) Listed << Row->Package;
  return Listed;
}

void TMainForm::PackageAdded(TAppPackageBase* Package) {
  AddAppItem(Package);
  if (m_AppListBox->Count() == 1) ShowAppInfo(m_AppListBox->ListItems(0));
}

void TMainForm::AddAppItem(TAppPackageBase* Package) {
  auto* Row = new TAppListBoxItem(m_AppListBox);
  Row->OnApplyResource = [this](TAppListBoxItem* Sender) { AppItemApplyResource(Sender); };
  Row->OnBeforeInstall = [this](TAppListBoxItem* Sender, bool& Cancel) { m_Queue.BeforeInstall(Sender, Cancel); };
  Row->OnInstallComplete = [this](TAppListBoxItem* Sender, int Result) { m_Queue.InstallComplete(Sender, Result); };
  Row->OnCheckChange = [this](TAppListBoxItem*) { UpdateTotalSize(); };
  Row->OnContentMouseEnter = [this](TAppListBoxItem* Sender) { ShowAppInfo(Sender); };
  Row->Package = Package;
  Row->ToSdCard = m_RBtnSdcard->isChecked();
  Package->OnProgress = [Row](double Percent) { Row->ProgressChange(Percent); };
  Package->OnStatusChange = [Row](TAppPackageBase* Sender) { Row->ChangeStatus(Sender); };
  Row->ApplyStyle(QStringLiteral("AppListBoxItemStyle"));
  Row->SetChecked(true);
  Row->SetLocked(m_Manager.Busy());
}

void TMainForm::AppItemApplyResource(TAppListBoxItem* Row) { Row->ApplyResource(); }

QList<TAppListBoxItem*> TMainForm::Rows() const { return m_AppListBox->Rows(); }

// ---- drops

bool TMainForm::DropRefused() const { return m_LoadPending || m_Manager.Busy() || m_Queue.Installing(); }

// The files of one drop are one load, so those that cannot be read are reported together.
void TMainForm::DropFiles(const QStringList& Files) {
  if (DropRefused()) return;
  StartLoad([this, Files] { m_Manager.AddFiles(Files); });
}

void TMainForm::AppListBoxDragDrop(const QStringList& Files) {
  if (DropRefused()) return;
  StartLoad([this, Files] { m_Manager.AddFiles(Files); });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData() && Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* Event) {
  const QStringList Files = LocalFiles(Event->mimeData());
  // The drop is taken (and so ended) also when it is refused.
  Event->acceptProposedAction();
  DropFiles(Files);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == m_AppListBox->viewport()) {
    switch (Event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* Drag = static_cast<QDragMoveEvent*>(Event);
        if (Drag->mimeData() && Drag->mimeData()->hasUrls() && !DropRefused())
          Drag->acceptProposedAction();
        else
          Drag->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* Drop = static_cast<QDropEvent*>(Event);
        Drop->acceptProposedAction();
        AppListBoxDragDrop(LocalFiles(Drop->mimeData()));
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- selection, totals, details

void TMainForm::TxtSelAllClick() {
  if (m_Queue.Installing()) return;
  for (TAppListBoxItem* Row : Rows()) Row->SetChecked(true);
}

void TMainForm::TxtSelInverseClick() {
  if (m_Queue.Installing()) return;
  for (TAppListBoxItem* Row : Rows()) Row->SetChecked(!Row->IsChecked());
}

void TMainForm::TxtUnselectedClick() {
  if (m_Queue.Installing()) return;
  for (TAppListBoxItem* Row : Rows()) Row->SetChecked(false);
}

void TMainForm::RBtn_PhoneChange() {
  const bool ToSdCard = m_RBtnSdcard->isChecked();
  m_Settings.SetLocation(ToSdCard ? 1 : 0);
  for (TAppListBoxItem* Row : Rows()) Row->ToSdCard = ToSdCard;
}

void TMainForm::UpdateTotalSize() {
  const QString Text = TotalSizeText(CheckedTotal(m_Manager));
  if (!Text.isEmpty()) {
    m_TxtTotalSize->setText(Text);
    m_TxtTotalSize->show();
  } else {
    m_TxtTotalSize->hide();
  }
}

void TMainForm::ShowAppInfo(TAppListBoxItem* Row) {
  if (!Row || !Row->Package) return;
  const TAppPackageBase* Package = Row->Package;
  m_AppNameTxt->setText(Package->AppName);
  m_TxtAppSdkver->setText(QStringLiteral("系统要求：%1").arg(SdkVersionName(Package->SdkVersion)));
  m_TxtContainData->setText(Package->HasData() ? QStringLiteral("含数据包：是") : QStringLiteral("含数据包：否"));
  qz::TAnimate::FadeIn(m_AppInfoLyt, 1, 0.4);
}

void TMainForm::ApplyFont(const QFont& Font) {
  setFont(Font);
  qz::ApplyFontFamily(this, Font);
}

// ---- the install run's window

void TMainForm::OnekeyInstBtnClick() {
  QList<IInstallRow*> List;
  for (TAppListBoxItem* Row : Rows()) List << Row;
  m_Queue.OnekeyInstall(List);
}

void TMainForm::LockUI(bool Value) {
  m_RBtnPhone->setEnabled(!Value);
  m_RBtnSdcard->setEnabled(!Value);
  m_OnekeyInstBtn->setEnabled(!Value);
  for (TAppListBoxItem* Row : Rows()) Row->SetLocked(Value);
}

void TMainForm::ShowStatus(const QString& Text) {
  m_TxtStatus->setText(Text);
  qz::TAnimate::FadeIn(m_TxtStatus, 1, 0.4);
}

void TMainForm::ReportUnreadable(const QString& Caption, const QString& Content) {
  // Shown once the load has returned: the load runs inside a drop or the start-up timer, which should end
  // before a modal box waits for the user.
  QTimer::singleShot(0, this, [Caption, Content] { qz::ShowMessageBox(Caption, Content); });
}

void TMainForm::RunDriverHelm() {
  const QString Program = qz::FindSiblingFile(QStringLiteral("DriverHelm"), m_Options.ProgramDir);
  if (Program.isEmpty()) {
    qCInfo(lcMain) << "no driver wizard beside the program";
    return;
  }
  if (!QProcess::startDetached(Program, {})) qCInfo(lcMain) << "cannot start" << Program;
}

void TMainForm::SetTotalProgress(int Value, int Maximum) {
  m_TotalProgress->setMaximum(Maximum);
  m_TotalProgress->setValue(Value);
}

void TMainForm::SetSpinning(bool Value) {
  m_AI1->setEnabled(Value);
  if (Value)
    m_AI1->Start();
  else
    m_AI1->Stop();
}

void TMainForm::RepaintScene() { update(); }

}  // namespace installer
