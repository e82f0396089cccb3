// libHandsetUnit's lists against umockdev devices: the records of adb devices only, the cap at 8 and
// DriverMissing. No test here starts the monitor thread, so the uevents of plugging go nowhere.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "DeviceList.h"
#include "HandsetUnit.h"
#include "TextUtils.h"
#include "UdevBed.h"

namespace qz::test {
namespace {

template <typename T>
bool IsZero(const T& Record) {
  static const T zero{};
  return std::memcmp(&Record, &zero, sizeof(T)) == 0;
}

// A text field of a packed record, read byte-wise: odd TADBDeviceInfo records start at odd addresses.
template <typename TRecord, size_t Units>
std::string TextAt(const TRecord& Record, size_t Offset) {
  char16_t units[Units + 1] = {};
  std::memcpy(units, reinterpret_cast<const unsigned char*>(&Record) + Offset, Units * sizeof(char16_t));
  return Utf16ToUtf8(FixedText(units));
}
std::string DeviceIdOf(const TADBDeviceInfo& R) { return TextAt<TADBDeviceInfo, 260>(R, offsetof(TADBDeviceInfo, DeviceId)); }
std::string SerialOf(const THandsetUnitInfo& R) { return TextAt<THandsetUnitInfo, 32>(R, offsetof(THandsetUnitInfo, Serial)); }
std::string DriveOf(const THandsetUnitInfo& R) { return TextAt<THandsetUnitInfo, 26>(R, offsetof(THandsetUnitInfo, Drive)); }

// A caller's block with two more records behind it, to see that nothing is written past the 8th.
template <typename T>
struct TOversizedBlock {
  TDeviceListBlock<T> Block;
  T Behind[2]{};
};
// The records are packed (alignment 1): nothing lies between the 8th record and the ones behind it.
static_assert(sizeof(TOversizedBlock<TADBDeviceInfo>) == sizeof(TDeviceListBlock<TADBDeviceInfo>) + 2 * 589);
static_assert(sizeof(TOversizedBlock<THandsetUnitInfo>) == sizeof(TDeviceListBlock<THandsetUnitInfo>) + 2 * 120);

struct ListCase {
  const char* Fixture;
  int32_t Count;
  uint16_t VendorId;
  uint16_t ProductId;
  const char16_t* DeviceId;
  const char16_t* Serial;
  uint8_t DriverMissing;
};

void PrintTo(const ListCase& C, std::ostream* Out) { *Out << C.Fixture; }

class ListsTest : public testing::TestWithParam<ListCase> {};

TEST_P(ListsTest, FillsTheRecordsOfAdbDevicesOnly) {
  const ListCase& c = GetParam();
  TPlugged plugged = TUdevBed::Plug(c.Fixture);

  TDeviceListBlock<TADBDeviceInfo> devices;
  ASSERT_EQ(GetADBDevices(devices.First()), c.Count);
  TDeviceListBlock<THandsetUnitInfo> units;
  ASSERT_EQ(GetHandsetUnits(units.First()), c.Count);
  if (c.Count == 1) {
    const TADBDeviceInfo& device = devices.Items[0];
    EXPECT_EQ(device.VendorId, c.VendorId);
    EXPECT_EQ(device.ProductId, c.ProductId);
    EXPECT_EQ(DeviceIdOf(device), Utf16ToUtf8(c.DeviceId));
    EXPECT_EQ(device.DriverMissing, c.DriverMissing);

    const THandsetUnitInfo& unit = units.Items[0];
    EXPECT_EQ(SerialOf(unit), Utf16ToUtf8(c.Serial));
    EXPECT_EQ(DriveOf(unit), "");
  }
  for (int i = c.Count; i < kDeviceListCapacity; ++i) {
    EXPECT_TRUE(IsZero(devices.Items[i])) << "record " << i;
    EXPECT_TRUE(IsZero(units.Items[i])) << "record " << i;
  }
  EXPECT_EQ(devices.Count, kDeviceListCapacity);
  EXPECT_EQ(units.RefCount, 1);
}

// phone: an MTP and an adb interface, listed once. keyboard: no vendor interface. fastboot: class and
// subclass of adb but protocol 03. phone-noserial: no USB serial, named by its port like adb does.
// phone-nonode: its node /dev/bus/usb/001/200 cannot exist (device numbers end at 127).
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ListsTest,
    testing::Values(
        ListCase{"phone", 1, 0x18D1, 0x4EE7, u"USB\\VID_18D1&PID_4EE7\\HT4CTJT00123", u"HT4CTJT00123", 0},
        ListCase{"keyboard", 0, 0, 0, u"", u"", 0},
        ListCase{"fastboot", 0, 0, 0, u"", u"", 0},
        ListCase{"phone-noserial", 1, 0x04E8, 0x6860, u"USB\\VID_04E8&PID_6860\\usb:1-4", u"usb:1-4", 0},
        ListCase{"phone-nonode", 1, 0x2717, 0xFF48, u"USB\\VID_2717&PID_FF48\\NONODE01", u"NONODE01", 1}),
    [](const testing::TestParamInfo<ListCase>& info) {
      std::string name = info.param.Fixture;
      std::erase(name, '-');
      return name;
    });

TEST(ListCapTest, FillsAtMostEightRecords) {
  TPlugged nine = TUdevBed::Plug("nine-phones");

  TOversizedBlock<TADBDeviceInfo> devices;
  EXPECT_EQ(GetADBDevices(devices.Block.Items), 8);
  TOversizedBlock<THandsetUnitInfo> units;
  EXPECT_EQ(GetHandsetUnits(units.Block.Items), 8);

  for (int i = 0; i < 8; ++i) {
    std::string serial = "NINE0" + std::to_string(i + 1);  // sysfs order: ports 2-1 to 2-8
    const THandsetUnitInfo& unit = units.Block.Items[i];
    const TADBDeviceInfo& device = devices.Block.Items[i];
    EXPECT_EQ(SerialOf(unit), serial);
    EXPECT_EQ(DeviceIdOf(device), "USB\\VID_18D1&PID_4EE7\\" + serial);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(IsZero(devices.Behind[i])) << "record " << 8 + i;
    EXPECT_TRUE(IsZero(units.Behind[i])) << "record " << 8 + i;
  }
}

// DriverMissing of the phone for each mode of its node, seen by a user who is not root: as root,
// access() grants everything, so a root run asks from a thread that has dropped to "nobody" (the node
// then belongs to root, so the "other" bits decide; run as a user, the node is the user's own).
struct NodeCase {
  mode_t Mode;
  uint8_t DriverMissing;
};

void PrintTo(const NodeCase& C, std::ostream* Out) { *Out << "mode " << std::oct << C.Mode; }

class DriverMissingTest : public testing::TestWithParam<NodeCase> {};

int DriverMissingNow() {
  TDeviceListBlock<TADBDeviceInfo> devices;
  if (GetADBDevices(devices.First()) != 1) return 100;
  return devices.Items[0].DriverMissing != 0 ? 1 : 0;
}

// Linux keeps credentials per thread; glibc's setresuid() only spreads a change to every thread. Raw
// system calls drop them for one short-lived thread, which avoids fork() in a process that has threads.
int DriverMissingAsNobody() {
  int result = 102;
  std::thread([&] {
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
        syscall(SYS_setresuid, 65534, 65534, 65534) != 0) {
      result = 101;
      return;
    }
    result = DriverMissingNow();
  }).join();
  return result;
}

TEST_P(DriverMissingTest, FollowsReadAndWriteAccessToTheNode) {
  TPlugged phone = TUdevBed::Plug("phone");
  ASSERT_EQ(chmod(phone.NodeFile().c_str(), GetParam().Mode), 0);
  if (geteuid() == 0) {
    // The thread must reach the testbed, which umockdev makes private to its owner.
    ASSERT_EQ(chmod(TUdevBed::Root().c_str(), 0755), 0);
    EXPECT_EQ(DriverMissingAsNobody(), GetParam().DriverMissing);
  } else {
    EXPECT_EQ(DriverMissingNow(), GetParam().DriverMissing);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DriverMissingTest,
                         testing::Values(NodeCase{0666, 0}, NodeCase{0444, 1}, NodeCase{0222, 1}),
                         [](const testing::TestParamInfo<NodeCase>& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "mode%03o", static_cast<unsigned>(info.param.Mode));
                           return std::string(name);
                         });

TEST(NullListTest, GetsNoRecords) {
  EXPECT_EQ(GetADBDevices(nullptr), 0);
  EXPECT_EQ(GetHandsetUnits(nullptr), 0);
}

}  // namespace
}  // namespace qz::test
