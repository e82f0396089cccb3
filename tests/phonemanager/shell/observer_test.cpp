// The device observer's refresh rules, read through libAdbRelay from the fake adb server, the polls while
// a phone waits for the user's consent, and its notifications from the device library's thread.
#include "FakeAdbServer.h"
#include "QtTestSupport.h"
#include "TestFiles.h"
#include "TextUtils.h"
#include "uHandsetUnitObserver.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace phonemanager;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kShortDelay{100};

class ObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Observer = std::make_unique<THandsetUnitObserver>(kShortDelay);
    Observer->SetOnRefreshComplete([this](QObject* Sender) {
      EXPECT_EQ(Sender, Observer.get());
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      EXPECT_FALSE(Observer->Refreshing());
      Completed.push_back(Observer->Count());
    });
  }

  int DeviceListRequests() const {
    const auto Requests = Adb.HostRequests();
    return static_cast<int>(std::count_if(Requests.begin(), Requests.end(),
                                          [](const std::string& R) { return R.rfind("host:devices", 0) == 0; }));
  }

  fakeadb::FakeAdbServer Adb;
  qztest::TScopedEnv m_AdbPort{"ANDROID_ADB_SERVER_PORT", std::to_string(Adb.Port())};
  std::unique_ptr<THandsetUnitObserver> Observer;
  std::vector<int> Completed;  // Count at each OnRefreshComplete
};

}  // namespace

TEST_F(ObserverTest, TwoPhonesArriveInTheOrderAdbReportsThem) {
  Adb.AddDevice("SERIAL-B", "PhoneB");
  Adb.AddDevice("SERIAL-A", "PhoneA");
  Observer->Refresh();
  EXPECT_TRUE(Observer->Refreshing());
  EXPECT_EQ(Observer->Count(), 0);
  ASSERT_TRUE(qztest::WaitUntil([&] { return !Completed.empty(); }));
  EXPECT_EQ(Completed, std::vector<int>{2});

  TDeviceInfo First, Second;
  Observer->GetDevice(0, First);
  Observer->GetDevice(1, Second);
  EXPECT_EQ(First.Serial, "SERIAL-B");
  EXPECT_EQ(First.Model, "PhoneB");
  EXPECT_EQ(Second.Serial, "SERIAL-A");
  EXPECT_EQ(Second.Model, "PhoneA");

  // The list is emptied as soon as the next refresh starts.
  Observer->Refresh();
  EXPECT_EQ(Observer->Count(), 0);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Completed.size() == 2; }));
  EXPECT_EQ(Observer->Count(), 2);
}

TEST_F(ObserverTest, NoPhoneStillCompletesWithAnEmptyList) {
  Observer->Refresh();
  ASSERT_TRUE(qztest::WaitUntil([&] { return !Completed.empty(); }));
  EXPECT_EQ(Completed, std::vector<int>{0});
}

TEST_F(ObserverTest, ChangesWithinTheDelayCauseOneRefresh) {
  Adb.AddDevice("SERIAL-A", "PhoneA");
  Observer->Refresh();
  Observer->Refresh();
  Observer->Refresh();
  ASSERT_TRUE(qztest::WaitUntil([&] { return !Completed.empty(); }));
  // No second refresh runs or waits to report, not even after what is already queued.
  qztest::RunQueuedEvents();
  EXPECT_FALSE(Observer->Refreshing());
  EXPECT_EQ(Completed, std::vector<int>{1});
  EXPECT_EQ(DeviceListRequests(), 1);
}

TEST_F(ObserverTest, GetDeviceOutsideTheListLeavesInfoAlone) {
  Adb.AddDevice("SERIAL-A", "PhoneA");
  Observer->Refresh();
  ASSERT_TRUE(qztest::WaitUntil([&] { return !Completed.empty(); }));
  for (int Index : {-1, Observer->Count(), 100}) {
    TDeviceInfo Info{"keep", "me"};
    Observer->GetDevice(Index, Info);
    EXPECT_EQ(Info.Serial, "keep") << Index;
    EXPECT_EQ(Info.Model, "me") << Index;
  }
}

