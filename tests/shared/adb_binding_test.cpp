// TAdbRelay against the fake adb server: the asynchronous form (worker thread, event after the export,
// 0 at once even on failure), GetProp trimming, SetDeviceID storing first, operations for one phone while
// another is picked, and one object however many threads ask for it first.

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "DeviceList.h"
#include "FakeAdbServer.h"
#include "TestFiles.h"
#include "TextUtils.h"
#include "uAdbRelay.h"

namespace {

namespace fs = std::filesystem;

const std::string kSerial = "HT4A1";

// Converts a path to UTF-16 through its UTF-8 text, the string form the relay's file operations
// take.
std::u16string U(const fs::path& Path) { return qz::Utf8ToUtf16(Path.string()); }

// What an event saw: the code, its thread, and whether the export's work was visible already.
struct EventRecord {
  // The -100 default is what Await returns when no event arrives within its wait, so a lost event
  // fails the code checks instead of hanging the test.
  int32_t code = -100;
  std::thread::id thread;
  bool workDone = false;
};

// First in the file, so it runs before anything else makes the object.
TEST(AdbBindingInstance, TwoThreadsAskingFirstGetOneObject) {
  // Eight threads are released together by the barrier so that their first calls to
  // AdbRelayInstance race; every pointer they see must equal the first thread's.
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<qz::TAdbRelay*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Blocks until all kThreads threads have arrived, so none can call AdbRelayInstance early
      // and create the object alone.
      start.arrive_and_wait();
      seen[i] = &qz::AdbRelayInstance();
    });
  }
  for (std::thread& t : threads) t.join();
  for (qz::TAdbRelay* p : seen) EXPECT_EQ(p, seen[0]);
}

class AdbBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device is added to the fake server before it is selected, so every case starts with
    // kSerial as the relay's device.
    m_Server.AddDevice(kSerial, "Nexus One");
    m_Relay.SetDeviceID(qz::Utf8ToUtf16(kSerial));
  }
  // The relay is one object for the whole process, so a selection left here would otherwise carry
  // into later tests.
  void TearDown() override { m_Relay.SetDeviceID(u""); }

  // An event that records into a promise; `Done` tells whether the operation's effect is there.
  qz::TAdbResultEvent Recorder(std::promise<EventRecord>& Promise, std::function<bool()> Done) {
    // The promise is captured by reference and must outlive the event. Done runs inside the event,
    // so workDone reports whether the effect was already visible when the event fired. A second
    // call would set the promise twice, so each recorder serves one operation.
    return [&Promise, Done](int32_t Code) { Promise.set_value({Code, std::this_thread::get_id(), Done()}); };
  }
  static EventRecord Await(std::promise<EventRecord>& Promise) {
    auto future = Promise.get_future();
    // After 20 seconds without an event, the default record is returned (code -100, workDone
    // false). get_future may be taken only once per promise, so each promise is awaited once.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
    return future.get();
  }

  fakeadb::FakeAdbServer m_Server;
  // Members are built in declaration order, so m_Server already exists and has a port when this
  // points ANDROID_ADB_SERVER_PORT at it.
  qztest::TScopedEnv m_AdbPort{"ANDROID_ADB_SERVER_PORT", std::to_string(m_Server.Port())};
  qztest::TempDir m_Pc;
  // A reference to the process-wide relay; the fixture does not own it.
  qz::TAdbRelay& m_Relay = qz::AdbRelayInstance();
};

