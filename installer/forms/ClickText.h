#pragma once
// TClickText: a text of the installer's window that reacts to clicks and is underlined while the pointer
// is over it (TextMouseEnter and TextMouseLeave). Main thread only.

#include <QLabel>

namespace installer {

class TClickText : public QLabel {
  Q_OBJECT

 public:
  // Plain text in size 10 and the link blue, with a pointing hand; Name becomes the objectName.
  TClickText(const QString& Name, const QString& Text, QWidget* Parent);

 signals:
  // A left-button release inside the text.
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
};

}  // namespace installer
