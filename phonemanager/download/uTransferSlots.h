#pragma once
// How many download rows transfer at once. A row that is asked to start waits here (showing "等待下载",
// and it can be paused or deleted meanwhile) until one of Max slots is free; slots go to the rows in the
// order they asked. A row holds its slot from its probe to the end of its download, and gives it back
// whenever that ends (done, failed, paused, deleted or destroyed) and while every part of its download
// waits to be asked again; such a row asks again, at the end of the line, once a repeat is due. Rows that
// wait hold nothing but their place in line.
//
// Rows are started from the event loop, a few at a time, never inside the call that asked or released:
// however many rows a page asks for, no call nests in another and every turn of the loop stays short.
//
// Main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <utility>

namespace phonemanager {

class TDownloadLstbxItem;

class TTransferSlots : public QObject {
 public:
  explicit TTransferSlots(int Max = 10, QObject* Parent = nullptr) : QObject(Parent), m_Max(Max < 1 ? 1 : Max) {}

  // Row waits for a slot; once it has one, Row->Begin() runs from the event loop. Asking again while
  // waiting or holding a slot changes nothing.
  void Ask(TDownloadLstbxItem* Row);
  // Row's transfer has ended, or Row goes: its slot, or its place in line, is free.
  void Release(TDownloadLstbxItem* Row);

  int Max() const { return m_Max; }
  int Active() const { return static_cast<int>(m_Active.size()); }
  int Waiting() const { return static_cast<int>(m_WaitingRows.size()); }
  bool Holds(const TDownloadLstbxItem* Row) const { return m_Active.contains(const_cast<TDownloadLstbxItem*>(Row)); }
  // The rows that hold a slot, in the order they asked.
  QList<TDownloadLstbxItem*> Holders() const;

 private:
  void GrantLater();
  void Grant();

  int m_Max;
  // In the order asked, each with its ticket; an entry whose row no longer waits under that ticket (released,
  // or released and asked again later) is skipped.
  std::deque<std::pair<QPointer<TDownloadLstbxItem>, uint64_t>> m_Line;
  QHash<TDownloadLstbxItem*, uint64_t> m_WaitingRows;  // row -> its ticket
  uint64_t m_NextTicket = 0;
  QHash<TDownloadLstbxItem*, uint64_t> m_Active;  // row -> the ticket it asked with
  bool m_GrantQueued = false;
};

}  // namespace phonemanager
