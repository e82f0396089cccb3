#include "uPhoneData.h"

#include "uPhonePayloads.h"

#include <mutex>

namespace phonemanager {

namespace {
std::mutex g_Lock;
TPhoneData* g_PhoneData = nullptr;  // a pointer, so nothing is destroyed at process exit
}  // namespace

void TPhoneData::LoadFromXml(const QDomDocument& Doc) {
  const QDomElement root = Doc.documentElement();
  if (root.isNull()) return;
  Prop.Model = ChildText(root, QStringLiteral("Tyte"));
  Prop.CPU = ChildText(root, QStringLiteral("CPU"));
  Prop.RAM = ChildInt64(root, QStringLiteral("RAM"));
  Prop.Resolution = ChildText(root, QStringLiteral("Resolution"));
  Prop.System = ChildText(root, QStringLiteral("System"));
  Prop.DeviceID = ChildText(root, QStringLiteral("DeviceID"));
  Prop.ROMTotal = ChildInt64(root, QStringLiteral("ROMTotal"));
  Prop.ROMUsed = ChildInt64(root, QStringLiteral("ROMUsed"));
  Prop.SDCard = ChildText(root, QStringLiteral("SDCrad"));
}

TPhoneData& PhoneData() {
  std::lock_guard lock(g_Lock);
  if (!g_PhoneData) g_PhoneData = new TPhoneData;
  return *g_PhoneData;
}

void ReleasePhoneData() {
  std::lock_guard lock(g_Lock);
  delete g_PhoneData;
  g_PhoneData = nullptr;
}

}  // namespace phonemanager