TEST_F(ObserverTest, StopDuringTheDelayEndsTheRefreshWithoutAList) {
  auto Slow = std::make_unique<THandsetUnitObserver>(std::chrono::milliseconds(60000));
  bool Fired = false;
  Slow->SetOnRefreshComplete([&](QObject*) { Fired = true; });
  Slow->Refresh();
  Slow->Stop();  // wakes the worker out of its 60-second wait and joins it
  EXPECT_FALSE(Slow->Refreshing());
  Slow->Refresh();  // a stopped observer starts nothing
  EXPECT_FALSE(Slow->Refreshing());
  QCoreApplication::processEvents();
  EXPECT_FALSE(Fired);
  EXPECT_EQ(DeviceListRequests(), 0);
}

// The worker has read the devices and waits for the main thread; the observer is released first. Its
// list must not arrive anywhere (under AddressSanitizer a late hand-over would be a use after free).
TEST_F(ObserverTest, NoListReachesAReleasedObserver) {
  bool Fired = false;
  auto Doomed = std::make_unique<THandsetUnitObserver>(std::chrono::milliseconds(0));
  Doomed->SetOnRefreshComplete([&](QObject*) { Fired = true; });
  Doomed->Refresh();
  // Without running the event loop, so the hand-over stays queued.
  ASSERT_TRUE(qztest::PollUntil([&] { return !Doomed->Refreshing(); }, 10s));
  Doomed.reset();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Fired);
}

TEST_F(ObserverTest, AnswersAreReadAsAtMostEightRecords) {
  const struct {
    int32_t Answer;
    int Expected;
  } kCases[] = {{12, 8}, {8, 8}, {3, 3}, {0, 0}, {-1, 0}};
  for (const auto& Case : kCases) {
    THandsetUnitObserver Stubbed(std::chrono::milliseconds(0), [&](TListedHandsetUnit* Units) {
      for (int i = 0; i < 8; ++i) qz::CopyToFixed(Units[i].Serial, u"S" + std::u16string(1, u'0' + i));
      return Case.Answer;
    });
    int Count = -1;
    Stubbed.SetOnRefreshComplete([&](QObject*) { Count = Stubbed.Count(); });
    Stubbed.Refresh();
    ASSERT_TRUE(qztest::WaitUntil([&] { return Count >= 0; })) << Case.Answer;
    EXPECT_EQ(Count, Case.Expected) << Case.Answer;
    if (Case.Expected > 0) {
      TDeviceInfo Last;
      Stubbed.GetDevice(Case.Expected - 1, Last);
      EXPECT_EQ(Last.Serial, QString("S%1").arg(Case.Expected - 1));
    }
  }
}

// A phone that waits for the user's consent is listed, not ready, and the list is read again (without
// being emptied and without Refreshing) until the phone is ready or gone.
TEST_F(ObserverTest, APhoneThatIsNotReadyIsPolledUntilItIsReadyOrGone) {
  const struct {
    const char* Name;
    const char* State;
    std::function<void(fakeadb::FakeAdbServer&, const std::string&)> End;
    bool Stays;  // the phone is in the last list, ready
  } kCases[] = {
      {"allowed", "unauthorized", [](auto& Adb, const auto& S) { Adb.SetState(S, "device"); }, true},
      {"unplugged", "unauthorized", [](auto& Adb, const auto& S) { Adb.RemoveDevice(S); }, false},
      {"offline, then up", "offline", [](auto& Adb, const auto& S) { Adb.SetState(S, "device"); }, true},
  };
  Adb.AddDevice("READY", "PhoneR");
  Observer->SetPollDelay(std::chrono::milliseconds(20));
  int Index = 0;
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    const std::string Waits = "WAITS-" + std::to_string(Index++);
    Adb.AddDevice(Waits, "PhoneW", Case.State);
    Completed.clear();
    Observer->Refresh();
    ASSERT_TRUE(qztest::WaitUntil([&] { return !Completed.empty(); }));
    ASSERT_EQ(Observer->Count(), 2);
    TDeviceInfo Waiting;
    Observer->GetDevice(1, Waiting);
    EXPECT_EQ(Waiting.Serial, QString::fromStdString(Waits));
    EXPECT_EQ(Waiting.Model, "");  // the server names no model before the phone is ready
    EXPECT_FALSE(Waiting.Ready);
    EXPECT_TRUE(Observer->Polling());

    // Polls hand over the whole list again, never an emptied one.
    ASSERT_TRUE(qztest::WaitUntil([&] { return Completed.size() >= 3; }));
    EXPECT_EQ(std::count(Completed.begin(), Completed.end(), 2), static_cast<long>(Completed.size()));
    EXPECT_FALSE(Observer->Refreshing());

    Case.End(Adb, Waits);
    ASSERT_TRUE(qztest::WaitUntil([&] { return !Observer->Polling(); }));
    QStringList Serials;
    for (int i = 0; i < Observer->Count(); ++i) {
      TDeviceInfo Info;
      Observer->GetDevice(i, Info);
      EXPECT_TRUE(Info.Ready) << Info.Serial.toStdString();
      EXPECT_EQ(Info.Model, i == 0 ? "PhoneR" : "PhoneW");
      Serials.append(Info.Serial);
    }
    EXPECT_EQ(Serials, Case.Stays ? QStringList({"READY", QString::fromStdString(Waits)}) : QStringList({"READY"}));
    if (Case.Stays) Adb.RemoveDevice(Waits);
  }
}

