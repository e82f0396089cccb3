#pragma once
// TAppUninstall: the uninstall of app rows from their phone. Each row's package is removed by the adb
// library's Uninstall on a worker of its own, so the uninstalls of several rows run side by side; each
// addresses the rows' phone by its serial, whatever phone is picked meanwhile. A protected row (AppFlag 2,
// the companion app among them) is never uninstalled. While its uninstall runs a row says "正在卸载" and
// offers no uninstall of its own; a failure says "卸载失败" and offers it again; after a success the row is
// the window's to free.
//
// The rows stay the window's: the uninstall holds them guarded, so a row freed while its uninstall runs
// gets no result. A live row's result goes back through the row's own UninstallComplete, whose handler
// calls UninstallDone.
//
// Main thread only; the results are handed to the main thread and dropped when the uninstall is gone.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>
#include <type_traits>

namespace phonemanager {

class IUninstallRow {
 public:
  virtual const QString& PackageName() const = 0;
  // 0 user app, 1 system app, 2 protected (never uninstalled).
  virtual uint8_t AppFlag() const = 0;
  virtual void SetStatusText(const QString& Text) = 0;
  // Shows or hides the row's own uninstall button.
  virtual void SetUninstallOffered(bool Offered) = 0;
  // Fires the row's uninstall-done event with the adb library's result (0: the package was removed); the
  // handler hands it to UninstallDone and may free the row.
  virtual void UninstallComplete(uint32_t ErrCode) = 0;

 protected:
  ~IUninstallRow() = default;
};

class TAppUninstall {
 public:
  TAppUninstall() = default;
  TAppUninstall(const TAppUninstall&) = delete;
  TAppUninstall& operator=(const TAppUninstall&) = delete;

  // Starts the uninstall of Row's package from the phone Serial unless Row is protected (false then, and
  // Row is left as it is). A row is a QObject (its destruction drops its result) that is an IUninstallRow.
  template <typename TRow>
  bool Start(TRow* Row, const std::u16string& Serial) {
    static_assert(std::is_base_of_v<QObject, TRow> && std::is_base_of_v<IUninstallRow, TRow>);
    return Start(QPointer<QObject>(Row), static_cast<IUninstallRow*>(Row), Serial);
  }
  // The end of Row's uninstall: true when the package is gone and the row is to be freed; otherwise the
  // row shows the failure and offers its uninstall again.
  bool UninstallDone(IUninstallRow& Row, uint32_t ErrCode);
  // Uninstalls whose result has not come back yet, those of freed rows included.
  int Running() const { return m_Running; }

 private:
  bool Start(QPointer<QObject> Alive, IUninstallRow* Row, const std::u16string& Serial);

  int m_Running = 0;
  QObject m_Guard;  // the results are dropped once it is gone
};

}  // namespace phonemanager
