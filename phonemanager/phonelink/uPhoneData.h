#pragma once
// The connected phone's facts: serial and model from the device pick, the rest from the phone's
// paDeviceInfo answer. One process-wide object, reached through PhoneData(); main thread only.

#include <QDomDocument>
#include <QString>

#include <cstdint>

namespace phonemanager {

struct TPhoneProp {
  QString Serial;        // adb serial of the picked phone
  QString Model;         // picked device's model, then element "Tyte"
  QString CPU;
  int64_t RAM = 0;       // bytes
  QString Resolution;
  QString System;        // Android version text
  QString DeviceID;      // the phone's IMEI
  int64_t ROMTotal = 0;  // bytes
  int64_t ROMUsed = 0;   // bytes
  QString SDCard;        // element "SDCrad"
};

class TPhoneData {
 public:
  TPhoneProp Prop;

  // Reads a paDeviceInfo answer into Prop: every field but Serial is overwritten, a missing element
  // giving an empty text or 0. A null document, or one without root element, changes nothing.
  void LoadFromXml(const QDomDocument& Doc);
};

// The process-wide object, created by the first call; TPhoneManagerObjects releases it.
TPhoneData& PhoneData();
void ReleasePhoneData();

}  // namespace phonemanager
