// The fake adb server's host protocol and sync service, byte for byte, through a plain socket client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "AdbWire.h"
#include "FakeAdbServer.h"
#include "TestFiles.h"

namespace fakeadb {
namespace {

namespace fs = std::filesystem;
using namespace wire;

// Gives four lowercase hex digits, the length prefix of the host protocol; 31, for example, gives
// "001f".
std::string Hex4(std::size_t N) {
    char text[8];
    std::snprintf(text, sizeof text, "%04zx", N);
    return text;
}
// Okay("abc") gives "OKAY0003abc"; Fail builds the same frame with FAIL.
std::string Okay(const std::string& Text) { return "OKAY" + Hex4(Text.size()) + Text; }
std::string Fail(const std::string& Text) { return "FAIL" + Hex4(Text.size()) + Text; }

// The text the server sends when asked for a transport to an unauthorized device; the unauthorized
// case below checks it in full.
const std::string kUnauthorized =
    "device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
    "Try 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog on your device.";

// One host request, sent on a new connection, and the exact bytes the server must send back.
struct HostCase {
    const char* name;
    std::string request;
    std::string answer;
};

// gtest prints parameters through PrintTo, so a failing case shows its name instead of the raw
// struct bytes.
void PrintTo(const HostCase& C, std::ostream* Os) { *Os << C.name; }

class HostAnswers : public testing::TestWithParam<HostCase> {};

// A device in state "device" with a model that needs the real server's sanitising, and an offline one whose
// serial holds ':' as network devices' serials do.
TEST_P(HostAnswers, MatchTheRealServer) {
    FakeAdbServer server;
    // A1 gets transport id 1 and the offline device gets id 2, in the order they are added; in
    // devices-l the blanks and each of the three UTF-8 bytes of the last character become '_', so
    // the model shows as Galaxy_S4____.
    server.AddDevice("A1", "Galaxy S4 中");
    server.AddDevice("10.0.0.2:5555", "Tab", "offline");
    EXPECT_EQ(Query(server.Port(), GetParam().request), GetParam().answer);
}

// In devices-l the serial is left-justified in 22 columns and followed by a blank, so "A1" gets 21
// blanks, and the offline device has no model field; host:kill answers a bare OKAY without a
// length, and host:features and a forward with no chosen device fail because two devices are
// present.
INSTANTIATE_TEST_SUITE_P(
    FakeAdbHost, HostAnswers,
    testing::Values(
        HostCase{"version", "host:version", "OKAY00040029"},
        HostCase{"host_features", "host:host-features", "OKAY0000"},
        HostCase{"devices", "host:devices", Okay("A1\tdevice\n10.0.0.2:5555\toffline\n")},
        HostCase{"devices_long", "host:devices-l",
                 Okay("A1                     device model:Galaxy_S4____ transport_id:1\n"
                      "10.0.0.2:5555          offline transport_id:2\n")},
        HostCase{"features_by_serial", "host-serial:A1:features", "OKAY0000"},
        HostCase{"features_of_offline", "host-serial:10.0.0.2:5555:features", Fail("device offline")},
        HostCase{"state_of_offline", "host-serial:10.0.0.2:5555:get-state", Okay("offline")},
        HostCase{"features_ambiguous", "host:features", Fail("more than one device/emulator")},
        HostCase{"features_by_id", "host-transport-id:1:features", "OKAY0000"},
        HostCase{"unknown_serial", "host-serial:ZZ:features", Fail("device 'ZZ' not found")},
        HostCase{"unknown_service", "host:frobnicate", Fail("unknown host service")},
        HostCase{"kill_is_answered", "host:kill", "OKAY"},
        HostCase{"forward_without_device_choice", "host:forward:tcp:0;tcp:1",
                 Fail("more than one device/emulator")},
        HostCase{"bad_forward", "host-serial:A1:forward:tcp:1", Fail("bad forward: tcp:1")},
        HostCase{"killforward_unknown", "host-serial:A1:killforward:tcp:1", Fail("listener 'tcp:1' not found")}),
    [](const auto& info) { return std::string(info.param.name); });

// One request that should bind the connection to a device, with the status expected; only
// host:tport: sends a transport id after OKAY, so the other forms carry 0 in transportId.
struct TransportCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> devices;  // serial, state
    std::string request;
    std::string status;  // "OKAY" or "FAIL:message"
    uint64_t transportId;  // read after OKAY of host:tport:
};

void PrintTo(const TransportCase& C, std::ostream* Os) { *Os << C.name; }

class TransportSelection : public testing::TestWithParam<TransportCase> {};

TEST_P(TransportSelection, PicksTheDeviceOrSaysWhyNot) {
    const TransportCase& c = GetParam();
    FakeAdbServer server;
    // The devices are added in order, so the nth one gets transport id n; in by_serial, B comes
    // back as 2.
    for (const auto& [serial, state] : c.devices) server.AddDevice(serial, "M", state);
    Connection conn(server.Port());
    conn.Request(c.request);
    // Status gives "OKAY", or "FAIL:" followed by the server's message.
    ASSERT_EQ(conn.Status(), c.status);
    if (c.status != "OKAY") {
        EXPECT_EQ(conn.ReadToEnd(), "") << "the server closes after a FAIL";
        return;
    }
    // The id is 8 bytes, little-endian: the low 32 bits first, then the high 32, joined here into
    // one 64-bit number.
    if (c.request.starts_with("host:tport:")) {
        std::string id = conn.Read(8);
        EXPECT_EQ(GetLe32(id) | uint64_t(GetLe32(id, 4)) << 32, c.transportId);
    }
    // The connection now belongs to the chosen device.
    conn.Request("shell:getprop ro.serialno_is_unset getprop-default");
    EXPECT_EQ(conn.Status(), "OKAY");
    EXPECT_EQ(conn.ReadToEnd(), "getprop-default\n");
}

// An offline device still counts when "any" is asked for, so one online and one offline device are
// ambiguous; in serial_with_colon everything after "serial:" is the serial, colons included; the
// old forms and by_id send no id.
INSTANTIATE_TEST_SUITE_P(
    FakeAdbHost, TransportSelection,
    testing::Values(
        TransportCase{"none", {}, "host:tport:any", "FAIL:no devices/emulators found", 0},
        TransportCase{"none_old_form", {}, "host:transport-any", "FAIL:no devices/emulators found", 0},
        TransportCase{"two", {{"A", "device"}, {"B", "device"}}, "host:tport:any",
                      "FAIL:more than one device/emulator", 0},
        TransportCase{"offline_counts_as_one", {{"A", "device"}, {"B", "offline"}}, "host:transport-any",
                      "FAIL:more than one device/emulator", 0},
        TransportCase{"by_serial", {{"A", "device"}, {"B", "device"}}, "host:tport:serial:B", "OKAY", 2},
        TransportCase{"serial_with_colon", {{"1.2.3.4:5555", "device"}}, "host:tport:serial:1.2.3.4:5555", "OKAY",
                      1},
        TransportCase{"only_one", {{"A", "device"}}, "host:tport:any", "OKAY", 1},
        TransportCase{"old_form_by_serial", {{"A", "device"}, {"B", "device"}}, "host:transport:A", "OKAY", 0},
        TransportCase{"by_id", {{"A", "device"}, {"B", "device"}}, "host:transport-id:2", "OKAY", 0},
        TransportCase{"unknown_serial", {{"A", "device"}}, "host:tport:serial:X", "FAIL:device 'X' not found", 0},
        TransportCase{"offline", {{"A", "offline"}}, "host:transport:A", "FAIL:device offline", 0},
        TransportCase{"unauthorized", {{"A", "unauthorized"}}, "host:tport:any", "FAIL:" + kUnauthorized, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A device service sent without choosing a transport goes to the only device; the answer is OKAY
// and then the raw output, with no length prefix.
TEST(FakeAdbHost, DeviceServiceWithoutTransportGoesToTheOnlyDevice) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    EXPECT_EQ(Query(server.Port(), "shell:echo hi"), "OKAYhi\n");
    server.AddDevice("B", "M");
    EXPECT_EQ(Query(server.Port(), "shell:echo hi"), Fail("more than one device/emulator"));
    // host-serial finds B, but a service that is not a host service is refused and not passed on
    // to the device.
    EXPECT_EQ(Query(server.Port(), "host-serial:B:frobnicate"), Fail("unknown host service"));
}

TEST(FakeAdbHost, MalformedRequestsCloseOnlyTheirConnection) {
    FakeAdbServer server;
    // Four bad headers: a length that is not hex, a zero length, a header cut to two bytes, and a
    // length of 12 followed by only 8 bytes.
    for (std::string bytes : {std::string("zzzzhost:version"), std::string("0000"), std::string("00"),
                              std::string("000chost:ver")}) {
        Connection c(server.Port());
        c.Raw(bytes);
        ::shutdown(c.Fd(), SHUT_WR);
        EXPECT_EQ(c.ReadToEnd(), "") << bytes;
    }
    // A new connection is still answered afterwards, so a bad request ends only its own connection
    // and not the server.
    EXPECT_EQ(Query(server.Port(), "host:version"), "OKAY00040029");
}

TEST(FakeAdbHost, IdleClientIsDroppedAfterTheTimeout) {
    Options options;
    // The 200 ms timeout keeps the test quick; ReadToEnd returns "" when the server closes without
    // answering.
    options.ioTimeout = std::chrono::milliseconds(200);
    FakeAdbServer server(options);
    Connection silent(server.Port());
    EXPECT_EQ(silent.ReadToEnd(), "");
    Connection halfRequest(server.Port());
    // The header promises 12 bytes but only 5 follow, so the server waits until the timeout and
    // then closes.
    halfRequest.Raw("000chost:");
    EXPECT_EQ(halfRequest.ReadToEnd(), "");
}

TEST(FakeAdbHost, CloseMidAnswerCutsOneMatchingAnswer) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    qztest::WriteFile(server.Root("A") / "sdcard/f.bin", std::string(100000, 'x'));

    // The next answer to host:version stops after 6 bytes: "OKAY" and the first two digits of its
    // length.
    server.CloseMidAnswer("host:version", 6);
    EXPECT_EQ(Query(server.Port(), "host:version"), "OKAY00");
    EXPECT_EQ(Query(server.Port(), "host:version"), "OKAY00040029") << "the cut applies once";

    // The cut counts the 4 bytes of OKAY and then 3 bytes of output, which leaves "hel" of
    // "hello\n".
    server.CloseMidAnswer("shell:", 4 + 3);
    EXPECT_EQ(Shell(server.Port(), "A", "echo hello"), "hel");

    // The sync cut counts the OKAY of "sync:", then the RECV answer: it ends inside the first DATA.
    server.CloseMidAnswer("sync:", 4 + 8 + 2);
    Sync sync(server.Port(), "A");
    sync.Request("RECV", "/sdcard/f.bin");
    std::string got = sync.Wire().ReadToEnd();
    // The DATA header still gives the full chunk size of 65536, taken from the 100000-byte file,
    // even though only 2 of those bytes arrive.
    EXPECT_EQ(got, "DATA" + Le32(65536) + "xx");
}

// Sixteen threads each run ten rounds of push, pull and shell echo, each round on new connections;
// a file of 70000 + i bytes needs two DATA messages of at most 64 KiB.
TEST(FakeAdbHost, ServesManyClientsAtOnce) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    constexpr int kClients = 16, kRounds = 10;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                std::string tag = std::to_string(i) + "-" + std::to_string(r);
                std::string data = qztest::RandomBytes(70000 + i, i * 100 + r);
                Sync sync(server.Port(), "A");
                // Each round writes a file named after its own tag, so no two threads touch the
                // same file.
                bool ok = sync.Send("/sdcard/c" + tag, 0644, data) == "OKAY" && sync.Recv("/sdcard/c" + tag) == data &&
                          Shell(server.Port(), "A", "echo " + tag) == tag + "\n";
                if (ok) ++good;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(good, kClients * kRounds);
    // Each echo is logged once, so 16 × 10 gives 160 entries.
    EXPECT_EQ(server.ShellLog("A").size(), std::size_t(kClients * kRounds));
}

TEST(FakeAdbHost, RemovedDeviceClosesItsConnectionsAndComesBackWithItsFiles) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    server.AddDevice("B", "M");
    Sync sync(server.Port(), "A");
    ASSERT_EQ(sync.Send("/sdcard/kept.txt", 0644, "kept"), "OKAY");
    Sync other(server.Port(), "B");