TEST_F(AdbBinding, AnEventRunsAfterTheExportOnAWorker) {
  const std::string bytes = qztest::RandomBytes(200000, 5);
  qztest::WriteFile(m_Pc / "song.mp3", bytes);
  const fs::path onPhone = m_Server.Root(kSerial) / "sdcard/6183Helper/Ringtone/song.mp3";

  std::promise<EventRecord> pushed;
  EXPECT_EQ(m_Relay.Push(U(m_Pc / "song.mp3"), u"sdcard/6183Helper/Ringtone/", Recorder(pushed, [&] {
                         // True only when the phone-side file holds exactly the pushed bytes, so
                         // workDone shows that the event followed the completed push.
                         return fs::exists(onPhone) && qztest::ReadFile(onPhone) == bytes;
                       })),
            0);
  EventRecord push = Await(pushed);
  EXPECT_EQ(push.code, 0);
  // The event must run on a thread other than the caller's.
  EXPECT_NE(push.thread, std::this_thread::get_id());
  EXPECT_TRUE(push.workDone);

  std::promise<EventRecord> pulled;
  EXPECT_EQ(m_Relay.Pull(u"sdcard/6183Helper/Ringtone/song.mp3", U(m_Pc / "back.mp3"),
                       Recorder(pulled, [&] { return fs::exists(m_Pc / "back.mp3"); })),
            0);
  EventRecord pull = Await(pulled);
  EXPECT_EQ(pull.code, 0);
  EXPECT_TRUE(pull.workDone);
  EXPECT_EQ(qztest::ReadFile(m_Pc / "back.mp3"), bytes);

  // The package must exist on the fake phone so that AmStart finds it and Uninstall leaves the
  // list empty.
  m_Server.AddPackage(kSerial, "com.qz6183.zhushou");
  std::promise<EventRecord> started, removed, serverUp;
  EXPECT_EQ(m_Relay.AmStart(u"-W -n com.qz6183.zhushou/.Main", Recorder(started, [] { return true; })), 0);
  EXPECT_EQ(Await(started).code, 0);
  EXPECT_EQ(m_Relay.Uninstall(u"com.qz6183.zhushou",
                            Recorder(removed, [&] { return m_Server.Packages(kSerial).empty(); })),
            0);
  EventRecord uninstall = Await(removed);
  EXPECT_EQ(uninstall.code, 0);
  EXPECT_TRUE(uninstall.workDone);
  EXPECT_EQ(m_Relay.StartServer(Recorder(serverUp, [] { return true; })), 0);
  EXPECT_EQ(Await(serverUp).code, 0);
}

TEST_F(AdbBinding, AFailureArrivesOnlyThroughTheEvent) {
  struct Case {
    const char* name;
    std::function<int32_t(const qz::TAdbResultEvent&)> call;
  };
  const fs::path missing = m_Pc / "missing.bin";
  const Case cases[] = {
      {"Push", [&](const qz::TAdbResultEvent& E) { return m_Relay.Push(U(missing), u"sdcard/", E); }},
      {"Pull", [&](const qz::TAdbResultEvent& E) { return m_Relay.Pull(u"sdcard/none", U(m_Pc / "x"), E); }},
      {"AmStart", [&](const qz::TAdbResultEvent& E) { return m_Relay.AmStart(u"-W -n not.there/.Main", E); }},
      {"Uninstall", [&](const qz::TAdbResultEvent& E) { return m_Relay.Uninstall(u"not.there", E); }},
      {"Install", [&](const qz::TAdbResultEvent& E) { return m_Relay.Install(u"-r -f \"" + U(missing) + u"\"", E); }},
      {"PmInstall", [&](const qz::TAdbResultEvent& E) { return m_Relay.PmInstall(u"-r -f /sdcard/none.apk", E); }},
  };
  for (const Case& c : cases) {
    // The synchronous form returns the failure itself; the asynchronous one 0, and the same code later.
    int32_t direct = c.call({});
    EXPECT_NE(direct, 0) << c.name;
    std::promise<EventRecord> promise;
    // The asynchronous form must return 0 at once, even for a failing operation. The event's code
    // must then equal the synchronous code.
    EXPECT_EQ(c.call(Recorder(promise, [] { return true; })), 0) << c.name;
    EventRecord record = Await(promise);
    EXPECT_EQ(record.code, direct) << c.name;
    EXPECT_NE(record.thread, std::this_thread::get_id()) << c.name;
  }
}

