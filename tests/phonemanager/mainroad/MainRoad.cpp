/*
 * Sets up and drives the main-window fixture: SetUp starts each test without a saved config, with
 * short device-refresh delays, a temporary program folder and a listening fake companion app, and
 * Make then builds the window against that state. AddPhone puts phones on the shared fake adb
 * server, the page and row helpers read and click the window as a user would, and the dialog
 * helpers queue an answer that runs once the next modal dialog appears. TearDown unplugs the
 * phones before it frees the window and the process objects.
 */
#include "MainRoad.h"

#include "ShellFolders.h"
#include "uAppRules.h"
#include "uHandsetUnitObserver.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>


namespace mainroad {

using namespace phonemanager;

namespace {

// Short device refreshes and polls keep the tests quick; the window's own order of events stays the same.
constexpr std::chrono::milliseconds kRefreshDelay{60};

int g_NextSerial = 0;

}  // namespace

void TMainRoadTest::SetUp() {
  Adb();
  // Removed before the process objects are made, so no test reads a config that an earlier test
  // saved.
  QFile::remove(qz::TShellFolders::DataPath() + QStringLiteral("Config.xml"));
  Objects.emplace();
  HandsetUnitObserver().SetDelay(kRefreshDelay);
  HandsetUnitObserver().SetPollDelay(kRefreshDelay);
  Options.ProgramDir = ProgramDir.path();
  Phone = std::make_unique<fakecompanion::TFakeCompanion>();
  ASSERT_TRUE(Phone->Listen());
}

void TMainRoadTest::TearDown() {
  // Unplugged first: the window's last adb workers end at once.
  for (const std::string& Serial : Serials) Adb().RemoveDevice(Serial);
  // Freed in reverse order of making: the message box, made with the form as its parent, goes
  // before the form.
  MessageBox.reset();
  Form.reset();
  Phone.reset();
  Objects.reset();
}

std::string TMainRoadTest::AddPhone(const std::string& Model, bool Installed, bool Linked) {
  // The counter is never reset, so serials stay unique across the tests of one process: the first
  // call gives "MR1001", the next "MR1002".
  const std::string Serial = "MR" + std::to_string(1000 + ++g_NextSerial);
  Adb().AddDevice(Serial, Model);
  if (Installed) Adb().AddPackage(Serial, kCompanionPackage);
  // Only a linked phone has its companion port mapped to the fake companion's port; an unlinked
  // one never answers.
  if (Linked) Adb().MapDevicePort(Serial, kPhoneLinkDevicePort, Phone->Port());
  Serials.push_back(Serial);
  return Serial;
}

void TMainRoadTest::Make() {
  Form = std::make_unique<TMainForm>(Book, Options);
  MessageBox = std::make_unique<qz::TMessageBoxForm>(Form.get());
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
}

int TMainRoadTest::HomePage() const {
  // The normal home layout must show before any sub-page counts; after that, the first visible
  // sub-page in this order is the result.
  if (!Form->Layout_Home->isVisible() || !Form->LayoutHome_Normal->isVisible()) return kNoPage;
  if (Form->LayoutHome_Home->isVisible()) return kDeviceList;
  if (Form->LayoutHome_ConIng->isVisible()) return kConnecting;
  if (Form->LayoutHome_Helper->isVisible()) return kHelperPage;
  if (Form->LayoutHome_Connected->isVisible()) return kDevicePanel;
  return kNoPage;
}

bool TMainRoadTest::WaitForSession(int TimeoutMs) {
  return qztest::WaitUntil(
      [&] {
        // The refresh button is disabled from the request until the answer's last item.
        return HomePage() == kDevicePanel && Phone->CountReceived(phonemanager::paAppList) > 0 &&
               Form->BtnRefreshApp->isEnabled();
      },
      TimeoutMs);
}

TAppListBoxItem* TMainRoadTest::Row(const TAppListBox* List, const QString& Package) {
  for (TAppListBoxItem* Item : List->Rows())
    if (Item->PackageName() == Package) return Item;
  return nullptr;
}

void TMainRoadTest::ShowAppList(bool System) {
  Form->ChangeDisplayLayout(phonemanager::mpApps, 1);
  TStateButton* Button = System ? Form->NaviBtn_App_System : Form->NaviBtn_App_User;
  QTest::mouseClick(Button, Qt::LeftButton, {}, Button->rect().center());
}

void TMainRoadTest::ClickDevice(const QString& Model) {
  QListWidget* List = Form->DeviceListBox;
  const QList<QListWidgetItem*> Items = List->findItems(Model, Qt::MatchExactly);
  ASSERT_EQ(Items.size(), 1) << Model.toStdString();
  // Clicks go to the viewport, at the centre of the row's rectangle, since that is where a list
  // takes its mouse events.
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(Items.front()).center());
}

void TMainRoadTest::AnswerMessageBox(bool Ok) {
  // The answer runs later, once the box is up, so it must be queued before the click that opens
  // the box.
  OnNextModal<qz::TMessageBoxForm>([this, Ok](qz::TMessageBoxForm* Box) {
    BoxCaption = Box->findChild<QLabel*>(QStringLiteral("TxtCaption"))->text();
    BoxText = Box->findChild<QLabel*>(QStringLiteral("TxtContent"))->text();
    Box->findChild<QPushButton*>(Ok ? QStringLiteral("BtnOK") : QStringLiteral("BtnCancel"))->click();
  });
}

void TMainRoadTest::AnswerFolderPicker(const QString& Folder) {
  OnNextModal<QFileDialog>([this, Folder](QFileDialog* Picker) {
    PickerCaption = Picker->windowTitle();
    PickerStart = Picker->directory().absolutePath();
    // Caption and start folder are recorded before either branch, so a cancelled picker still
    // leaves them for the test to check.
    if (Folder.isEmpty()) {
      Picker->reject();
      return;
    }
    Picker->setDirectory(Folder);
    static_cast<QDialog*>(Picker)->accept();
  });
}

}  // namespace mainroad
