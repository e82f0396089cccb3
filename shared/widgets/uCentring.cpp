#include "uCentring.h"

#include <QWidget>

namespace qz {

QPoint CentredPosition(const QRect& Area, const QSize& Size, TCentring Rule) {
  if (Rule == TCentring::MatchCentrePoints) return Area.center() - QRect(QPoint(0, 0), Size).center();
  // Integer division rounds toward zero.
  return {Area.left() + (Area.width() - Size.width()) / 2, Area.top() + (Area.height() - Size.height()) / 2};
}

void CentreOver(QWidget* Window, const QWidget* Owner) {
  Window->move(CentredPosition(Owner->frameGeometry(), Window->frameGeometry().size()));
}

}  // namespace qz