TEST_F(AdbBinding, GetPropTrimsAndLeavesTheValueEmptyOnFailure) {
  // The scripted reply pads the value with a space, a tab and CRLF; GetProp must strip these to
  // "4.4.2".
  m_Server.ScriptShell(kSerial, {"getprop", "ro.padded"}, " \t 4.4.2 \r\n");
  std::u16string value = u"stale";
  EXPECT_EQ(m_Relay.GetProp(u"ro.padded", value), 0);
  EXPECT_EQ(value, u"4.4.2");
  EXPECT_EQ(m_Relay.GetProp(u"ro.build.version.sdk", value), 0);
  EXPECT_EQ(value, u"19");

  m_Relay.SetDeviceID(u"NOSUCH");
  value = u"stale";
  // With an unknown serial, GetProp fails and clears the value, which held "stale" before.
  EXPECT_NE(m_Relay.GetProp(u"ro.build.version.sdk", value), 0);
  EXPECT_TRUE(value.empty());
}

TEST_F(AdbBinding, SetDeviceIdStoresFirstAndSelects) {
  m_Server.AddDevice("SECOND", "Other");
  m_Server.SetProp("SECOND", "ro.product.model", "Second Phone");
  std::u16string value;

  m_Relay.SetDeviceID(u"SECOND");
  EXPECT_EQ(m_Relay.DeviceID, u"SECOND");
  EXPECT_EQ(m_Relay.GetProp(u"ro.product.model", value), 0);
  EXPECT_EQ(value, u"Second Phone");

  // An empty serial is stored and passed on: the library then asks for the only device, of two here.
  m_Relay.SetDeviceID(u"");
  EXPECT_EQ(m_Relay.DeviceID, u"");
  // With an empty serial and two devices attached, the call fails with 8. Once SECOND is removed,
  // only one device remains and the same call succeeds.
  EXPECT_EQ(m_Relay.GetProp(u"ro.product.model", value), 8);
  m_Server.RemoveDevice("SECOND");
  EXPECT_EQ(m_Relay.GetProp(u"ro.product.model", value), 0);
  EXPECT_EQ(value, u"Nexus One");
}

