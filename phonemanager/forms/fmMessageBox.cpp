/*
 * Provides the frameless face shared by small dialogs and the message box built on it.
 * TStyledRectangle paints a fill inside a one-pixel outline and reports left presses. TFaceDialog
 * nests Background2 one pixel inside Background, so Background's outline shows as the border, and
 * a left press on either one starts a window-system move. BuildFace lays a title bar and a body on
 * Background2. TMessageBoxForm registers itself in MessageBoxForm when it is built and unregisters
 * when destroyed. ShowMessageBox reuses that one box, refilling its texts on each call and
 * reducing every way it can end to 1 or 2.
 */
#include "fmMessageBox.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

namespace qz {

namespace {

// Modal results of the message box.
constexpr int kResultOK = 1;
// The value callers test for. ShowMessageBox folds every result other than kResultOK into it.
constexpr int kResultCancel = 2;

// Copies the palette and changes only WindowText, the role a QLabel draws its text with, so the
// other roles stay as they were.
void SetTextColor(QWidget* Widget, const QColor& Color) {
  QPalette palette = Widget->palette();
  palette.setColor(QPalette::WindowText, Color);
  Widget->setPalette(palette);
}

}  // namespace

// Null until a TMessageBoxForm is constructed. While it is null, ShowMessageBox returns 2 without
// showing anything.
TMessageBoxForm* MessageBoxForm = nullptr;

// ---- TStyledRectangle

TStyledRectangle::TStyledRectangle(QWidget* Parent) : QWidget(Parent) {}

void TStyledRectangle::SetFill(const QColor& Color) {
  m_Fill = Color;
  update();
}

void TStyledRectangle::SetStroke(const QColor& Color) {
  m_Stroke = Color;
  update();
}

// The outline is drawn on the rectangle shrunk by one pixel so the one-pixel pen stays inside the
// widget. For a 300x180 widget it covers x 0..299 and y 0..179.
void TStyledRectangle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_Fill);
  painter.setPen(m_Stroke);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Other buttons go to QWidget's handling and propagate as usual. A left press is accepted, so a
// press on Background2 does not also reach Background, and only one move starts.
void TStyledRectangle::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(Event);
    return;
  }
  Event->accept();
  emit MouseDown();
}

// ---- TFaceDialog

TFaceDialog::TFaceDialog(QWidget* Parent, int Width, int Height)
    : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint) {
  // Background2 is set one pixel in and two smaller. For 300x180 that is 298x178 at (1,1), which
  // leaves Background's outline visible as a one-pixel border.
  setFixedSize(Width, Height);
  Background = new TStyledRectangle(this);
  Background->setObjectName(QStringLiteral("Background"));
  Background->setGeometry(0, 0, Width, Height);
  Background2 = new TStyledRectangle(Background);
  Background2->setObjectName(QStringLiteral("Background2"));
  Background2->setGeometry(1, 1, Width - 2, Height - 2);
  // The built-in style's brushes.
  Background->SetStroke(QColor::fromRgba(0xFF455C6E));
  Background2->SetFill(QColor::fromRgba(0xFF4AA5EC));
  Background2->SetStroke(QColor::fromRgba(0xFFA0D0F5));
  connect(Background, &TStyledRectangle::MouseDown, this, &TFaceDialog::BackgroundMouseDown);
  connect(Background2, &TStyledRectangle::MouseDown, this, &TFaceDialog::BackgroundMouseDown);
}

// An invalid colour means the book lacks that brush, and the current colour is kept.
void TFaceDialog::RootApplyResource(const TStyleBrushLookup& Brush) {
  if (const QColor c = Brush(QStringLiteral("Brush_BGStroke")); c.isValid()) Background->SetStroke(c);
  if (const QColor c = Brush(QStringLiteral("Brush_BG2Fill")); c.isValid()) Background2->SetFill(c);
  if (const QColor c = Brush(QStringLiteral("Brush_BG2Stroke")); c.isValid()) Background2->SetStroke(c);
}

// Uses the owner's frame geometry, so its title bar counts. For an owner at left 100 and width 801
// with this box at width 300: 100 + 501/2 = 350. An owner 200 wide gives 100 + (-100)/2 = 50.
void TFaceDialog::CenterOver(const QWidget* Owner) {
  if (!Owner) return;
  const QRect owner = Owner->frameGeometry();
  // Integer division rounds toward zero, also when the owner is the smaller window.
  move(owner.left() + (owner.width() - width()) / 2, owner.top() + (owner.height() - height()) / 2);
}

// Without a native window handle, the press does nothing.
void TFaceDialog::BackgroundMouseDown() {
  if (QWindow* handle = windowHandle()) handle->startSystemMove();
}

