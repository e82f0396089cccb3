// The main window's device rows and driver check without the window: which texts the rows show, which
// device a row stands for and whether it connects, and how many driver wizard runs an answer of the device
// library calls for.
#include <gtest/gtest.h>

#include "DeviceList.h"
#include "uDeviceRows.h"

#include <QList>
#include <QStringList>

#include <string>
#include <vector>

using namespace phonemanager;

namespace {

TEST(DeviceRows, ShowTheDevicesFromTheLastToTheFirstAndLeadBackToThem) {
  const QString Hint = "（请在手机上允许USB调试）";
  const TDeviceInfo A{"SA", "A"}, B{"SB", "B"}, Locked{"SL", "", false}, Offline{"SO", "Old", false};
  const struct {
    const char* Name;
    QList<TDeviceInfo> Devices;  // the observer's order
    QStringList Rows;
    int AutoConnect;  // the row the one-phone connect takes
  } kCases[] = {
      {"none", {}, {}, -1},
      {"one", {A}, {"A"}, 0},
      {"two", {A, B}, {"B", "A"}, -1},
      {"three, two alike", {A, B, A}, {"A", "B", "A"}, -1},
      {"one waiting for consent", {Locked}, {"SL" + Hint}, -1},
      {"a ready one beside one waiting", {A, Locked}, {"SL" + Hint, "A"}, 1},
      {"an offline one keeps the model it had", {Offline, B}, {"B", "Old" + Hint}, 0},
      {"two ready and one waiting", {A, Locked, B}, {"B", "SL" + Hint, "A"}, -1},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    const QList<TDeviceRow> Rows = DeviceRows(Case.Devices);
    QStringList Texts;
    for (const TDeviceRow& Row : Rows) Texts.append(Row.Text);
    EXPECT_EQ(Texts, Case.Rows);
    EXPECT_EQ(AutoConnectRow(Rows), Case.AutoConnect);
    const int Count = static_cast<int>(Rows.size());
    // Every row leads to the device it shows, each row to another device; only ready ones connect.
    for (int Row = 0; Row < Count; ++Row) {
      const int Device = DeviceOfRow(Row, Count);
      ASSERT_GE(Device, 0);
      ASSERT_LT(Device, Count);
      EXPECT_EQ(Device, Count - 1 - Row);
      EXPECT_TRUE(Rows.at(Row).Text.startsWith(Case.Devices.at(Device).Model.isEmpty() ? Case.Devices.at(Device).Serial
                                                                                      : Case.Devices.at(Device).Model));
      EXPECT_EQ(Rows.at(Row).Connectable, Case.Devices.at(Device).Ready);
    }
    // No row selected, or a row past the end: no device.
    EXPECT_EQ(DeviceOfRow(-1, Count), -1);
    EXPECT_EQ(DeviceOfRow(Count, Count), -1);
  }
}

TEST(DriverCheck, RunsTheWizardOnceForEveryReadableDeviceWithoutDriver) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Missing;  // DriverMissing of the records the library fills
    int Answered;
    int Runs;
  } kCases[] = {
      {"no device", {}, 0, 0},
      {"a failed answer", {1, 1}, -1, 0},
      {"one with its driver", {0}, 1, 0},
      {"two without", {1, 1}, 2, 2},
      {"without, with, without", {1, 0, 255}, 3, 2},
      {"more records filled than answered", {1, 1, 1}, 2, 2},
      {"more answered than the block holds", {1, 1, 1, 1, 1, 1, 1, 1}, 9, 8},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    TDeviceListBlock<TADBDeviceInfo> Block;
    for (size_t i = 0; i < Case.Missing.size(); ++i) Block.Items[i].DriverMissing = Case.Missing[i];
    EXPECT_EQ(DriverWizardRuns(Block.First(), Case.Answered), Case.Runs);
  }
}

}  // namespace