// A phone picked while operations for another still run (a row's uninstall, an export) is selected once
// they end: they and the later ones for their phone reach it, and the picked phone's wait their turn.
TEST_F(AdbBinding, OperationsForOnePhoneKeepItSelectedUntilTheyEnd) {
  const std::u16string first = qz::Utf8ToUtf16(kSerial);
  m_Server.AddDevice("SECOND", "Other");
  m_Server.SetProp("SECOND", "ro.product.model", "Second Phone");
  for (const std::string& serial : {kSerial, std::string("SECOND")}) {
    m_Server.AddPackage(serial, "com.example.a");
    m_Server.AddPackage(serial, "com.example.b");
  }
  // Holds `pm uninstall` on the first phone for up to 20 seconds, so that operation is still
  // running when SECOND is picked.
  m_Server.HoldShell(kSerial, {"pm", "uninstall"}, std::chrono::seconds(20));
  std::mutex lock;
  std::vector<std::string> ended;
  // Events run on worker threads, so the names are appended under the mutex. The order in `ended`
  // is the order in which the operations finished.
  const auto Ended = [&](std::promise<EventRecord>& Promise, const char* Name) -> qz::TAdbResultEvent {
    return [&Promise, &lock, &ended, Name](int32_t Code) {
      {
        std::lock_guard<std::mutex> guard(lock);
        ended.push_back(Name);
      }
      Promise.set_value({Code, std::this_thread::get_id(), true});
    };
  };
  const auto Uninstall = [](const char16_t* Package) {
    // A synchronous Uninstall through the singleton. OnDevice runs it for the phone it is given.
    return [Package] { return qz::AdbRelayInstance().Uninstall(Package); };
  };

  std::promise<EventRecord> held, picked;
  ASSERT_EQ(m_Relay.OnDevice(first, Uninstall(u"com.example.a"), Ended(held, "held")), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 5 ms, for up to 20 seconds, until the fake server reports the held shell. This
  // proves the first uninstall is in progress before the selection changes.
  while (m_Server.HeldShell(kSerial) < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(m_Server.HeldShell(kSerial), 1);

  m_Relay.SetDeviceID(u"SECOND");
  // DeviceID takes the new serial at once, even while an operation for the first phone is still
  // running.
  EXPECT_EQ(m_Relay.DeviceID, u"SECOND");
  EXPECT_EQ(m_Relay.OnDevice(first, [] { return qz::AdbRelayInstance().MkDir(u"sdcard/later/"); }), 0);
  // The MkDir for the first phone has already reached it when OnDevice returns, although the held
  // uninstall has not ended.
  EXPECT_TRUE(fs::is_directory(m_Server.Root(kSerial) / "sdcard/later"));
  // This uninstall is for the picked phone, so it must wait until the held one ends.
  ASSERT_EQ(m_Relay.OnDevice(u"SECOND", Uninstall(u"com.example.b"), Ended(picked, "picked")), 0);
  m_Server.ReleaseShell(kSerial);
  EXPECT_EQ(Await(held).code, 0);
  EXPECT_EQ(Await(picked).code, 0);
  // After the release, the held uninstall must end before the picked one.
  EXPECT_EQ(ended, (std::vector<std::string>{"held", "picked"}));
  // Each uninstall reached its own phone: the first phone lost com.example.a and SECOND lost
  // com.example.b.
  EXPECT_EQ(m_Server.Packages(kSerial), std::set<std::string>{"com.example.b"});
  EXPECT_EQ(m_Server.Packages("SECOND"), std::set<std::string>{"com.example.a"});
  EXPECT_FALSE(fs::exists(m_Server.Root("SECOND") / "sdcard/later"));

  // Once they have ended, every call addresses the picked phone.
  std::u16string value;
  EXPECT_EQ(m_Relay.GetProp(u"ro.product.model", value), 0);
  EXPECT_EQ(value, u"Second Phone");
}

TEST_F(AdbBinding, RecordsAndSynchronousCallsPassThrough) {
  TDeviceListBlock<TSimpleHandsetUnit> list;
  // Devices returns the number of records it filled, one for the single attached phone.
  EXPECT_EQ(m_Relay.Devices(list.First()), 1);
  EXPECT_EQ(qz::FixedText(list.Items[0].Serial), u"HT4A1");
  m_Server.AddDevice("LOCKED", "Locked", "unauthorized");
  TDeviceListBlock<TListedHandsetUnit> listed;
  // ListedDevices also lists the unauthorized device, giving two records with their states.
  EXPECT_EQ(m_Relay.ListedDevices(listed.First()), 2);
  EXPECT_EQ(qz::FixedText(listed.Items[1].Serial), u"LOCKED");
  EXPECT_EQ(listed.Items[1].State, adbDeviceUnauthorized);

  m_Server.SetDf(kSerial, 1000, 321);
  TAdbDfInfo info{};
  EXPECT_EQ(m_Relay.Df(info), 0);
  // The fake df reports 321 free units, which Df turns into bytes: 321 × 1024 = 328704.
  EXPECT_EQ(info.FreeBytes, 321 * 1024);

  EXPECT_EQ(m_Relay.MkDir(u"sdcard/6183Helper/Picture/"), 0);
  EXPECT_TRUE(fs::is_directory(m_Server.Root(kSerial) / "sdcard/6183Helper/Picture"));
  // Rm without -r on a folder makes rm fail; the relay passes that 1 through.
  EXPECT_EQ(m_Relay.Rm(u"sdcard/6183Helper/Picture"), 1);  // a folder without -r: rm complains
  EXPECT_EQ(m_Relay.Forward_(u"6183;tcp:1", u"26183"), 12);
}

}  // namespace
