#pragma once
// The phone manager's own message box, and the frameless face its small dialogs share. Main thread only.

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace qz {

// The dynamic property the style book selects a widget's style sheet by.
inline constexpr char kStyleLookupName[] = "StyleLookup";

// The style book's colour for a brush name; an invalid colour when the book has none of that name.
using TStyleBrushLookup = std::function<QColor(const QString& Name)>;

// One rectangle of a dialog's face: Fill inside a one-pixel Stroke outline.
class TStyledRectangle : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor Fill READ Fill WRITE SetFill)
  Q_PROPERTY(QColor Stroke READ Stroke WRITE SetStroke)

 public:
  explicit TStyledRectangle(QWidget* Parent);
  QColor Fill() const { return m_Fill; }
  QColor Stroke() const { return m_Stroke; }
  void SetFill(const QColor& Color);
  void SetStroke(const QColor& Color);

 signals:
  // The left button went down on the rectangle or on a text lying on it.
  void MouseDown();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  QColor m_Fill = Qt::transparent;
  QColor m_Stroke = Qt::transparent;
};

// A frameless dialog of fixed size whose face is the rectangle Background holding Background2.
class TFaceDialog : public QDialog {
  Q_OBJECT

 public:
  // Takes the face colours from the style book: Background's outline "Brush_BGStroke", Background2's
  // fill "Brush_BG2Fill" and outline "Brush_BG2Stroke". A brush the book lacks keeps its colour. The
  // built-in colours are in place from creation on; call it again after every skin change.
  void RootApplyResource(const TStyleBrushLookup& Brush);

  // Places the window over the centre of Owner: Owner's left + (Owner's width - own width) / 2, the same
  // for the top, both halves rounded toward zero.
  void CenterOver(const QWidget* Owner);

 protected:
  TFaceDialog(QWidget* Parent, int Width, int Height);

  // Hands the window to the window system to be moved with the pointer, as dragging a caption does.
  void BackgroundMouseDown();

  // Lays out the face: a title bar holding the white bold text TitleName and the close button BtnClose
  // (style "CloseButtonStyle") at its right, above a body of colour BodyColor, which is returned for the
  // caller's controls. The fonts set name no family, so the window's font family reaches every text.
  QWidget* BuildFace(const QString& TitleName, const QColor& BodyColor);
  QLabel* TitleText = nullptr;
  QPushButton* BtnClose = nullptr;

  TStyledRectangle* Background;
  TStyledRectangle* Background2;
};

// The message box: created once at start, hidden between calls, keeping the texts of the last call.
class TMessageBoxForm : public TFaceDialog {
  Q_OBJECT

 public:
  // MainForm is the window the box is centred over; it does not own the box. The new box becomes the
  // one MessageBoxForm names until it is destroyed.
  explicit TMessageBoxForm(QWidget* MainForm);
  ~TMessageBoxForm() override;

  void SetCaption(const QString& Text);
  void SetContent(const QString& Text);
  QWidget* MainForm() const { return m_MainForm; }

 private:
  void BtnOKClick();
  void BtnCancelClick();
  void BtnCloseClick();

  QPointer<QWidget> m_MainForm;
  QLabel* TxtCaption;
  QLabel* TxtContent;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
};

// The process-wide message box, set while it exists.
extern TMessageBoxForm* MessageBoxForm;

// Shows the message box modally over the main window with these texts. 1 when the user pressed "确认";
// 2 for "取消", the close image, Escape, closing the window or any other end (also when no message box
// exists).
int ShowMessageBox(const QString& Caption, const QString& Content);

}  // namespace qz
