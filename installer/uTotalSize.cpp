#include "uTotalSize.h"

#include "CommonRoutines.h"
#include "uAppManager.h"

namespace installer {

TTotalSize CheckedTotal(const QList<const TAppPackageBase*>& Packages) {
  TTotalSize Total;
  for (const TAppPackageBase* Package : Packages) {
    if (!Package || !Package->Checked) continue;
    ++Total.Count;
    Total.Sum += static_cast<quint64>(Package->FileSize);
  }
  return Total;
}

TTotalSize CheckedTotal(const TAppManager& Manager) {
  QList<const TAppPackageBase*> Packages;
  for (int i = 0; i < Manager.Count(); ++i) Packages << Manager.Items(i);
  return CheckedTotal(Packages);
}

QString TotalSizeText(const TTotalSize& Total) {
  if (Total.Sum == 0) return {};
  return QStringLiteral("选择了 %1 个安装包，需要存储空间 %2").arg(Total.Count).arg(qz::FormatSize(Total.Sum));
}

}  // namespace installer
