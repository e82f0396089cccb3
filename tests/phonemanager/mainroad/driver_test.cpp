// The driver check against umockdev devices: every listed adb device without driver starts the driver
// wizard (a stand-in script in the program's folder that records its arguments and takes its exit code
// from a FIFO of its own) with "-Exit"; its exit code 0 refreshes the device list, any other code changes
// nothing.
#include "MainRoad.h"

#include "UdevBed.h"
#include "uHandsetUnitObserver.h"

#include <QFile>
#include <QSignalSpy>

#include <fcntl.h>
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
    Args = ProgramDir.filePath("args.txt");
  }

  void TearDown() override {
    // No stand-in may outlive the test waiting on its gate.
    while (!Waiting().isEmpty()) Release(9);
    TMainRoadTest::TearDown();
  }

  // The stand-in driver wizard. Each run appends its arguments to args.txt, one a line, makes the FIFO
  // "gate.<pid>", appends its pid to waiting.txt and waits (at most 20 s) for its exit code on the FIFO.
  void WriteDriverWizard() {
    QFile Script(ProgramDir.filePath("DriverHelm"));
    ASSERT_TRUE(Script.open(QIODevice::WriteOnly));
    Script.write("#!/bin/bash\n"
                 "dir=\"$(dirname \"$0\")\"\n"
                 "printf '%s\\n' \"$@\" >> \"$dir/args.txt\"\n"
                 "mkfifo \"$dir/gate.$$\" || exit 98\n"
                 "echo $$ >> \"$dir/waiting.txt\"\n"
                 "read -r -t 20 code <> \"$dir/gate.$$\" || exit 99\n"
                 "exit \"$code\"\n");
    Script.close();
    ASSERT_TRUE(Script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }

  QStringList Lines(const QString& Name) const {
    QFile File(ProgramDir.filePath(Name));
    if (!File.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(File.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  QStringList Runs() const { return Lines("args.txt"); }
  // The runs that wait for their exit code, in the order they started waiting.
  QStringList Waiting() const {
    QStringList Pids = Lines("waiting.txt");
    for (const QString& Pid : m_Released) Pids.removeOne(Pid);
    return Pids;
  }

  // Hands Code to the run that has waited longest.
  void Release(int Code) {
    const QStringList Pids = Waiting();
    if (Pids.isEmpty()) return;
    m_Released.append(Pids.first());
    const QByteArray Fifo = QFile::encodeName(ProgramDir.filePath("gate." + Pids.first()));
    const int Fd = ::open(Fifo.constData(), O_WRONLY | O_NONBLOCK);
    if (Fd < 0) return;  // it no longer waits
    const QByteArray Line = QByteArray::number(Code) + '\n';
    EXPECT_EQ(::write(Fd, Line.constData(), Line.size()), Line.size());
    ::close(Fd);
  }

  void WatchDriverDone() {
    QObject::connect(Form.get(), &TMainForm::DriverDone, Form.get(),
                     [this](int Code) { Done.append({Code, HandsetUnitObserver().Refreshing()}); });
  }

  bool Idle() { return !HandsetUnitObserver().Refreshing(); }

  QString Args;
  QList<TDriverDone> Done;

 private:
  QStringList m_Released;
};

TEST_F(DriverTest, EachPhoneWithoutDriverStartsTheWizardWithExit) {
  WriteDriverWizard();
  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug(MAINROAD_FIXTURES "/two-nonode.umockdev");
  Make();
  WatchDriverDone();
  QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);
  // The start-up's check, after the adb server has started.
  ASSERT_TRUE(qztest::WaitUntil([&] { return Waiting().size() == 2 && Idle(); }));
  EXPECT_EQ(Runs(), (QStringList{"-Exit", "-Exit"}));
  const qsizetype RefreshesBefore = Refreshed.count();

  Release(3);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Done.size() == 1; }));
  EXPECT_EQ(Done[0], (TDriverDone{3, false}));

  Release(0);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Done.size() == 2; }));
  EXPECT_EQ(Done[1], (TDriverDone{0, true}));
  ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() > RefreshesBefore && Idle(); }));
  EXPECT_EQ(Runs().size(), 2);
}

TEST_F(DriverTest, ADeviceChangeDuringARefreshStillChecksTheDrivers) {
  WriteDriverWizard();
  Make();
  QSignalSpy Refreshed(Form.get(), &TMainForm::DevicesRefreshed);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() == 1 && Idle(); }));
  EXPECT_TRUE(Runs().isEmpty());
  // The arrival starts a refresh; a second change at once finds it running.
  HandsetUnitObserver().SetDelay(std::chrono::milliseconds(500));
  QSignalSpy Changed(Form.get(), &TMainForm::DeviceChanged);
  QObject::connect(Form.get(), &TMainForm::DeviceChanged, Form.get(), [this, Again = true]() mutable {
    if (std::exchange(Again, false)) PostWindowMessage(Form.get(), WM_DEVICE_CHANGED);
  });

  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug("phone-nonode");
  ASSERT_TRUE(qztest::WaitUntil([&] { return Changed.count() == 2 && Waiting().size() == 2; }));
  ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() == 2 && Idle(); }));
  WatchDriverDone();
  Release(5);
  Release(5);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Done.size() == 2; }));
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
    ASSERT_TRUE(qztest::WaitUntil([&] { return Refreshed.count() >= 1 && Idle(); }));
    EXPECT_TRUE(Runs().isEmpty());
    EXPECT_TRUE(Done.isEmpty());
    Form.reset();
  }
  QFile::remove(ProgramDir.filePath("DriverHelm"));
  qz::test::TPlugged Usb = qz::test::TUdevBed::Plug("phone-nonode");
  Make();
  WatchDriverDone();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Done.size() == 1; }));
  EXPECT_EQ(Done[0].Code, 1);
  EXPECT_TRUE(Runs().isEmpty());
}

}  // namespace