    // Removing A ends A's open sync connection at once, while B's connection keeps working.
    server.RemoveDevice("A");
    EXPECT_EQ(sync.Wire().ReadToEnd(), "") << "the open sync connection of A closes";
    EXPECT_EQ(Query(server.Port(), "host:devices"), Okay("B\tdevice\n"));
    EXPECT_EQ(Query(server.Port(), "host:tport:serial:A"), Fail("device 'A' not found"));
    EXPECT_EQ(other.StatOf("/").mode & S_IFMT, unsigned(S_IFDIR)) << "B's connection stays";

    // The new A gets transport id 3, not 1, and is listed after B; its folder still holds the file
    // pushed before the removal.
    server.AddDevice("A", "M");
    EXPECT_EQ(Query(server.Port(), "host:devices-l"),
              Okay("B                      device model:M transport_id:2\n"
                   "A                      device model:M transport_id:3\n"));
    EXPECT_EQ(Shell(server.Port(), "A", "cat /sdcard/kept.txt"), "kept");
}

TEST(FakeAdbHost, LogsRequestsInOrder) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    Query(server.Port(), "host:version");
    Shell(server.Port(), "A", "echo x");
    { Sync(server.Port(), "A").StatOf("/sdcard"); }
    // Shell and Sync each send host:transport:A first, so that request comes before each device
    // service in the host log; sync commands are logged in SyncLog instead.
    EXPECT_EQ(server.HostRequests(),
              (std::vector<std::string>{"host:version", "host:transport:A", "shell:echo x", "host:transport:A", "sync:"}));
    EXPECT_EQ(server.SyncLog("A"), std::vector<std::string>{"STAT /sdcard"});
    // ClearLogs empties the host, sync and shell logs together.
    server.ClearLogs();
    EXPECT_TRUE(server.HostRequests().empty());
    EXPECT_TRUE(server.SyncLog("A").empty());
    EXPECT_TRUE(server.ShellLog("A").empty());
}

