#include "uAppUninstall.h"

#include "uAdbRelay.h"
#include "uMainThread.h"

#include <QCoreApplication>

namespace phonemanager {

bool TAppUninstall::Start(QPointer<QObject> Alive, IUninstallRow* Row, const std::u16string& Serial) {
  if (Row->AppFlag() == 2) return false;
  Row->SetStatusText(QStringLiteral("正在卸载"));
  Row->SetUninstallOffered(false);
  ++m_Running;
  QPointer<QObject> Self(&m_Guard);
  const int32_t Started = qz::AdbRelayInstance().OnDevice(
      Serial, [Package = Row->PackageName().toStdU16String()] { return qz::AdbRelayInstance().Uninstall(Package); },
      [Self, Alive, Row, this](int32_t Code) {
        qz::HandOver(QCoreApplication::instance(), [Self, Alive, Row, this, Code] {
          if (!Self) return;
          --m_Running;
          if (Alive) Row->UninstallComplete(static_cast<uint32_t>(Code));
        });
      });
  if (Started == qz::kAdbWorkerNotStarted) {
    --m_Running;
    Row->UninstallComplete(static_cast<uint32_t>(qz::kAdbWorkerNotStarted));
  }
  return true;
}

bool TAppUninstall::UninstallDone(IUninstallRow& Row, uint32_t ErrCode) {
  if (ErrCode == 0) return true;
  Row.SetStatusText(QStringLiteral("卸载失败"));
  Row.SetUninstallOffered(true);
  return false;
}

}  // namespace phonemanager
