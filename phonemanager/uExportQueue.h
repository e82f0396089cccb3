#pragma once
// TExportQueue: the export of the checked app rows of one phone into a folder the user chose, one pull at a
// time, in the order given. Each row's package file is pulled from that phone (the adb library's Pull on
// its worker, addressed to the phone's serial whatever phone is selected meanwhile) and saved in the folder
// under the name ExportFileName gives (uAppRules.h), made valid as a document name; a path that gives no
// name is not pulled and fails at once.
//
// An export never replaces a file: the pull lands under a new name of its own in the folder, and only a
// complete file is then moved to its name without replacing anything. A name already taken, on disk or by
// an earlier row of the same run, gets the next numbered form ("a.apk", "a (2).apk"). A failed pull shows
// "导出失败" and leaves nothing behind.
//
// The rows stay the window's: the queue holds them guarded, so a row freed while it waits is skipped and
// a row freed while its pull runs is only counted off (its file is still saved). A live row's result goes
// back through the row's own ExportComplete, whose handler calls ExportDone; the next pull starts from
// there. OnIdle runs when the queue has run dry.
//
// Main thread only; the pull's result is handed to the main thread and dropped when the queue is gone.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace phonemanager {

class IExportRow {
 public:
  // The package file on the phone, and its package's name.
  virtual const QString& AppDir() const = 0;
  virtual const QString& PackageName() const = 0;
  // The chosen folder while the row waits; the saved file's path once its export succeeded.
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

  // Drops what still waits, queues the live rows of Rows, the apps of the phone Serial, for Folder (each
  // "等待导出"), then starts the first pull. A row is a QObject (its destruction takes it out of the queue)
  // that is an IExportRow.
  template <typename TRow>
  void Start(const QString& Folder, const std::u16string& Serial, const QList<QPointer<TRow>>& Rows) {
    static_assert(std::is_base_of_v<QObject, TRow> && std::is_base_of_v<IExportRow, TRow>);
    m_Queue.clear();
    m_Folder = Folder;
    m_Serial = Serial;
    m_Saved.clear();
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

  // Moves the pulled file Part to the first free numbered form of Name in the folder; its path, or empty.
  QString Save(const QString& Part, const QString& Name);

  std::function<void()> m_OnIdle;
  QList<TEntry> m_Queue;
  QString m_Folder;
  std::u16string m_Serial;
  QSet<QString> m_Saved;  // the files this run saved
  QObject m_Guard;  // the pulls' results are dropped once it is gone
};

}  // namespace phonemanager
