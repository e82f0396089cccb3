// libHandsetUnit's observers against umockdev devices plugged in and out: the calls from the monitor
// thread, DelHandsetUnitObserver from inside a callback and from another thread, repeated
// InitHandsetUnit. All tests share one monitor thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "HandsetUnit.h"
#include "TestFiles.h"
#include "UdevBed.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMonitorThread = "HandsetUnit";

TEST(InitHandsetUnitTest, RepeatedCallsStartOneMonitor) {
  EXPECT_EQ(InitHandsetUnit(), 0);
  EXPECT_EQ(InitHandsetUnit(), 0);
  EXPECT_EQ(InitHandsetUnit(), 0);
  EXPECT_EQ(qztest::ThreadsNamed(kMonitorThread), 1);
}

TEST(ObserverTest, HearsEachAdbDeviceArriveAndLeaveOnce) {
  TCountingObserver observer;
  ASSERT_EQ(AddHandsetUnitObserver(&observer), 0);
  ASSERT_EQ(AddHandsetUnitObserver(&observer), 0);  // a second Add does not double the calls

  TPlugged keyboard = TUdevBed::Plug("keyboard");
  TPlugged fastboot = TUdevBed::Plug("fastboot");
  TPlugged phone = TUdevBed::Plug("phone");  // its device and two interfaces announce themselves
  ASSERT_TRUE(observer.WaitFor(1, 0));
  keyboard.Unplug();
  fastboot.Unplug();
  phone.Unplug();  // the adb interface, the MTP interface and the device each announce their removal
  ASSERT_TRUE(observer.WaitFor(1, 1));

  ASSERT_NO_FATAL_FAILURE(PassSentinel(observer));
  EXPECT_EQ(observer.Arrivals(), 2);
  EXPECT_EQ(observer.Removals(), 2);
  EXPECT_EQ(DelHandsetUnitObserver(&observer), 0);
}

TEST(ObserverTest, DelFromInsideACallbackStopsTheCallsAtOnce) {
  TCountingObserver first, second, sentinel;
  // Deletes itself and the next observer from the monitor thread, in the middle of the round.
  first.Hook = [&](bool) {
    DelHandsetUnitObserver(&first);
    DelHandsetUnitObserver(&second);
  };
  ASSERT_EQ(AddHandsetUnitObserver(&first), 0);
  ASSERT_EQ(AddHandsetUnitObserver(&second), 0);
  ASSERT_EQ(AddHandsetUnitObserver(&sentinel), 0);

  // Comes back only if the Del calls did not block the monitor thread.
  ASSERT_NO_FATAL_FAILURE(PassSentinel(sentinel, "phone"));
  EXPECT_EQ(first.Arrivals(), 1);
  EXPECT_EQ(first.Removals(), 0);
  EXPECT_EQ(second.Arrivals(), 0) << "called in the same round after its Del returned";
  EXPECT_EQ(second.Removals(), 0);
  EXPECT_EQ(DelHandsetUnitObserver(&sentinel), 0);
}

TEST(ObserverTest, DelFromAnotherThreadWaitsForTheRunningCallback) {
  TCountingObserver busy, sentinel;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, delCalling = false, delReturned = false, delReturnedDuringCallback = false;

  busy.Hook = [&](bool Arrival) {
    if (!Arrival) return;
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait_for(lock, 5s, [&] { return delCalling; });
    // Del must not return while this callback runs: give a wrong one time to do so.
    delReturnedDuringCallback = changed.wait_for(lock, 300ms, [&] { return delReturned; });
  };
  ASSERT_EQ(AddHandsetUnitObserver(&busy), 0);
  ASSERT_EQ(AddHandsetUnitObserver(&sentinel), 0);

  TPlugged phone = TUdevBed::Plug("phone");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
  }
  auto del = std::async(std::launch::async, [&] {
    {
      std::lock_guard lock(mutex);
      delCalling = true;
      changed.notify_all();
    }
    DelHandsetUnitObserver(&busy);
    std::lock_guard lock(mutex);
    delReturned = true;
    changed.notify_all();
  });
  ASSERT_EQ(del.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(delReturnedDuringCallback);
  EXPECT_EQ(busy.Arrivals(), 1) << "the callback had finished when Del returned";

  ASSERT_TRUE(sentinel.WaitFor(1, 0));
  phone.Unplug();
  ASSERT_TRUE(sentinel.WaitFor(1, 1));
  ASSERT_NO_FATAL_FAILURE(PassSentinel(sentinel));
  EXPECT_EQ(busy.Removals(), 0);
  EXPECT_EQ(DelHandsetUnitObserver(&sentinel), 0);
}

TEST(NullObserverTest, IsRefused) {
  EXPECT_NE(AddHandsetUnitObserver(nullptr), 0);
  EXPECT_NE(DelHandsetUnitObserver(nullptr), 0);
}

}  // namespace
}  // namespace qz::test
