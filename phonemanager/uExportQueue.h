#pragma once
// TExportQueue: the export of the checked app rows into a folder the user chose, one pull at a time, in
// the order given. Each row's package file is pulled from the phone (the adb library's Pull on its worker)
// to "<folder>/<name>": a package file in a folder of its own (".../<folder>/pkg.apk") takes that folder's
// name ("<folder>.apk"), any other file keeps its own name, and a path that gives no name staying inside
// the chosen folder is not pulled and fails at once.
//
// The rows stay the window's: the queue holds them guarded, so a row freed while it waits is skipped and
// a row freed while its pull runs is only counted off. A live row's result goes back through the row's own
// ExportComplete, whose handler calls ExportDone; the next pull starts from there. OnIdle runs when the
// queue has run dry.
//
// Main thread only; the pull's result is handed to the main thread and dropped when the queue is gone.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <type_traits>

namespace phonemanager {

class IExportRow {
 public:
  // The package file on the phone.
  virtual const QString& AppDir() const = 0;
  virtual const QString& ExportPath() const = 0;
  virtual void SetExportPath(const QString& Path) = 0;
  virtual void SetStatusText(const QString& Text) = 0;
  // The row's normal status, shown again after a pull that succeeded.
  virtual const QString& VersionName() const = 0;
  // Fires the row's export-done event with the pull's result (0: the file was written); the handler hands
  // it to ExportDone and may free the row.
  virtual void ExportComplete(int32_t ErrCode) = 0;

 protected:
  ~IExportRow() = default;
};

class TExportQueue {
 public:
  explicit TExportQueue(std::function<void()> OnIdle) : m_OnIdle(std::move(OnIdle)) {}
  TExportQueue(const TExportQueue&) = delete;
  TExportQueue& operator=(const TExportQueue&) = delete;

  // Drops what still waits, queues the live rows of Rows for Folder (each "等待导出"), then starts the
  // first pull. A row is a QObject (its destruction takes it out of the queue) that is an IExportRow.
  template <typename TRow>
  void Start(const QString& Folder, const QList<QPointer<TRow>>& Rows) {
    static_assert(std::is_base_of_v<QObject, TRow> && std::is_base_of_v<IExportRow, TRow>);
    m_Queue.clear();
    for (const QPointer<TRow>& Row : Rows) {
      if (!Row) continue;
      Row->SetExportPath(Folder);
      m_Queue.append({QPointer<QObject>(Row.data()), static_cast<IExportRow*>(Row.data())});
      Row->SetStatusText(QStringLiteral("等待导出"));
    }
    ExportNext();
  }
  // Starts the pull of the next live row; OnIdle when none is left.
  void ExportNext();
  // The end of a pull: Row's status shows the result (Row null: the row was freed while its pull ran), then
  // the next pull starts, or OnIdle runs when none waits.
  void ExportDone(IExportRow* Row, int32_t ErrCode);
  // Rows that wait for their pull, freed ones included.
  qsizetype Waiting() const { return m_Queue.size(); }

 private:
  struct TEntry {
    QPointer<QObject> Alive;  // null once the row is freed
    IExportRow* Row;          // valid while Alive is set
  };

  std::function<void()> m_OnIdle;
  QList<TEntry> m_Queue;
  QObject m_Guard;  // the pulls' results are dropped once it is gone
};

}  // namespace phonemanager