// ---- sync ----

TEST(FakeAdbSync, SendStoresBytesModeAndTimeAndMakesFolders) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    // 3 × 65536 + 17 bytes take four DATA messages, the last of them 17 bytes.
    std::string data = qztest::RandomBytes(3 * 65536 + 17, 7);
    Sync sync(server.Port(), "A");
    ASSERT_EQ(sync.Send("/sdcard/new/deep/f.bin", S_IFREG | 0640, data, 1500000000), "OKAY");
    fs::path host = server.Root("A") / "sdcard/new/deep/f.bin";
    EXPECT_EQ(qztest::ReadFile(host), data);
    // Group and others get the owner's bits, as adbd gives them.
    EXPECT_EQ(fs::status(host).permissions(), fs::perms(0666));
    Sync::Stat st = sync.StatOf("/sdcard/new/deep/f.bin");
    // STAT reports the mode as stored, S_IFREG | 0666, not the 0640 that was sent, along with the
    // given mtime.
    EXPECT_EQ(st.mode, unsigned(S_IFREG | 0666));
    EXPECT_EQ(st.size, data.size());
    EXPECT_EQ(st.mtime, 1500000000u);
    EXPECT_EQ(sync.Recv("/sdcard/new/deep/f.bin"), data);
    // An empty file is a SEND with no DATA before DONE, and RECV answers it with DONE alone.
    ASSERT_EQ(sync.Send("/sdcard/empty", 0644, ""), "OKAY");
    EXPECT_EQ(sync.Recv("/sdcard/empty"), "");
    // SyncLog keeps the command and the path, without the ",mode" part of SEND.
    EXPECT_EQ(server.SyncLog("A"), (std::vector<std::string>{"SEND /sdcard/new/deep/f.bin", "STAT /sdcard/new/deep/f.bin",
                                                            "RECV /sdcard/new/deep/f.bin", "SEND /sdcard/empty",
                                                            "RECV /sdcard/empty"}));
}

