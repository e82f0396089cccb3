#pragma once
// The main window's main road in one test process: the window offscreen against the fake adb server (one
// for the program, fresh devices for each test), the fake companion app behind a device's port 26183, a
// temporary program folder for the sibling files, and umockdev's testbed under the device library (the
// programs link qz_udevbed_main), so no real adb server and no real USB device is reached.
//
// The phone link's local port is the program's fixed 6183: these test programs hold the CTest resource
// lock "qz_port_6183".

#include "AppListBoxItem.h"
#include "FakeCompanion.h"
#include "ProgramAdb.h"
#include "QtTestSupport.h"
#include "fmMain.h"
#include "fmMessageBox.h"
#include "uControls.h"
#include "uStartup.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mainroad {

// The program's fake adb server (ProgramAdb.h).
using pmtest::Adb;
using pmtest::CountShell;

// The phone manager's home sub-pages.
enum THomePage { kNoPage = 0, kDeviceList = 1, kConnecting = 2, kHelperPage = 3, kDevicePanel = 4 };

class TMainRoadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches a phone to the fake adb server under a serial of its own. Installed: the companion app's
  // package is on it; Linked: the fake companion app answers behind its port 26183.
  std::string AddPhone(const std::string& Model, bool Installed = true, bool Linked = true);
  // Makes the main window and shows it.
  void Make();
  // The home sub-page shown, kNoPage when none of 1-4 is.
  int HomePage() const;
  // Waits until the device panel shows and the answer to the first app-list request has arrived in full.
  bool WaitForSession(int TimeoutMs = 15000);
  // The row of Package in List, or null.
  static phonemanager::TAppListBoxItem* Row(const phonemanager::TAppListBox* List, const QString& Package);
  // Shows the user (false) or system (true) app list as the app menu does.
  void ShowAppList(bool System);
  // Clicks the device list's row of the phone Model.
  void ClickDevice(const QString& Model);

  // Runs Act on the next modal dialog of type T, once one is up (within 15 s; otherwise the test fails).
  template <typename T>
  void OnNextModal(std::function<void(T*)> Act) {
    auto* Watch = new QTimer(&m_Watchers);
    auto Started = std::make_shared<qint64>(0);
    QObject::connect(Watch, &QTimer::timeout, Watch, [Watch, Act, Started] {
      *Started += Watch->interval();
      if (auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        Watch->stop();
        Watch->deleteLater();
        Act(Dialog);
      } else if (*Started > 15000) {
        Watch->stop();
        Watch->deleteLater();
        ADD_FAILURE() << "no modal dialog came up";
      }
    });
    Watch->start(5);
  }
  // Answers the next message box with "确认" (Ok) or "取消", keeping its caption and text.
  void AnswerMessageBox(bool Ok);
  // Picks Folder in the next folder picker (or cancels it when Folder is empty), keeping its caption.
  void AnswerFolderPicker(const QString& Folder);

  QString BoxCaption, BoxText;  // of the last message box answered
  QString PickerCaption;         // of the last folder picker answered
  QString PickerStart;           // the folder it showed when it came up

  QTemporaryDir ProgramDir;
  std::optional<phonemanager::TPhoneManagerProcess> Objects;
  phonemanager::TStyleBook Book;
  phonemanager::TMainFormOptions Options;
  std::unique_ptr<phonemanager::TMainForm> Form;
  std::unique_ptr<qz::TMessageBoxForm> MessageBox;
  std::unique_ptr<fakecompanion::TFakeCompanion> Phone;
  std::vector<std::string> Serials;

 private:
  QObject m_Watchers;
};

}  // namespace mainroad
