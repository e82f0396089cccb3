#include "uDeviceRows.h"

#include "DeviceList.h"

namespace phonemanager {

QString AllowUsbDebuggingHint() { return QStringLiteral("请在手机上允许USB调试"); }

QList<TDeviceRow> DeviceRows(const QList<TDeviceInfo>& Devices) {
  QList<TDeviceRow> Rows;
  Rows.reserve(Devices.size());
  for (qsizetype i = Devices.size() - 1; i >= 0; --i) {
    const TDeviceInfo& Device = Devices.at(i);
    if (Device.Ready) {
      Rows.append({Device.Model, true});
      continue;
    }
    const QString& Name = Device.Model.isEmpty() ? Device.Serial : Device.Model;
    Rows.append({Name + QStringLiteral("（") + AllowUsbDebuggingHint() + QStringLiteral("）"), false});
  }
  return Rows;
}

int DeviceOfRow(int Row, int RowCount) {
  if (Row < 0 || Row >= RowCount) return -1;
  return RowCount - 1 - Row;
}

int AutoConnectRow(const QList<TDeviceRow>& Rows) {
  int Found = -1;
  for (qsizetype Row = 0; Row < Rows.size(); ++Row) {
    if (!Rows.at(Row).Connectable) continue;
    if (Found >= 0) return -1;
    Found = static_cast<int>(Row);
  }
  return Found;
}

int DriverWizardRuns(const TADBDeviceInfo* Records, int Answered) {
  const int Readable = TDeviceListBlock<TADBDeviceInfo>::Readable(Answered);
  int Runs = 0;
  for (int i = 0; i < Readable; ++i)
    if (Records[i].DriverMissing != 0) ++Runs;
  return Runs;
}

}  // namespace phonemanager