TEST(FakeAdbSync, RecvSendsDataInChunksOf64KiBAtMost) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    std::string data = qztest::RandomBytes(65536 * 2 + 5, 3);
    qztest::WriteFile(server.Root("A") / "sdcard/f", data);
    Sync sync(server.Port(), "A");
    sync.Request("RECV", "/sdcard/f");
    std::vector<uint32_t> sizes;
    std::string got;
    // Each message head is 8 bytes, the four-letter id and then a little-endian 32-bit size; DONE
    // ends the transfer.
    for (;;) {
        std::string head = sync.Wire().Read(8);
        if (head.starts_with("DONE")) break;
        ASSERT_TRUE(head.starts_with("DATA"));
        sizes.push_back(GetLe32(head, 4));
        got += sync.Wire().Read(sizes.back());
    }
    // 2 × 65536 + 5 bytes split as 65536, 65536 and 5.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{65536, 65536, 5}));
    EXPECT_EQ(got, data);
}

TEST(FakeAdbSync, StatAndListDescribeTheTree) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    qztest::WriteFile(server.Root("A") / "sdcard/d/a b.txt", "12345");
    fs::create_directories(server.Root("A") / "sdcard/d/sub");
    Sync sync(server.Port(), "A");
    Sync::Stat missing = sync.StatOf("/sdcard/none");
    // STAT of a missing path does not fail; it answers with mode, size and mtime all zero.
    EXPECT_EQ(missing.mode | missing.size | missing.mtime, 0u);

    sync.Request("LIST", "/sdcard/d");
    std::map<std::string, std::pair<uint32_t, uint32_t>> entries;  // name -> type bits, size
    for (;;) {
        // Each DENT head is 20 bytes, with the mode at offset 4, the size at 8 and the name length
        // at 16; the name bytes follow the head.
        std::string dent = sync.Wire().Read(20);
        if (dent.starts_with("DONE")) {
            EXPECT_EQ(dent, "DONE" + std::string(16, '\0'));
            break;
        }
        ASSERT_TRUE(dent.starts_with("DENT"));
        std::string name = sync.Wire().Read(GetLe32(dent, 16));
        entries[name] = {GetLe32(dent, 4) & S_IFMT, GetLe32(dent, 8)};
    }
    // The file and the folder that were made, plus "." and "..".
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries["a b.txt"], std::make_pair(uint32_t(S_IFREG), 5u));
    EXPECT_EQ(entries["sub"].first, uint32_t(S_IFDIR));
    EXPECT_EQ(entries["."].first, uint32_t(S_IFDIR));
    EXPECT_EQ(entries[".."].first, uint32_t(S_IFDIR));

    // Listing a missing folder gives DONE alone, not FAIL.
    sync.Request("LIST", "/sdcard/none");
    EXPECT_EQ(sync.Wire().Read(20), "DONE" + std::string(16, '\0'));
}