// The layout goes on Background2. Its margins of 1 on the left, right and bottom keep the body off
// Background2's outline, while the title row starts at the top edge.
QWidget* TFaceDialog::BuildFace(const QString& TitleName, const QColor& BodyColor) {
  TitleText = new QLabel(Background2);
  TitleText->setObjectName(TitleName);
  // Callers pass app names and other outside texts: never read them as markup.
  TitleText->setTextFormat(Qt::PlainText);
  QFont bold;
  bold.setBold(true);
  TitleText->setFont(bold);
  SetTextColor(TitleText, Qt::white);

  BtnClose = new QPushButton(Background2);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  BtnClose->setProperty(kStyleLookupName, QStringLiteral("CloseButtonStyle"));
  BtnClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  BtnClose->setFlat(true);
  BtnClose->setFixedSize(24, 22);
  BtnClose->setFocusPolicy(Qt::NoFocus);
  // With no focus and no auto-default, the close button never becomes the button that Enter
  // presses.
  BtnClose->setAutoDefault(false);

  auto* body = new QWidget(Background2);
  // A plain QWidget paints its Window palette colour only when it fills its background
  // automatically.
  body->setAutoFillBackground(true);
  QPalette palette = body->palette();
  palette.setColor(QPalette::Window, BodyColor);
  body->setPalette(palette);

  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(8, 2, 2, 2);
  titleRow->addWidget(TitleText, 1);
  titleRow->addWidget(BtnClose, 0, Qt::AlignTop);
  auto* face = new QVBoxLayout(Background2);
  face->setContentsMargins(1, 0, 1, 1);
  face->setSpacing(0);
  face->addLayout(titleRow);
  face->addWidget(body, 1);
  return body;
}

// ---- TMessageBoxForm

TMessageBoxForm::TMessageBoxForm(QWidget* MainForm) : TFaceDialog(nullptr, 300, 180), m_MainForm(MainForm) {
  setObjectName(QStringLiteral("MessageBoxForm"));
  // The box keeps this font; the start-up's hint font is not applied to it.
  setFont(QFont(QStringLiteral("微软雅黑"), 12));

  QWidget* panel = BuildFace(QStringLiteral("TxtCaption"), QColor::fromRgba(0xFFF1F8FD));
  // The caption label is the title label BuildFace created.
  TxtCaption = TitleText;

  TxtContent = new QLabel(panel);
  TxtContent->setObjectName(QStringLiteral("TxtContent"));
  // The content shows plain text only, for the same reason as the title.
  TxtContent->setTextFormat(Qt::PlainText);
  TxtContent->setFont(QFont(QStringLiteral("微软雅黑"), 14));
  TxtContent->setAlignment(Qt::AlignCenter);
  TxtContent->setWordWrap(true);
  SetTextColor(TxtContent, QColor::fromRgba(0xFF3B3B3B));

  BtnOK = new QPushButton(QStringLiteral("确认"), panel);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnCancel = new QPushButton(QStringLiteral("取消"), panel);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  for (QPushButton* button : {BtnOK, BtnCancel}) {
    // Enter presses no button: only a deliberate click on "确认" confirms.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setProperty(kStyleLookupName, QStringLiteral("ButtonStyle"));
    button->setFixedSize(80, 28);
  }

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(BtnOK);
  buttonRow->addSpacing(16);
  buttonRow->addWidget(BtnCancel);
  buttonRow->addStretch();
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(8, 6, 8, 10);
  panelLayout->addWidget(TxtContent, 1);
  panelLayout->addLayout(buttonRow);

  connect(BtnOK, &QPushButton::clicked, this, &TMessageBoxForm::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TMessageBoxForm::BtnCancelClick);
  connect(BtnClose, &QPushButton::clicked, this, &TMessageBoxForm::BtnCloseClick);
  // The latest box built becomes the one ShowMessageBox uses.
  MessageBoxForm = this;
}

TMessageBoxForm::~TMessageBoxForm() {
  // Clears the global only if it still names this box, so a later box stays registered.
  if (MessageBoxForm == this) MessageBoxForm = nullptr;
}

void TMessageBoxForm::SetCaption(const QString& Text) { TxtCaption->setText(Text); }

void TMessageBoxForm::SetContent(const QString& Text) { TxtContent->setText(Text); }

// These are the only paths that end the dialog with 1 or 2 directly. Escape and closing the window
// end it through reject.
void TMessageBoxForm::BtnOKClick() { done(kResultOK); }

void TMessageBoxForm::BtnCancelClick() { done(kResultCancel); }

void TMessageBoxForm::BtnCloseClick() { done(kResultCancel); }

// Centres the box, then sets its texts, then attaches it to the main window, then runs it modally.
// The texts of the last call stay in the hidden box afterwards.
int ShowMessageBox(const QString& Caption, const QString& Content) {
  TMessageBoxForm* box = MessageBoxForm;
  if (!box) return kResultCancel;
  QWidget* mainForm = box->MainForm();
  box->CenterOver(mainForm);
  box->SetCaption(Caption);
  box->SetContent(Content);
  // Kept above the main window by the window system, without the main window owning the box.
  if (mainForm && mainForm->windowHandle()) {
    // winId() creates the native window, so windowHandle() is not null when the transient parent
    // is set.
    box->winId();
    box->windowHandle()->setTransientParent(mainForm->windowHandle());
  }
  // reject from Escape or closing the window makes exec return 0, which is reported as 2.
  return box->exec() == kResultOK ? kResultOK : kResultCancel;
}

}  // namespace qz
