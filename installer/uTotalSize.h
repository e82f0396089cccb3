#pragma once
// The totals line of the package installer's window: how many packages are checked and how much room
// they need. Main thread only (it reads the packages' fields).

#include <QList>
#include <QString>
#include <QtGlobal>

namespace installer {

class TAppManager;
class TAppPackageBase;

struct TTotalSize {
  int Count = 0;     // checked packages
  quint64 Sum = 0;   // their FileSize, added as 64-bit
};

// Over Packages in order: the checked ones (null entries are passed over).
TTotalSize CheckedTotal(const QList<const TAppPackageBase*>& Packages);
// Over every package of Manager, in its order.
TTotalSize CheckedTotal(const TAppManager& Manager);

// "选择了 <Count> 个安装包，需要存储空间 <FormatSize(Sum)>"; empty when Sum is 0, and the line is then
// hidden (also when checked packages of no size are counted).
QString TotalSizeText(const TTotalSize& Total);

}  // namespace installer