// A refresh begun while a poll reads, or while it still waits, drops the poll's list: the refresh's list is
// the one that arrives, and polls go on from it.
TEST_F(ObserverTest, ARefreshTakesOverFromAPoll) {
  std::atomic<int> Reads{0};
  std::promise<void> Gate;  // holds the second read until it opens
  std::shared_future<void> Opened = Gate.get_future().share();
  THandsetUnitObserver Stubbed(std::chrono::milliseconds(0), [&](TListedHandsetUnit* Units) {
    const int Read = ++Reads;
    if (Read == 2) Opened.wait_for(std::chrono::seconds(10));
    qz::CopyToFixed(Units[0].Serial, u"READ" + std::u16string(1, char16_t(u'0' + Read)));
    Units[0].State = Read < 4 ? adbDeviceUnauthorized : adbDeviceReady;
    return 1;
  });
  Stubbed.SetPollDelay(std::chrono::milliseconds(0));
  QStringList Arrived;
  Stubbed.SetOnRefreshComplete([&](QObject*) {
    TDeviceInfo Info;
    Stubbed.GetDevice(0, Info);
    Arrived.append(Info.Serial);
  });
  Stubbed.Refresh();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Arrived.size() == 1 && Reads.load() == 2; }));
  EXPECT_TRUE(Stubbed.Polling());
  Stubbed.Refresh();
  Gate.set_value();
  EXPECT_FALSE(Stubbed.Polling());
  EXPECT_TRUE(Stubbed.Refreshing());
  EXPECT_EQ(Stubbed.Count(), 0);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Arrived.size() == 3; }));
  EXPECT_EQ(Arrived, (QStringList{"READ1", "READ3", "READ4"}));
  EXPECT_FALSE(Stubbed.Polling());

  // A poll that still waits is woken and reads nothing.
  Stubbed.SetPollDelay(std::chrono::milliseconds(60000));
  Reads = 0;
  Arrived.clear();
  Stubbed.Refresh();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Stubbed.Polling(); }));
  Stubbed.Refresh();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Arrived.size() == 2; }));
  EXPECT_EQ(Arrived, (QStringList{"READ1", "READ2"}));
  EXPECT_EQ(Reads.load(), 2);
  EXPECT_TRUE(Stubbed.Polling());
  Stubbed.Stop();  // ends the waiting poll at once
  EXPECT_FALSE(Stubbed.Polling());
}

TEST_F(ObserverTest, NotificationsFireOnTheCallersThread) {
  std::thread::id ArrivalThread, RemovalThread;
  Observer->SetOnArrival([&](QObject*) { ArrivalThread = std::this_thread::get_id(); });
  Observer->SetOnRemoveComplete([&](QObject*) { RemovalThread = std::this_thread::get_id(); });
  IHandsetUnitObserver* AsSeenByTheLibrary = Observer.get();
  std::thread::id Library;
  std::thread Caller([&] {
    Library = std::this_thread::get_id();
    AsSeenByTheLibrary->DeviceArrival(0, 0);
    AsSeenByTheLibrary->DeviceRemoveComplete(0, 0);
  });
  Caller.join();
  EXPECT_EQ(ArrivalThread, Library);
  EXPECT_EQ(RemovalThread, Library);

  // Unset events are skipped.
  Observer->SetOnArrival({});
  AsSeenByTheLibrary->DeviceArrival(0, 0);
  void* Object = this;
  EXPECT_NE(AsSeenByTheLibrary->QueryInterface(nullptr, &Object), 0);
  EXPECT_EQ(Object, nullptr);
}
