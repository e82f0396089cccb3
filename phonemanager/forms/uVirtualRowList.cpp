#include "uVirtualRowList.h"

#include "uRowListBox.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace phonemanager {

namespace {

// The step of a scroll-bar arrow, as a plain scroll area has it.
constexpr int kSingleStep = 20;

}  // namespace

TVirtualRowList::TVirtualRowList(int RowHeight, QWidget* Parent)
    : QAbstractScrollArea(Parent), m_RowHeight(std::max(RowHeight, 1)) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(kSingleStep);
  // The part below the last row looks like the list, not like the window behind it.
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
}

void TVirtualRowList::AddRow(QObject* Row) {
  m_Rows.append(Row);
  UpdateScrollBar();
  Realise();
}

bool TVirtualRowList::RemoveRow(QObject* Row) {
  const int Index = static_cast<int>(m_Rows.indexOf(Row));
  if (Index < 0) return false;
  if (m_Selected == Row) m_Selected = nullptr;
  const int Slot = Index - m_First;
  if (Slot >= 0 && Slot < m_Faces.size()) {
    DropFace(Row, m_Faces.takeAt(Slot));
  } else if (Slot < 0) {
    --m_First;
  }
  m_Rows.removeAt(Index);
  if (m_Faces.isEmpty()) m_First = 0;
  UpdateScrollBar();
  PlaceFaces();  // the rows below moved up
  Realise();
  return true;
}

void TVirtualRowList::Clear() {
  for (int i = 0; i < m_Faces.size(); ++i) DropFace(m_Rows[m_First + i], m_Faces[i]);
  m_Faces.clear();
  m_First = 0;
  m_Rows.clear();
  m_Selected = nullptr;
  UpdateScrollBar();
}

QObject* TVirtualRowList::RowAt(const QPoint& ListPos) const {
  const QPoint At = viewport()->mapFrom(this, ListPos);
  if (!viewport()->rect().contains(At)) return nullptr;
  const qint64 Index = (static_cast<qint64>(At.y()) + verticalScrollBar()->value()) / m_RowHeight;
  return Index < m_Rows.size() ? m_Rows[Index] : nullptr;
}

void TVirtualRowList::SelectRow(QObject* Row) {
  m_Selected = Row;
  for (int i = 0; i < m_Faces.size(); ++i) ShowRowSelected(m_Faces[i], m_Rows[m_First + i] == Row);
}

QWidget* TVirtualRowList::FaceOf(const QObject* Row) const {
  for (int i = 0; i < m_Faces.size(); ++i)
    if (m_Rows[m_First + i] == Row) return m_Faces[i];
  return nullptr;
}

void TVirtualRowList::mousePressEvent(QMouseEvent* Event) {
  emit MousePressed(viewport()->mapTo(this, Event->position().toPoint()), Event->button());
  // Taken here: passed on, it would reach the window's face and start dragging the window.
  Event->accept();
}

void TVirtualRowList::mouseDoubleClickEvent(QMouseEvent* Event) {
  emit DoubleClicked(viewport()->mapTo(this, Event->position().toPoint()));
  Event->accept();
}

void TVirtualRowList::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBar();
  PlaceFaces();
  Realise();
}

void TVirtualRowList::showEvent(QShowEvent* Event) {
  QAbstractScrollArea::showEvent(Event);
  Realise();
}

void TVirtualRowList::hideEvent(QHideEvent* Event) {
  QAbstractScrollArea::hideEvent(Event);
  Realise();  // a minimised window's list stays visible and keeps its faces
}

void TVirtualRowList::scrollContentsBy(int, int) {
  PlaceFaces();
  Realise();
}

void TVirtualRowList::UpdateScrollBar() {
  const int Page = viewport()->height();
  const qint64 Height = static_cast<qint64>(m_Rows.size()) * m_RowHeight;
  QScrollBar* Bar = verticalScrollBar();
  Bar->setPageStep(Page);
  Bar->setRange(0, static_cast<int>(std::clamp<qint64>(Height - Page, 0, INT_MAX)));
}

void TVirtualRowList::Realise() {
  const int Count = this->Count();
  int WantFirst = 0, WantLast = 0, KeepFirst = 0, KeepLast = 0;
  if (isVisible() && OnMakeFace && Count > 0) {
    const qint64 Top = verticalScrollBar()->value();
    const qint64 Screen = std::max(viewport()->height(), m_RowHeight);
    // The rows that meet the pixels From..To.
    const auto RowsIn = [&](qint64 From, qint64 To) {
      return std::pair<int, int>(static_cast<int>(std::clamp<qint64>(From / m_RowHeight, 0, Count)),
                                 static_cast<int>(std::clamp<qint64>((To + m_RowHeight - 1) / m_RowHeight, 0, Count)));
    };
    // Faces for the view and a screenful either side; kept until they are two screenfuls away.
    std::tie(WantFirst, WantLast) = RowsIn(std::max<qint64>(Top - Screen, 0), Top + 2 * Screen);
    std::tie(KeepFirst, KeepLast) = RowsIn(std::max<qint64>(Top - 2 * Screen, 0), Top + 3 * Screen);
  }
  // The new run: the faces kept, widened to the rows wanted when they meet them, else the rows wanted.
  int First = std::max(m_First, KeepFirst);
  int Last = std::min(m_First + static_cast<int>(m_Faces.size()), KeepLast);
  if (First >= Last || Last < WantFirst || First > WantLast) {
    First = WantFirst;
    Last = WantLast;
  } else {
    First = std::min(First, WantFirst);
    Last = std::max(Last, WantLast);
  }

  while (!m_Faces.isEmpty() && (m_First < First || m_First >= Last)) {
    QWidget* Face = m_Faces.takeFirst();
    DropFace(m_Rows[m_First++], Face);
  }
  while (!m_Faces.isEmpty() && m_First + m_Faces.size() > Last) {
    QWidget* Face = m_Faces.takeLast();
    DropFace(m_Rows[m_First + m_Faces.size()], Face);
  }
  if (m_Faces.isEmpty()) m_First = First;
  while (m_First > First) {
    --m_First;
    m_Faces.prepend(MakeFace(m_First));
  }
  while (m_First + m_Faces.size() < Last) m_Faces.append(MakeFace(m_First + static_cast<int>(m_Faces.size())));
}

QWidget* TVirtualRowList::MakeFace(int Index) {
  QWidget* Face = OnMakeFace(m_Rows[Index], viewport());
  ShowRowSelected(Face, m_Rows[Index] == m_Selected);
  PlaceFace(Index, Face);
  Face->show();
  return Face;
}

void TVirtualRowList::DropFace(QObject* Row, QWidget* Face) {
  if (OnFaceDropped) OnFaceDropped(Row, Face);
  Face->hide();
  // The face may hold the button whose click is being handled.
  Face->deleteLater();
}

void TVirtualRowList::PlaceFace(int Index, QWidget* Face) const {
  const qint64 Y = static_cast<qint64>(Index) * m_RowHeight - verticalScrollBar()->value();
  Face->setGeometry(0, static_cast<int>(Y), viewport()->width(), m_RowHeight);
}

void TVirtualRowList::PlaceFaces() const {
  for (int i = 0; i < m_Faces.size(); ++i) PlaceFace(m_First + i, m_Faces[i]);
}

}  // namespace phonemanager
