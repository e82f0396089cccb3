#pragma once
// The owner of the phone manager's process-wide objects. Each of them (Config, PhoneData, PhoneSocket,
// the cached data folder) is created on first use by its accessor; this owner releases them, so that no
// destructor of theirs runs after the application object is gone.
//
// main() uses it like this:
//
//   int main(int argc, char** argv) {
//     phonemanager::RegisterPhoneManager();           // before anything else, also in a second instance
//     QApplication app(argc, argv);
//     phonemanager::TPhoneManagerObjects objects;     // after app, so it is destroyed before app
//     int code = 0;
//     {
//       ... single-instance guard, windows ...        // destroyed first: they save settings and lists
//       code = app.exec();
//     }
//     return code;                                     // ~objects, then ~app
//   }
//
// Accessors called after the owner is gone create fresh objects that nothing releases: do not.

namespace phonemanager {

class TPhoneManagerObjects {
 public:
  TPhoneManagerObjects();
  // Releases, in this order: the settings (without saving), the cached folder names, the phone data,
  // and last the phone-link socket (closed without paBye when connected). Main thread only.
  ~TPhoneManagerObjects();

  TPhoneManagerObjects(const TPhoneManagerObjects&) = delete;
  TPhoneManagerObjects& operator=(const TPhoneManagerObjects&) = delete;
};

}  // namespace phonemanager
