#include "fmMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>

#include "DeviceList.h"
#include "HandsetUnit.h"
#include "VqTypes.h"
#include "uAppData.h"
#include "uDeviceScan.h"
#include "uDriverDownloader.h"
#include "uDriverExitCode.h"
#include "uMainThread.h"
#include "uPlantLauncher.h"

namespace driverhelm {

namespace {

constexpr int kWidth = 780;
constexpr int kHeight = 510;
constexpr int kTitleHeight = 27;

const QColor kFrameColor(0x45, 0x5C, 0x6E);
const QColor kTitleFill(0x4A, 0xA5, 0xEC);
const QColor kTitleStroke(0xA0, 0xD0, 0xF5);
const QColor kHeadlineColor(0x00, 0x77, 0xDD);
const QColor kNoteColor(0x97, 0x0A, 0x0A);

// The face name of the window's texts; the font package stands in for it (see the substitution below).
const char kFaceName[] = "宋体";

QEvent::Type MessageType(int Message) { return static_cast<QEvent::Type>(QEvent::User + Message); }

QFont TextFont(int PointSize, bool Bold = false) {
  QFont Font(QString::fromUtf8(kFaceName));
  Font.setPointSize(PointSize);
  Font.setBold(Bold);
  return Font;
}

QLabel* MakeText(QWidget* Parent, const QString& Text, const QFont& Font, const QColor& Color = Qt::black) {
  auto* Label = new QLabel(Text, Parent);
  Label->setFont(Font);
  QPalette Palette = Label->palette();
  Palette.setColor(QPalette::WindowText, Color);
  Label->setPalette(Palette);
  Label->setAlignment(Qt::AlignCenter);
  return Label;
}

QLabel* MakeHeadline(QWidget* Parent, const QString& Text) {
  return MakeText(Parent, Text, TextFont(24, true), kHeadlineColor);
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setProperty("StyleLookup", QStringLiteral("ButtonStyle"));
  Button->setFont(TextFont(12));
  Button->setFixedSize(140, 36);
  Button->setCursor(Qt::PointingHandCursor);
  return Button;
}

// The pages' pictures, drawn here: a phone, alone or with a mark, and the administrator password prompt
// that the install brings up, empty and filled in, on the download page.
enum class TPicture { Phone, PhoneMissing, PhoneConnected, PasswordPrompt, PasswordTyped };

QPixmap Picture(TPicture Kind) {
  const bool Window = Kind == TPicture::PasswordPrompt || Kind == TPicture::PasswordTyped;
  QPixmap Pixmap(Window ? QSize(250, 150) : QSize(150, 150));
  Pixmap.fill(Qt::transparent);
  QPainter Painter(&Pixmap);
  Painter.setRenderHint(QPainter::Antialiasing);
  if (Window) {
    Painter.setPen(QPen(kFrameColor, 1));
    Painter.setBrush(Qt::white);
    Painter.drawRect(QRectF(0.5, 0.5, 249, 149));
    Painter.fillRect(QRectF(1, 1, 248, 22), kTitleFill);
    // A padlock, two lines of text, the password field and the buttons "取消" and "认证".
    const QColor Lock(0xF5, 0xC2, 0x1B);
    Painter.setPen(QPen(Lock, 5));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawArc(QRectF(38, 34, 24, 28), 0, 180 * 16);
    Painter.drawLine(QPointF(38, 48), QPointF(38, 54));
    Painter.drawLine(QPointF(62, 48), QPointF(62, 54));
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Lock);
    Painter.drawRoundedRect(QRectF(30, 52, 40, 30), 4, 4);
    Painter.setBrush(QColor(0xDD, 0xDD, 0xDD));
    for (int Line = 0; Line < 2; ++Line) Painter.drawRect(QRectF(85, 38 + Line * 14, 140 - Line * 40, 6));
    Painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    Painter.setBrush(Qt::white);
    Painter.drawRect(QRectF(85.5, 70.5, 140, 22));
    if (Kind == TPicture::PasswordTyped) {
      Painter.setPen(Qt::NoPen);
      Painter.setBrush(kFrameColor);
      for (int Dot = 0; Dot < 6; ++Dot) Painter.drawEllipse(QPointF(96 + Dot * 12, 81.5), 3, 3);
    }
    Painter.setPen(Qt::NoPen);
    for (int Button = 0; Button < 2; ++Button) {
      Painter.setBrush(Button == 0 && Kind == TPicture::PasswordTyped ? kTitleFill : QColor(0xCC, 0xCC, 0xCC));
      Painter.drawRoundedRect(QRectF(150 - Button * 80, 112, 70, 24), 4, 4);
    }
    return Pixmap;
  }
  Painter.setPen(QPen(kFrameColor, 4));
  Painter.setBrush(Qt::white);
  Painter.drawRoundedRect(QRectF(45, 10, 60, 110), 10, 10);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(kTitleStroke);
  Painter.drawRect(QRectF(52, 24, 46, 76));
  Painter.setPen(QPen(kFrameColor, 4));
  Painter.drawLine(QPointF(75, 122), QPointF(75, 145));
  if (Kind == TPicture::PhoneMissing) {
    Painter.setPen(QPen(QColor(0xD9, 0x30, 0x25), 8, Qt::SolidLine, Qt::RoundCap));
    Painter.drawLine(QPointF(105, 95), QPointF(135, 125));
    Painter.drawLine(QPointF(135, 95), QPointF(105, 125));
  } else if (Kind == TPicture::PhoneConnected) {
    Painter.setPen(QPen(QColor(0x2E, 0xA4, 0x4F), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    Painter.drawPolyline(QPolygonF({QPointF(102, 108), QPointF(115, 122), QPointF(140, 92)}));
  }
  return Pixmap;
}

QLabel* MakePicture(QWidget* Parent, TPicture Kind, const char* Name = nullptr) {
  auto* Label = new QLabel(Parent);
  if (Name) Label->setObjectName(QString::fromLatin1(Name));
  Label->setPixmap(Picture(Kind));
  Label->setAlignment(Qt::AlignCenter);
  return Label;
}

QVBoxLayout* PageLayout(QWidget* Page) {
  auto* Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(40, 30, 40, 30);
  Layout->setSpacing(18);
  Layout->setAlignment(Qt::AlignCenter);
  return Layout;
}

const char kStyleSheet[] = R"(
QPushButton[StyleLookup="ButtonStyle"] { color: white; background: #4AA5EC; border: 1px solid #2F86C9;
  border-radius: 3px; }
QPushButton[StyleLookup="ButtonStyle"]:hover { background: #63B4F2; }
QPushButton[StyleLookup="ButtonStyle"]:pressed { background: #2F86C9; }
QPushButton[StyleLookup="CloseButtonStyle"] { color: white; background: transparent; border: none;
  font-size: 16px; }
QPushButton[StyleLookup="CloseButtonStyle"]:hover { background: #E04343; }
QProgressBar { border: 1px solid #A0D0F5; background: white; height: 14px; text-align: center; }
QProgressBar::chunk { background: #4AA5EC; }
)";

}  // namespace

QString AppTitle() { return QString::fromUtf8("6183手机驱动安装向导"); }

void OutputDebugLine(const QString& Line) {
  const QByteArray Bytes = Line.toUtf8() + '\n';
  std::fwrite(Bytes.constData(), 1, static_cast<size_t>(Bytes.size()), stderr);
  std::fflush(stderr);
}

TMainForm::TMainForm(int32_t& ExitCode, const TMainFormOptions& Options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowSystemMenuHint),
      m_ExitCode(ExitCode),
      m_Options(Options) {
  // Both face names of the design stand for the CJK fonts of the font package.
  const QStringList CjkFaces{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("WenQuanYi Micro Hei")};
  QFont::insertSubstitutions(QString::fromUtf8(kFaceName), CjkFaces);

  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(AppTitle());
  setFixedSize(kWidth, kHeight);
  setStyleSheet(QString::fromLatin1(kStyleSheet));
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());

  BuildPages();
  Image1->setPixmap(Image2->pixmap());

  m_Downloader = new TDriverDownloader(this, Options.PollInterval);
  m_Downloader->OnProgress = [this](int32_t State, int64_t FileSize, int64_t Downloaded) {
    DownloadProgress(State, FileSize, Downloaded);
  };
  m_Downloader->CatalogueHost = Options.CatalogueHost;
  m_Downloader->SetSaveDir(TRoamingPath::DriversPath());

  m_Launcher = std::make_unique<TPlantLauncher>();
  m_Launcher->ExePath = Options.PlantLauncherPath;
  m_Launcher->OnComplete = [this](int32_t Code) { InstallComplete(Code); };

  TimerOnce = new QTimer(this);
  TimerOnce->setObjectName(QStringLiteral("TimerOnce"));
  TimerOnce->setSingleShot(true);
  TimerOnce->setInterval(Options.ScanDelay);
  connect(TimerOnce, &QTimer::timeout, this, [this] { SendMessage(WM_SCAN_DEVICES); });

  InitHandsetUnit();
  Rescan();
}

TMainForm::~TMainForm() {
  // No install result reaches the window after this; a PlantLauncher run goes on by itself.
  m_Launcher.reset();
  OutputDebugLine(QStringLiteral("DriverHelm ExitCode = %1").arg(m_ExitCode));
}

void TMainForm::BuildPages() {
  TxtTitle = MakeText(this, AppTitle(), TextFont(12), Qt::white);
  TxtTitle->setObjectName(QStringLiteral("TxtTitle"));
  TxtTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  TxtTitle->setGeometry(10, 1, kWidth - 60, kTitleHeight - 2);
  TxtTitle->setAttribute(Qt::WA_TransparentForMouseEvents);

  BtnClose = new QPushButton(QString::fromUtf8("×"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  BtnClose->setProperty("StyleLookup", QStringLiteral("CloseButtonStyle"));
  BtnClose->setGeometry(kWidth - 1 - 36, 1, 36, kTitleHeight - 2);
  connect(BtnClose, &QPushButton::clicked, this, &TMainForm::BtnCloseClick);

  const QRect Content(1, kTitleHeight, kWidth - 2, kHeight - kTitleHeight - 1);
  const auto NewPage = [&](TPage Page, const char* Name) {
    auto* Widget = new QWidget(this);
    Widget->setObjectName(QString::fromLatin1(Name));
    Widget->setGeometry(Content);
    Widget->hide();
    Layouts[Page] = Widget;
    return Widget;
  };

  QWidget* Home = NewPage(pgHome, "Layout_Home");
  QVBoxLayout* HomeLayout = PageLayout(Home);
  Image2 = MakePicture(Home, TPicture::Phone, "Image2");
  auto* Busy = new QProgressBar(Home);
  Busy->setRange(0, 0);  // a moving line: the scan's length is not known
  Busy->setTextVisible(false);
  Busy->setFixedSize(300, 6);
  QLabel* Text4 = MakeText(Home, QString::fromUtf8("正在检查设备,请稍后..."), TextFont(12));
  Text4->setObjectName(QStringLiteral("Text4"));
  HomeLayout->addWidget(Image2);
  HomeLayout->addWidget(Busy, 0, Qt::AlignHCenter);
  HomeLayout->addWidget(Text4);

  QWidget* Notconnected = NewPage(pgNotconnected, "Layout_Notconnected");
  QVBoxLayout* NotconnectedLayout = PageLayout(Notconnected);
  QPushButton* BtnRescan = MakeButton(Notconnected, "BtnRescan", QString::fromUtf8("重新检查"));
  NotconnectedLayout->addWidget(MakePicture(Notconnected, TPicture::PhoneMissing));
  NotconnectedLayout->addWidget(MakeHeadline(Notconnected, QString::fromUtf8("手机未连接")));
  NotconnectedLayout->addWidget(BtnRescan, 0, Qt::AlignHCenter);
  connect(BtnRescan, &QPushButton::clicked, this, &TMainForm::Rescan);

  QWidget* Connected = NewPage(pgConnected, "Layout_Connected");
  QVBoxLayout* ConnectedLayout = PageLayout(Connected);
  QPushButton* BtnDone = MakeButton(Connected, "BtnDone", QString::fromUtf8("完成"));
  ConnectedLayout->addWidget(MakeHeadline(Connected, QString::fromUtf8("手机已成功连接")));
  ConnectedLayout->addWidget(MakePicture(Connected, TPicture::PhoneConnected));
  ConnectedLayout->addWidget(BtnDone, 0, Qt::AlignHCenter);
  connect(BtnDone, &QPushButton::clicked, this, &TMainForm::BtnDoneClick);

  QWidget* Ready = NewPage(pgReady, "Layout_Ready");
  QVBoxLayout* ReadyLayout = PageLayout(Ready);
  Image1 = new QLabel(Ready);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAlignment(Qt::AlignCenter);
  QPushButton* BtnDownload = MakeButton(Ready, "BtnDownload", QString::fromUtf8("安装驱动"));
  ReadyLayout->addWidget(MakeHeadline(Ready, QString::fromUtf8("手机已连接，但未发现驱动程序")));
  ReadyLayout->addWidget(Image1);
  ReadyLayout->addWidget(BtnDownload, 0, Qt::AlignHCenter);
  connect(BtnDownload, &QPushButton::clicked, this, &TMainForm::BtnDownloadClick);

  QWidget* Download = NewPage(pgDownload, "Layout_Download");
  QVBoxLayout* DownloadLayout = PageLayout(Download);
  auto* Pictures = new QHBoxLayout;
  Pictures->setSpacing(30);
  Pictures->addWidget(MakePicture(Download, TPicture::PasswordPrompt));
  Pictures->addWidget(MakePicture(Download, TPicture::PasswordTyped));
  // The install needs administrator rights: unless the wizard runs as root, the system asks for an
  // administrator's password.
  QLabel* Note = MakeText(Download,
                          QString::fromUtf8("安装驱动程序需要管理员权限，安装过程中会出现上图中的密码窗口，"
                                            "请输入管理员密码并选择“认证”"),
                          TextFont(12), kNoteColor);
  Note->setWordWrap(true);
  ProgressBar = new QProgressBar(Download);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  ProgressBar->setFixedWidth(600);
  TxtStatus = MakeText(Download, QString::fromUtf8("正在连接..."), TextFont(12));
  TxtStatus->setObjectName(QStringLiteral("TxtStatus"));
  QPushButton* BtnCancel = MakeButton(Download, "BtnCancel", QString::fromUtf8("取消"));
  DownloadLayout->addLayout(Pictures);
  DownloadLayout->addWidget(Note);
  DownloadLayout->addWidget(ProgressBar, 0, Qt::AlignHCenter);
  DownloadLayout->addWidget(TxtStatus);
  DownloadLayout->addWidget(BtnCancel, 0, Qt::AlignHCenter);
  connect(BtnCancel, &QPushButton::clicked, this, &TMainForm::BtnCancelClick);
}

void TMainForm::ShowLayout(int Page) {
  for (QWidget* Layout : Layouts) Layout->hide();
  if (Page >= 0 && Page < static_cast<int>(std::size(Layouts))) Layouts[Page]->show();
}

void TMainForm::Rescan() {
  ShowLayout(pgHome);
  TimerOnce->start();
}

void TMainForm::ScanDevices() {
  TDeviceListBlock<TADBDeviceInfo> Devices;
  const int Answered = GetADBDevices(Devices.First());
  const TScanOutcome Outcome = ScanDeviceRecords(Devices.First(), Answered);
  switch (Outcome.Kind) {
    case TScanOutcome::NoDevice:
      ShowLayout(pgNotconnected);
      break;
    case TScanOutcome::DriverPresent:
      m_ExitCode = DH_EXIT_OK;
      ShowLayout(pgConnected);
      break;
    case TScanOutcome::DriverMissing:
      m_Downloader->Vid = Outcome.Vid;
      m_Downloader->Pid = Outcome.Pid;
      m_Launcher->DeviceText = Outcome.DeviceText;
      ShowLayout(pgReady);
      break;
  }
}

void TMainForm::SendMessage(int Message) {
  QEvent Event(MessageType(Message));
  QCoreApplication::sendEvent(this, &Event);
}

bool TMainForm::event(QEvent* Event) {
  if (Event->type() == MessageType(WM_SCAN_DEVICES)) {
    ScanDevices();
    return true;
  }
  if (Event->type() == MessageType(WM_INSTALL_DRIVER)) {
    TxtStatus->setText(QString::fromUtf8("正在安装驱动程序..."));
    m_Launcher->Install(ZipPath);
    return true;
  }
  return QWidget::event(Event);
}

void TMainForm::DownloadProgress(int32_t State, int64_t FileSize, int64_t Downloaded) {
  // The bar counts in int: sizes past its range are scaled down together.
  const double Maximum = static_cast<double>(std::max<int64_t>(FileSize, 0));
  const double Scale = Maximum > 2147483647.0 ? Maximum / 2147483647.0 : 1.0;
  const int BarMaximum = static_cast<int>(Maximum / Scale);
  const int BarValue = static_cast<int>(std::clamp(static_cast<double>(Downloaded) / Scale, 0.0, Maximum / Scale));
  // A maximum of 0 would turn the bar into a busy indicator; an empty bar is what an unknown size shows.
  ProgressBar->setRange(0, std::max(BarMaximum, 1));
  ProgressBar->setValue(BarValue);
  switch (State) {
    case vtsDownloading:
      TxtStatus->setText(QString::fromUtf8("正在很努力地下载，请稍后 ^_^"));
      break;
    case vtsCompleted:
      ZipPath = m_Downloader->FilePath();
      TxtStatus->setText(QString::fromUtf8("下载完成"));
      SendMessage(WM_INSTALL_DRIVER);
      break;
    case vtsFailed:
      TxtStatus->setText(QString::fromUtf8("额，下载失败了 -_-!"));
      break;
    default:
      break;
  }
}

void TMainForm::InstallComplete(int32_t Code) {
  OutputDebugLine(QStringLiteral("DriverHelm InstallComplete. Code = %1").arg(Code));
  qz::HandOver(this, [this, Code] {
    m_ExitCode = Code;
    if (m_Options.ExitSwitch)
      close();
    else
      Rescan();
  });
}

void TMainForm::BtnDownloadClick() {
  ShowLayout(pgDownload);
  // Without a catalogue the start is refused; the page says why instead of waiting for nothing.
  if (m_Downloader->CatalogueHost.isEmpty())
    TxtStatus->setText(QString::fromUtf8("未设置驱动下载服务器，无法下载驱动"));
  m_Downloader->Start();
}

void TMainForm::BtnCancelClick() {
  m_Downloader->Cancel();
  m_ExitCode = DH_EXIT_FAILED;
  close();
}

void TMainForm::BtnCloseClick() { close(); }

void TMainForm::BtnDoneClick() {
  m_ExitCode = DH_EXIT_OK;
  close();
}

void TMainForm::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), kFrameColor);
  Painter.fillRect(rect().adjusted(1, 1, -1, -1), Qt::white);
  const QRect Title(1, 1, kWidth - 2, kTitleHeight - 1);
  Painter.fillRect(Title, kTitleFill);
  Painter.setPen(kTitleStroke);
  Painter.drawRect(Title.adjusted(0, 0, -1, -1));
}

void TMainForm::mousePressEvent(QMouseEvent* Event) {
  // The window has no caption: a free spot of the background moves it, as dragging a caption does.
  if (Event->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    Event->accept();
    return;
  }
  QWidget::mousePressEvent(Event);
}

}  // namespace driverhelm