// setup runs on the server before the connection opens, and request makes one exchange and returns
// the reply as "OKAY" or "FAIL:" and the message.
struct SyncFailCase {
    const char* name;
    std::function<void(FakeAdbServer&)> setup;
    std::function<std::string(Sync&)> request;
    std::string answer;
};

void PrintTo(const SyncFailCase& C, std::ostream* Os) { *Os << C.name; }

class SyncFailures : public testing::TestWithParam<SyncFailCase> {};

// Each failure answers FAIL with adbd's message, closes the sync connection, and leaves no file behind.
TEST_P(SyncFailures, AnswerFailAndClose) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    fs::create_directories(server.Root("A") / "sdcard/dir");
    GetParam().setup(server);
    Sync sync(server.Port(), "A");
    EXPECT_EQ(GetParam().request(sync), GetParam().answer);
    EXPECT_EQ(sync.Wire().ReadToEnd(), "");
    // Both paths that any case could create are checked, so no failing case may leave x in either
    // of them.
    EXPECT_FALSE(fs::exists(server.Root("A") / "sdcard/x"));
    EXPECT_FALSE(fs::exists(server.Root("A") / "sdcard/dir/x"));
}

// At 1108 bytes, this path is longer than the server accepts.
const std::string kLongPath = "/sdcard/" + std::string(1100, 'p');

