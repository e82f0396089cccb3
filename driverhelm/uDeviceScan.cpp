#include "uDeviceScan.h"

#include "DeviceList.h"
#include "TextUtils.h"

namespace driverhelm {

namespace {

QString Hex4(uint16_t Value) { return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

TScanOutcome ScanDeviceRecords(const TADBDeviceInfo* Records, int Answered) {
  TScanOutcome Outcome;
  const int Count = TDeviceListBlock<TADBDeviceInfo>::Readable(Answered);
  for (int i = 0; i < Count; ++i) {
    const TADBDeviceInfo& Record = Records[i];
    if (Record.DriverMissing == 0) {
      Outcome = TScanOutcome{TScanOutcome::DriverPresent, {}, {}, {}};
      return Outcome;
    }
    Outcome.Kind = TScanOutcome::DriverMissing;
    Outcome.Vid = Hex4(Record.VendorId);
    Outcome.Pid = Hex4(Record.ProductId);
    Outcome.DeviceText = QString::fromStdU16String(QZ_PACKED_TEXT(Record, TADBDeviceInfo, DeviceId));
  }
  return Outcome;
}

bool HasExitSwitch(const QStringList& Arguments) {
  for (const QString& Argument : Arguments) {
    if (Argument.size() < 2 || (Argument[0] != QLatin1Char('-') && Argument[0] != QLatin1Char('/'))) continue;
    if (Argument.mid(1).compare(QLatin1String("Exit"), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace driverhelm
