#pragma once
// Centring a window over another window or over the desktop. Main thread only.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace qz {

// How the top-left corner of a centred window is found; the two differ by a pixel when the widths (or the
// heights) of the area and the window differ in parity.
enum class TCentring {
  // Area's left + (Area's width - the window's width) / 2, the same for the top; the halves round toward
  // zero, also when the window is the larger one.
  HalfTheDifference,
  // Area's centre point minus the window's own centre point, each as QRect::center() gives it (for a
  // width w, (w - 1) / 2 from the left edge).
  MatchCentrePoints,
};

// Where a window of Size stands centred in Area.
QPoint CentredPosition(const QRect& Area, const QSize& Size, TCentring Rule = TCentring::HalfTheDifference);

// Moves Window so that its frame stands over the centre of Owner's frame (TCentring::HalfTheDifference).
void CentreOver(QWidget* Window, const QWidget* Owner);

}  // namespace qz
