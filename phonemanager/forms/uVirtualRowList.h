#pragma once
// TVirtualRowList: a list of rows of one fixed height, one under the other, in which only the rows in view
// and a screenful either side have a face widget. The rows are objects the caller keeps; the list knows
// their order only. A row coming near the view gets its face from OnMakeFace; a face whose row has scrolled
// well out of view, or every face when the list is hidden, is announced to OnFaceDropped and freed from the
// event loop. Every row takes its height with or without a face, so the scroll bar covers the whole list,
// and adding, removing or scrolling costs the faces in view, not the rows. One row at a time is the selected
// one; the selection belongs to the row, and a face made for it shows it (see ShowRowSelected).
// The download window's lists are made of it. Main thread only.

#include <QAbstractScrollArea>
#include <QList>

#include <functional>

namespace phonemanager {

class TVirtualRowList : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TVirtualRowList(int RowHeight, QWidget* Parent = nullptr);

  // Makes the face of Row as a child of Parent (the list's viewport); the list places and shows it.
  std::function<QWidget*(QObject* Row, QWidget* Parent)> OnMakeFace;
  // The face of Row is going: whatever points at it lets go now; the face itself goes later.
  std::function<void(QObject* Row, QWidget* Face)> OnFaceDropped;

  // Appends Row (not owned).
  void AddRow(QObject* Row);
  // Takes Row out, with its face and its selection; false when it is not in the list.
  bool RemoveRow(QObject* Row);
  // Drops every face and forgets every row.
  void Clear();
  int Count() const { return static_cast<int>(m_Rows.size()); }
  int RowHeight() const { return m_RowHeight; }

  // The row under ListPos (list coordinates), with or without a face; null off the rows.
  QObject* RowAt(const QPoint& ListPos) const;
  QObject* SelectedRow() const { return m_Selected; }
  // Selects Row (null: none).
  void SelectRow(QObject* Row);
  // The face of Row, or null when it has none now.
  QWidget* FaceOf(const QObject* Row) const;
  // The faces there are, in list order.
  const QList<QWidget*>& Faces() const { return m_Faces; }

 signals:
  // A mouse button went down, or was double-clicked, at Pos (list coordinates) on a row or on the empty
  // part of the list, and neither a row's button nor its face took it.
  void MousePressed(const QPoint& Pos, Qt::MouseButton Button);
  void DoubleClicked(const QPoint& Pos);

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  void UpdateScrollBar();
  // Gives faces to the rows near the view and drops those well out of it.
  void Realise();
  QWidget* MakeFace(int Index);
  void DropFace(QObject* Row, QWidget* Face);
  void PlaceFace(int Index, QWidget* Face) const;
  void PlaceFaces() const;

  int m_RowHeight;
  QList<QObject*> m_Rows;
  // The faces of the rows m_First, m_First + 1, ...: always one run of rows.
  int m_First = 0;
  QList<QWidget*> m_Faces;
  QObject* m_Selected = nullptr;
};

}  // namespace phonemanager