// recv_outside_the_device shows that ".." steps do not reach the host's files, since the answer is
// the one for a missing file; oversize_data sends a DATA head of 65537 bytes, one more than 64
// KiB, and is refused on the head alone; the scripted cases fail with the text given to
// FailNextSync.
INSTANTIATE_TEST_SUITE_P(
    FakeAdbSync, SyncFailures,
    testing::Values(
        SyncFailCase{"recv_missing", [](auto&) {}, [](Sync& s) { return s.Recv("/sdcard/x"); },
                     "FAIL:open failed: No such file or directory"},
        SyncFailCase{"recv_folder", [](auto&) {}, [](Sync& s) { return s.Recv("/sdcard/dir"); },
                     "FAIL:read failed: Is a directory"},
        SyncFailCase{"recv_outside_the_device", [](auto&) {},
                     [](Sync& s) { return s.Recv("/../../../../../../etc/hostname"); },
                     "FAIL:open failed: No such file or directory"},
        SyncFailCase{"send_onto_folder", [](auto&) {}, [](Sync& s) { return s.Send("/sdcard/dir", 0644, "abc"); },
                     "FAIL:couldn't create file: Is a directory"},
        SyncFailCase{"send_without_mode", [](auto&) {},
                     [](Sync& s) {
                         // Without ",mode" in the path the server refuses the SEND at once, so
                         // Reply reads the FAIL with no DATA sent.
                         s.Request("SEND", "/sdcard/x");
                         return s.Reply();
                     },
                     "FAIL:missing , in ID_SEND"},
        SyncFailCase{"path_too_long", [](auto&) {}, [](Sync& s) { return s.Send(kLongPath, 0644, "abc"); },
                     "FAIL:path too long"},
        SyncFailCase{"oversize_data", [](auto&) {},
                     [](Sync& s) {
                         s.Request("SEND", "/sdcard/x,420");
                         // Only the head, which claims 65537 bytes, is sent; the server answers
                         // before any body arrives.
                         s.Message("DATA", 65537);
                         return s.Reply();
                     },
                     "FAIL:oversize data message"},
        SyncFailCase{"scripted_send", [](FakeAdbServer& f) { f.FailNextSync("A", "disk full"); },
                     [](Sync& s) { return s.Send("/sdcard/x", 0644, std::string(200000, 'z')); }, "FAIL:disk full"},
        SyncFailCase{"scripted_recv", [](FakeAdbServer& f) { f.FailNextSync("A", "no way"); },
                     [](Sync& s) { return s.Recv("/sdcard/dir"); }, "FAIL:no way"},
        SyncFailCase{"send_without_storage_card", [](FakeAdbServer& f) { f.SetStorageCard("A", false); },
                     [](Sync& s) { return s.Send("/sdcard/x", 0644, "abc"); },
                     "FAIL:couldn't create file: No such file or directory"},
        SyncFailCase{"unknown_request", [](auto&) {},
                     [](Sync& s) {
                         // An unknown id with an empty path; the server gives the id in hex in its
                         // message.
                         s.Request("WHAT", "");
                         return s.Reply();
                     },
                     "FAIL:unknown command 54414857"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FakeAdbSync, ScriptedFailureHitsOnlyTheNextTransfer) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    // The scripted failure is used up by one transfer, so the second SEND succeeds.
    server.FailNextSync("A", "disk full");
    EXPECT_EQ(Sync(server.Port(), "A").Send("/sdcard/x", 0644, "1"), "FAIL:disk full");
    EXPECT_EQ(Sync(server.Port(), "A").Send("/sdcard/x", 0644, "1"), "OKAY");
}

TEST(FakeAdbSync, StorageCardOutHidesItsFilesUntilItReturns) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    ASSERT_EQ(Sync(server.Port(), "A").Send("/sdcard/x", 0644, "data"), "OKAY");
    server.SetStorageCard("A", false);
    // With the card out, /sdcard paths look missing: STAT answers mode 0 and RECV fails as it does
    // for a missing file.
    EXPECT_EQ(Sync(server.Port(), "A").StatOf("/sdcard/x").mode, 0u);
    EXPECT_EQ(Sync(server.Port(), "A").Recv("/sdcard/x"), "FAIL:open failed: No such file or directory");
    EXPECT_EQ(Sync(server.Port(), "A").Send("/data/local/tmp/y", 0644, "ok"), "OKAY") << "internal storage stays";
    server.SetStorageCard("A", true);
    // Putting the card back brings back the file written before it was taken out.
    EXPECT_EQ(Sync(server.Port(), "A").Recv("/sdcard/x"), "data");
}

TEST(FakeAdbSync, InterruptedSendLeavesNoPartialFile) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    fs::path host = server.Root("A") / "sdcard/part.bin";
    {
        Sync sync(server.Port(), "A");
        sync.Request("SEND", "/sdcard/part.bin,420");
        sync.Message("DATA", 10, "0123456789");
        // Waits until the 10 bytes are on disk, so the file surely existed before the client left.
        ASSERT_TRUE(qztest::PollUntil([&] { return fs::exists(host) && fs::file_size(host) == 10; }, kWait));
    }  // the client goes away before DONE
    // The partial file goes away some time after the connection ends without DONE, so the test
    // polls for it.
    EXPECT_TRUE(qztest::PollUntil([&] { return !fs::exists(host); }, kWait));
}

TEST(FakeAdbSync, QuitEndsTheConnection) {
    FakeAdbServer server;
    server.AddDevice("A", "M");
    Sync sync(server.Port(), "A");
    // QUIT, with size 0, makes the server close the connection without a reply.
    sync.Message("QUIT", 0);
    EXPECT_EQ(sync.Wire().ReadToEnd(), "");
}

}  // namespace
}  // namespace fakeadb
