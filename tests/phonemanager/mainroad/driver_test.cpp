// The driver check against umockdev devices: every listed adb device without driver starts the driver
// wizard (a stand-in script in the program's folder that records its arguments and takes its exit code
// from a FIFO) with "-Exit"; its exit code 0 refreshes the device list, any other code changes nothing.
#include "MainRoad.h"

#include "UdevBed.h"
#include "uHandsetUnitObserver.h"

#include <QFile>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace phonemanager;
using namespace mainroad;

namespace {

struct TDriverDone {
  int Code;
  bool Refreshing;  // a device refresh runs right after the window handled the message
  bool operator==(const TDriverDone&) const = default;
};

class DriverTest : public TMainRoadTest {
 protected:
  void SetUp() override {
    TMainRoadTest::SetUp();
    Gate = ProgramDir.filePath("gate");
    Args = ProgramDir.filePath("args.txt");
  }

  void TearDown() override {
    Release("9\n9\n9\n");  // no stand-in may outlive the test waiting on its gate
    TMainRoadTest::TearDown();
  }

  // The stand-in driver wizard. Each run appends its arguments to args.txt, one a line, and then waits
  // (at most 20 s) for a line with its exit code on the FIFO "gate".
  void WriteDriverWizard() {
    ASSERT_EQ(mkfifo(QFile::encodeName(Gate).constData(), 0600), 0);
    QFile Script(ProgramDir.filePath("DriverHelm"));
    ASSERT_TRUE(Script.open(QIODevice::WriteOnly));
    Script.write("#!/bin/bash\n"
                 "dir=\"$(dirname \"$0\")\"\n"
                 "printf '%s\\n' \"$@\" >> \"$dir/args.txt\"\n"
                 "read -r -t 20 code <> \"$dir/gate\" || exit 99\n"
                 "exit \"$code\"\n");
    Script.close();
    ASSERT_TRUE(Script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }

  QStringList Runs() const {
    QFile File(Args);
    if (!File.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(File.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Hands exit codes to the waiting runs.
  void Release(const QByteArray& Lines) {
    const int Fd = ::open(QFile::encodeName(Gate).constData(), O_WRONLY | O_NONBLOCK);
    if (Fd < 0) return;  // no gate, or no run waits on it
    EXPECT_EQ(::write(Fd, Lines.constData(), Lines.size()), Lines.size());
    ::close(Fd);
  }

  void WatchDriverDone() {
    QObject::connect(Form.get(), &TMainForm::DriverDone, Form.get(),
                     [this](int Code) { Done.append({Code, HandsetUnitObserver().Refreshing()}); });
  }

  bool Idle() { return !HandsetUnitObserver().Refreshing(); }

  QString Gate, Args;
  QList<TDriverDone> Done;
};

TEST_F(DriverTest, EachPhoneWithoutDriverStartsTheWizardWithExit) {
  WriteDriverWizard();
  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug(MAINROAD_FIXTURES "/two-nonode.umockdev");
  Make();
  WatchDriverDone();
  QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);
  // The start-up's check, after the adb server has started.
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Runs().size() == 2 && Idle(); }));
  EXPECT_EQ(Runs(), (QStringList{"-Exit", "-Exit"}));
  const qsizetype RefreshesBefore = Refreshed.count();

  Release("3\n");
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Done.size() == 1; }));
  EXPECT_EQ(Done[0], (TDriverDone{3, false}));

  Release("0\n");
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Done.size() == 2; }));
  EXPECT_EQ(Done[1], (TDriverDone{0, true}));
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Refreshed.count() > RefreshesBefore && Idle(); }));
  EXPECT_EQ(Runs().size(), 2);
}

TEST_F(DriverTest, ADeviceChangeDuringARefreshStillChecksTheDrivers) {
  WriteDriverWizard();
  Make();
  QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Refreshed.count() == 1 && Idle(); }));
  EXPECT_TRUE(Runs().isEmpty());
  // The arrival starts a refresh; a second change at once finds it running.
  HandsetUnitObserver().SetDelay(std::chrono::milliseconds(500));
  QSignalSpy Changed(Form.get(), &TMainForm::DeviceChanged);
  QObject::connect(Form.get(), &TMainForm::DeviceChanged, Form.get(), [this, Again = true]() mutable {
    if (std::exchange(Again, false)) PostWindowMessage(Form.get(), WM_DEVICE_CHANGED);
  });

  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug("phone-nonode");
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Changed.count() == 2 && Runs().size() == 2; }));
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Refreshed.count() == 2 && Idle(); }));
  WatchDriverDone();
  Release("5\n5\n");
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Done.size() == 2; }));
  EXPECT_EQ(Done, (QList<TDriverDone>{{5, false}, {5, false}}));
  EXPECT_EQ(Refreshed.count(), 2);
}

// A phone with its driver starts no run; without the driver wizard a driverless phone only yields
// WM_DRIVER_DONE with 1.
TEST_F(DriverTest, NoRunWithoutNeedOrWithoutTheWizard) {
  {
    WriteDriverWizard();
    qz::test::TPlugged Usb = qz::test::TUdevBed::Plug("phone");
    Make();
    WatchDriverDone();
    QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);
    PostWindowMessage(Form.get(), WM_DEVICE_CHANGED);
    ASSERT_TRUE(pmtest::WaitUntil([&] { return Refreshed.count() >= 1 && Idle(); }));
    EXPECT_TRUE(Runs().isEmpty());
    EXPECT_TRUE(Done.isEmpty());
    Form.reset();
  }
  QFile::remove(ProgramDir.filePath("DriverHelm"));
  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug("phone-nonode");
  Make();
  WatchDriverDone();
  ASSERT_TRUE(pmtest::WaitUntil([&] { return Done.size() == 1; }));
  EXPECT_EQ(Done[0].Code, 1);
  EXPECT_TRUE(Runs().isEmpty());
}

}  // namespace
