#include "ClickText.h"

#include "uControls.h"

#include <QMouseEvent>

namespace installer {

TClickText::TClickText(const QString& Name, const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setObjectName(Name);
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  // Size and weight are the text's own, so the window font that ApplyFont sets changes only the family.
  QFont Own;
  Own.setPointSize(10);
  Own.setBold(false);
  setFont(Own);
  qz::SetTextColor(this, QColor::fromString(QLatin1String("#FF1C86C9")));
}

void TClickText::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Clicked();
  QLabel::mouseReleaseEvent(Event);
}

void TClickText::enterEvent(QEnterEvent* Event) {
  QFont Own = font();
  Own.setUnderline(true);
  setFont(Own);
  QLabel::enterEvent(Event);
}

void TClickText::leaveEvent(QEvent* Event) {
  QFont Own = font();
  Own.setUnderline(false);
  setFont(Own);
  QLabel::leaveEvent(Event);
}

}  // namespace installer
