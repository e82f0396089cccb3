// libAdbRelay.so's exports against the fake adb server: every operation's main road and codes, hostile
// texts reaching the device as single arguments, transfers byte for byte, several threads at once, and a
// server that closes mid-answer.

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "AdbCodes.h"
#include "AdbRelay.h"
#include "AdbWire.h"
#include "DeviceList.h"
#include "FakeAdbServer.h"
#include "LoopbackPeer.h"
#include "TestFiles.h"
#include "TextUtils.h"

namespace {

namespace fs = std::filesystem;
using namespace adbrelay;
using adbtest::LoopbackPeer;
using Argv = std::vector<std::string>;

const std::string kSerial = "HT4A1";

std::u16string U(const std::string& Utf8) { return qz::Utf8ToUtf16(Utf8); }
std::string S(const fs::path& Path) { return Path.string(); }

std::u16string SerialOf(const TSimpleHandsetUnit& Unit) { return std::u16string(qz::FixedText(Unit.Serial)); }
std::u16string ModelOf(const TSimpleHandsetUnit& Unit) { return std::u16string(qz::FixedText(Unit.Model)); }

qztest::ApkSpec Package(const std::string& Name) {
  qztest::ApkSpec spec;
  spec.packageName = Name;
  return spec;
}

// Texts that a shell, a quote or a careless join would change.
const std::vector<std::string> kHostileTexts = {
    "two words", "it's", "say \"hi\"", "a;reboot", "$HOME$(id)", "`id`", "中文 名字", "-rf x\\y",
};

class AdbRelayFake : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Server.AddDevice(kSerial, "Nexus One");
    Select(kSerial);
  }
  void TearDown() override { ::SetDeviceID(u""); }

  static void Select(const std::string& Serial) { ::SetDeviceID(U(Serial).c_str()); }
  Argv LastShell(const std::string& Serial = kSerial) {
    auto log = m_Server.ShellLog(Serial);
    return log.empty() ? Argv{} : log.back();
  }
  fs::path OnDevice(const std::string& Path, const std::string& Serial = kSerial) {
    return m_Server.Root(Serial) / Path;
  }
  int32_t GetPropText(const std::string& Name, std::string& Value, int32_t Capacity = 128) {
    std::u16string buffer(static_cast<size_t>(Capacity), u'?');
    int32_t code = ::GetProp(U(Name).c_str(), buffer.data(), Capacity);
    Value = qz::Utf16ToUtf8(buffer.c_str());
    return code;
  }
  bool HostRequested(const std::string& Request) {
    for (const std::string& r : m_Server.HostRequests())
      if (r == Request) return true;
    return false;
  }

  fakeadb::FakeAdbServer m_Server;
  qztest::TScopedEnv m_AdbPort{"ANDROID_ADB_SERVER_PORT", std::to_string(m_Server.Port())};
  qztest::TempDir m_Pc;
};

TEST_F(AdbRelayFake, ExportsAreTheNamedOperations) {
  void* library = ::dlopen("libAdbRelay.so", RTLD_NOW);
  ASSERT_NE(library, nullptr) << ::dlerror();
  const std::pair<const char*, void*> exports[] = {
      {"StartServer", reinterpret_cast<void*>(&::StartServer)}, {"Devices", reinterpret_cast<void*>(&::Devices)},
      {"ListedDevices", reinterpret_cast<void*>(&::ListedDevices)},
      {"SetDeviceID", reinterpret_cast<void*>(&::SetDeviceID)}, {"AmStart", reinterpret_cast<void*>(&::AmStart)},
      {"Forward_", reinterpret_cast<void*>(&::Forward_)},       {"MkDir", reinterpret_cast<void*>(&::MkDir)},
      {"Push", reinterpret_cast<void*>(&::Push)},               {"Pull", reinterpret_cast<void*>(&::Pull)},
      {"Uninstall", reinterpret_cast<void*>(&::Uninstall)},     {"Install", reinterpret_cast<void*>(&::Install)},
      {"PmInstall", reinterpret_cast<void*>(&::PmInstall)},     {"Rm", reinterpret_cast<void*>(&::Rm)},
      {"GetProp", reinterpret_cast<void*>(&::GetProp)},         {"Df", reinterpret_cast<void*>(&::Df)},
  };
  for (const auto& [name, linked] : exports) EXPECT_EQ(::dlsym(library, name), linked) << name;
  // Through the C ABI as a host binds it: a function pointer with UTF-16 texts and a caller's buffer.
  using TGetProp = int32_t (*)(const char16_t*, char16_t*, int32_t);
  auto getProp = reinterpret_cast<TGetProp>(::dlsym(library, "GetProp"));
  char16_t value[128] = {};
  EXPECT_EQ(getProp(u"ro.product.model", value, 128), adbSuccess);
  EXPECT_EQ(std::u16string(value), u"Nexus One");
  ::dlclose(library);
}

TEST_F(AdbRelayFake, DevicesFillsAtMostEightReadyRecords) {
  struct Guarded {
    TDeviceListBlock<TSimpleHandsetUnit> block;
    TSimpleHandsetUnit guard;  // a ninth record just behind the block must stay untouched
  } list;
  std::memset(&list.guard, 0x5A, sizeof(list.guard));

  const std::string longSerial = "S0123456789abcdefghijklmnopqrstuvwxyz";  // 37 characters, cut to 31
  m_Server.AddDevice(longSerial, "Model With Blanks");
  m_Server.AddDevice("OFFLINE1", "Gone", "offline");
  m_Server.AddDevice("UNAUTH1", "Locked", "unauthorized");
  EXPECT_EQ(::Devices(list.block.First()), 2);
  EXPECT_EQ(SerialOf(list.block.Items[0]), u"HT4A1");
  EXPECT_EQ(ModelOf(list.block.Items[0]), u"Nexus_One");
  EXPECT_EQ(SerialOf(list.block.Items[1]), U(longSerial.substr(0, 31)));
  EXPECT_EQ(ModelOf(list.block.Items[1]), u"Model_With_Blanks");

  for (int i = 0; i < 9; ++i) m_Server.AddDevice("MANY" + std::to_string(i), "M");
  EXPECT_EQ(::Devices(list.block.First()), 8);
  const auto* guardBytes = reinterpret_cast<const unsigned char*>(&list.guard);
  for (size_t i = 0; i < sizeof(list.guard); ++i) ASSERT_EQ(guardBytes[i], 0x5A) << i;

  {
    fakeadb::FakeAdbServer empty;
    qztest::TScopedEnv emptyPort("ANDROID_ADB_SERVER_PORT", std::to_string(empty.Port()));
    EXPECT_EQ(::Devices(list.block.First()), 0);
  }
  qztest::TScopedEnv noServer("ANDROID_ADB_SERVER_PORT", std::to_string(adbtest::FreeLoopbackPort()));
  EXPECT_EQ(::Devices(list.block.First()), -adbNoServer);
  EXPECT_EQ(::Devices(nullptr), -adbBadArgument);
}

// The listing with states keeps the server's order and the rule of at most eight records, and leaves out
// the states no answer on the phone mends; a device the user allows on the phone turns ready in it.
TEST_F(AdbRelayFake, ListedDevicesTellTheStateOfEveryDeviceAUserCanMakeReady) {
  struct Guarded {
    TDeviceListBlock<TListedHandsetUnit> block;
    TListedHandsetUnit guard;
  } list;
  std::memset(&list.guard, 0x5A, sizeof(list.guard));
  const auto Read = [&] {
    std::vector<std::tuple<std::u16string, std::u16string, TAdbDeviceState>> Rows;
    const int32_t Count = ::ListedDevices(list.block.First());
    for (int32_t i = 0; i < Count && i < kDeviceListCapacity; ++i) {
      const TListedHandsetUnit& Unit = list.block.Items[i];
      Rows.emplace_back(std::u16string(qz::FixedText(Unit.Serial)), std::u16string(qz::FixedText(Unit.Model)), Unit.State);
    }
    EXPECT_EQ(static_cast<size_t>(Count), Rows.size());
    return Rows;
  };

  m_Server.AddDevice("UNAUTH1", "Locked", "unauthorized");
  m_Server.AddDevice("OFFLINE1", "Gone", "offline");
  using Rows = std::vector<std::tuple<std::u16string, std::u16string, TAdbDeviceState>>;
  EXPECT_EQ(Read(), (Rows{{u"HT4A1", u"Nexus_One", adbDeviceReady},
                          {u"UNAUTH1", u"", adbDeviceUnauthorized},
                          {u"OFFLINE1", u"", adbDeviceOffline}}));
  // Devices still gives the ready one alone.
  TDeviceListBlock<TSimpleHandsetUnit> ready;
  EXPECT_EQ(::Devices(ready.First()), 1);

  m_Server.SetState("UNAUTH1", "device");
  EXPECT_EQ(Read(), (Rows{{u"HT4A1", u"Nexus_One", adbDeviceReady},
                          {u"UNAUTH1", u"Locked", adbDeviceReady},
                          {u"OFFLINE1", u"", adbDeviceOffline}}));

  for (int i = 0; i < 9; ++i) m_Server.AddDevice("MANY" + std::to_string(i), "M", "unauthorized");
  EXPECT_EQ(Read().size(), 8u);
  const auto* guardBytes = reinterpret_cast<const unsigned char*>(&list.guard);
  for (size_t i = 0; i < sizeof(list.guard); ++i) ASSERT_EQ(guardBytes[i], 0x5A) << i;

  qztest::TScopedEnv noServer("ANDROID_ADB_SERVER_PORT", std::to_string(adbtest::FreeLoopbackPort()));
  EXPECT_EQ(::ListedDevices(list.block.First()), -adbNoServer);
  EXPECT_EQ(::ListedDevices(nullptr), -adbBadArgument);
}

TEST_F(AdbRelayFake, TheSelectedSerialAddressesItsDevice) {
  m_Server.AddDevice("SECOND", "Other Phone");
  m_Server.SetProp("SECOND", "ro.x", "second");
  m_Server.SetProp(kSerial, "ro.x", "first");
  std::string value;

  // Without a selection the server must pick, and with two devices it cannot.
  ::SetDeviceID(u"");
  EXPECT_EQ(GetPropText("ro.x", value), adbMoreThanOneDevice);
  EXPECT_EQ(::Forward_(u"16183", u"26183"), adbMoreThanOneDevice);
  EXPECT_EQ(::MkDir(u"sdcard/x/"), adbMoreThanOneDevice);

  Select("SECOND");
  EXPECT_EQ(GetPropText("ro.x", value), adbSuccess);
  EXPECT_EQ(value, "second");
  Select(kSerial);
  EXPECT_EQ(GetPropText("ro.x", value), adbSuccess);
  EXPECT_EQ(value, "first");

  m_Server.RemoveDevice("SECOND");
  ::SetDeviceID(nullptr);
  EXPECT_EQ(GetPropText("ro.x", value), adbSuccess);
  EXPECT_EQ(value, "first");
  EXPECT_TRUE(HostRequested("host:transport-any"));

  Select("NOSUCH");
  EXPECT_EQ(GetPropText("ro.x", value), adbNoDevice);
  m_Server.SetState(kSerial, "offline");
  Select(kSerial);
  EXPECT_EQ(GetPropText("ro.x", value), adbNoDevice);
}

TEST_F(AdbRelayFake, HostileTextsReachTheDeviceAsSingleArguments) {
  for (const std::string& text : kHostileTexts) {
    SCOPED_TRACE(text);
    m_Server.ClearLogs();
    std::string value;
    EXPECT_EQ(GetPropText(text, value), adbSuccess);
    EXPECT_EQ(LastShell(), (Argv{"getprop", text}));

    EXPECT_EQ(::Uninstall(U(text).c_str()), adbFailed);  // not installed: "Failure"
    EXPECT_EQ(LastShell(), (Argv{"pm", "uninstall", text}));
    m_Server.AddPackage(kSerial, text);
    EXPECT_EQ(::Uninstall(U(text).c_str()), adbSuccess);
    EXPECT_EQ(m_Server.Packages(kSerial).count(text), 0u);

    EXPECT_EQ(::MkDir(U("sdcard/" + text + "/sub/").c_str()), adbSuccess);
    EXPECT_EQ(LastShell(), (Argv{"mkdir", "-p", "/sdcard/" + text + "/sub/"}));
    EXPECT_TRUE(fs::is_directory(OnDevice("sdcard/" + text + "/sub")));

    qztest::WriteFile(m_Pc / "in.txt", text);
    EXPECT_EQ(::Push(U(S(m_Pc / "in.txt")).c_str(), U("sdcard/" + text + "/").c_str()), adbSuccess);
    EXPECT_EQ(qztest::ReadFile(OnDevice("sdcard/" + text + "/in.txt")), text);
    EXPECT_EQ(::Pull(U("sdcard/" + text + "/in.txt").c_str(), U(S(m_Pc / (text + ".out"))).c_str()), adbSuccess);
    EXPECT_EQ(qztest::ReadFile(m_Pc / (text + ".out")), text);

    EXPECT_EQ(::Rm(U("sdcard/" + text + "/in.txt").c_str()), adbSuccess);
    EXPECT_EQ(LastShell(), (Argv{"rm", "-f", "/sdcard/" + text + "/in.txt"}));
    EXPECT_FALSE(fs::exists(OnDevice("sdcard/" + text + "/in.txt")));

    if (text.find('"') == std::string::npos) {  // the argument text has no way to carry a double quote
      EXPECT_EQ(::AmStart(U("-W -n \"" + text + "/.Main\"").c_str()), adbFailed);  // not installed
      EXPECT_EQ(LastShell(), (Argv{"am", "start", "-W", "-n", text + "/.Main"}));
    }
  }
  // Serials: the fake attaches any without blanks; one with blanks still reaches the server as one text.
  for (const std::string& serial : {std::string("it's\";$x`id`中"), std::string("two words")}) {
    if (serial.find(' ') == std::string::npos) m_Server.AddDevice(serial, "Odd");
    Select(serial);
    std::string value;
    EXPECT_EQ(GetPropText("ro.product.model", value), serial.find(' ') != std::string::npos ? adbNoDevice : adbSuccess) << serial;
    EXPECT_TRUE(HostRequested("host:transport:" + serial)) << serial;
  }
}

TEST_F(AdbRelayFake, GetPropCutsToTheCallersCapacity) {
  m_Server.SetProp(kSerial, "ro.long", "abcdefgh");
  m_Server.SetProp(kSerial, "ro.zh", "中文型号");
  struct Case {
    const char* name;
    int32_t capacity;
    std::u16string expected;
  };
  const Case cases[] = {
      {"ro.long", 128, u"abcdefgh"}, {"ro.long", 9, u"abcdefgh"}, {"ro.long", 8, u"abcdefg"},
      {"ro.long", 1, u""},           {"ro.zh", 3, u"中文"},        {"ro.unset", 128, u""},
  };
  for (const Case& c : cases) {
    std::u16string buffer(static_cast<size_t>(c.capacity) + 4, u'#');
    EXPECT_EQ(::GetProp(U(c.name).c_str(), buffer.data(), c.capacity), adbSuccess) << c.name << c.capacity;
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << c.name << c.capacity;
    EXPECT_EQ(buffer.substr(static_cast<size_t>(c.capacity)), u"####") << "overrun at " << c.capacity;
  }
  char16_t one[1];
  EXPECT_EQ(::GetProp(u"ro.long", one, 0), adbBadArgument);
  EXPECT_EQ(::GetProp(u"ro.long", nullptr, 128), adbBadArgument);
  EXPECT_EQ(::GetProp(nullptr, one, 1), adbBadArgument);

  m_Server.SetCrLf(kSerial, true);
  std::string value;
  EXPECT_EQ(GetPropText("ro.build.version.sdk", value), adbSuccess);
  EXPECT_EQ(value, "19");
}

TEST_F(AdbRelayFake, PushAndPullAreByteIdentical) {
  struct Case {
    const char* name;
    size_t size;
  };
  // Around the 64 KiB frame and the 16-frame batch, and empty.
  const Case cases[] = {{"empty", 0}, {"one byte", 1}, {"one frame", 65536}, {"frame and one", 65537},
                        {"batch and change", 16 * 65536 + 17}, {"several batches", 3 * 1024 * 1024 + 5}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = qztest::RandomBytes(c.size, seed++);
    qztest::WriteFile(m_Pc / "up.bin", bytes);
    EXPECT_EQ(::Push(U(S(m_Pc / "up.bin")).c_str(), u"sdcard/6183Helper/Ringtone/"), adbSuccess);
    EXPECT_EQ(qztest::ReadFile(OnDevice("sdcard/6183Helper/Ringtone/up.bin")), bytes);
    EXPECT_EQ(::Push(U(S(m_Pc / "up.bin")).c_str(), u"/sdcard/renamed.bin"), adbSuccess);
    EXPECT_EQ(qztest::ReadFile(OnDevice("sdcard/renamed.bin")), bytes);
    qztest::WriteFile(m_Pc / "down.bin", "an older file of that name");
    EXPECT_EQ(::Pull(u"sdcard/renamed.bin", U(S(m_Pc / "down.bin")).c_str()), adbSuccess);
    EXPECT_EQ(qztest::ReadFile(m_Pc / "down.bin"), bytes);
  }
}

TEST_F(AdbRelayFake, FoldersArePushedRecursively) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"top.txt", "top"},
      {"a/one.bin", qztest::RandomBytes(70000, 7)},
      {"a/b/c/deep.txt", "deep"},
      {"中文 目录/歌 曲.mp3", qztest::RandomBytes(1000, 8)},
  };
  for (const auto& [path, bytes] : files) qztest::WriteFile(m_Pc / "songs" / path, bytes);

  // Ending in "/": into that folder under the folder's own name; otherwise as that path.
  EXPECT_EQ(::Push(U(S(m_Pc / "songs") + "/").c_str(), u"sdcard/music/"), adbSuccess);
  EXPECT_EQ(::Push(U(S(m_Pc / "songs")).c_str(), u"sdcard/copy"), adbSuccess);
  for (const auto& [path, bytes] : files) {
    EXPECT_EQ(qztest::ReadFile(OnDevice("sdcard/music/songs/" + path)), bytes) << path;
    EXPECT_EQ(qztest::ReadFile(OnDevice("sdcard/copy/" + path)), bytes) << path;
  }
}

TEST_F(AdbRelayFake, TransferFailuresGiveTheirCodesAndLeaveNoPartialFile) {
  qztest::WriteFile(m_Pc / "up.bin", "data");
  qztest::WriteFile(m_Pc / "keep.bin", "old contents");

  EXPECT_EQ(::Push(U(S(m_Pc / "missing.bin")).c_str(), u"sdcard/"), adbLocalFileError);
  EXPECT_EQ(::Pull(u"sdcard/missing.bin", U(S(m_Pc / "keep.bin")).c_str()), adbFailed);
  EXPECT_EQ(::Pull(u"sdcard/missing.bin", U(S(m_Pc / "no-such-folder" / "x.bin")).c_str()), adbLocalFileError);
  EXPECT_EQ(::Push(nullptr, u"sdcard/"), adbBadArgument);
  EXPECT_EQ(::Pull(u"", U(S(m_Pc / "x")).c_str()), adbBadArgument);

  m_Server.FailNextSync(kSerial, "Read-only file system");
  EXPECT_EQ(::Push(U(S(m_Pc / "up.bin")).c_str(), u"sdcard/"), adbFailed);
  qztest::WriteFile(OnDevice("sdcard/phone.bin"), "new contents");
  m_Server.FailNextSync(kSerial, "I/O error");
  EXPECT_EQ(::Pull(u"sdcard/phone.bin", U(S(m_Pc / "keep.bin")).c_str()), adbFailed);

  EXPECT_EQ(qztest::ReadFile(m_Pc / "keep.bin"), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_Pc.Path()), fs::directory_iterator()), 2);

  // The device forgets /sdcard without a storage card: pushing there is refused.
  m_Server.SetStorageCard(kSerial, false);
  EXPECT_NE(::Push(U(S(m_Pc / "up.bin")).c_str(), u"sdcard/"), adbSuccess);
}

TEST_F(AdbRelayFake, InstallPushesRunsThePackageManagerAndRemovesTheCopy) {
  const fs::path apk = m_Pc / "中文 app's v1;$x.apk";
  qztest::MakeApk(apk, Package("com.qz6183.demo"));

  EXPECT_EQ(::Install(U("-r -f \"" + S(apk) + "\"").c_str()), adbSuccess);
  EXPECT_EQ(m_Server.Packages(kSerial).count("com.qz6183.demo"), 1u);
  const std::string copy = "/data/local/tmp/" + apk.filename().string();
  auto log = m_Server.ShellLog(kSerial);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], (Argv{"pm", "install", "-r", "-f", copy}));
  EXPECT_EQ(log.back(), (Argv{"rm", "-f", copy}));
  EXPECT_TRUE(fs::is_empty(OnDevice("data/local/tmp")));

  // Installed already and no -r: the package manager's Failure comes back, the copy goes all the same.
  EXPECT_EQ(::Install(U("\"" + S(apk) + "\"").c_str()), adbFailed);
  EXPECT_TRUE(fs::is_empty(OnDevice("data/local/tmp")));

  EXPECT_EQ(::Install(U("-r \"" + S(m_Pc / "none.apk") + "\"").c_str()), adbLocalFileError);
  EXPECT_EQ(::Install(u"  "), adbBadArgument);
}

TEST_F(AdbRelayFake, PmInstallReadsThePackageManagersAnswer) {
  const fs::path apk = m_Pc / "demo.apk";
  qztest::MakeApk(apk, Package("com.qz6183.pm"));
  ASSERT_EQ(::Push(U(S(apk)).c_str(), u"/sdcard/Q1w2E3r4T5.apk"), adbSuccess);

  EXPECT_EQ(::PmInstall(u"-r -s /sdcard/Q1w2E3r4T5.apk"), adbSuccess);
  EXPECT_EQ(LastShell(), (Argv{"pm", "install", "-r", "-s", "/sdcard/Q1w2E3r4T5.apk"}));
  EXPECT_EQ(m_Server.Packages(kSerial).count("com.qz6183.pm"), 1u);
  EXPECT_EQ(::PmInstall(u"-r -f /sdcard/nothing-here.apk"), adbFailed);

  m_Server.ScriptShell(kSerial, {"pm", "install"}, "\tpkg: /sdcard/x.apk\nFailure [INSTALL_FAILED_MEDIA_UNAVAILABLE]\n");
  EXPECT_EQ(::PmInstall(u"-r -s /sdcard/x.apk"), adbNoStorageCard);
  m_Server.SetStorageCard(kSerial, false);
  qztest::WriteFile(OnDevice("data/local/tmp/demo.apk"), qztest::ReadFile(apk));
  EXPECT_EQ(::PmInstall(u"-r -s /data/local/tmp/demo.apk"), adbNoStorageCard);
  EXPECT_EQ(::PmInstall(u""), adbBadArgument);
}

TEST_F(AdbRelayFake, AmStartReportsWhetherTheActivityStarted) {
  EXPECT_EQ(::AmStart(u"-W -n com.qz6183.zhushou/.Main"), adbFailed);
  m_Server.AddPackage(kSerial, "com.qz6183.zhushou");
  EXPECT_EQ(::AmStart(u"-W -n com.qz6183.zhushou/.Main"), adbSuccess);
  EXPECT_EQ(LastShell(), (Argv{"am", "start", "-W", "-n", "com.qz6183.zhushou/.Main"}));
}

TEST_F(AdbRelayFake, ForwardCarriesALocalPortToTheDevicePort) {
  std::atomic<bool> greeted{false};
  LoopbackPeer phoneApp([&](int Fd) { greeted = LoopbackPeer::Read(Fd, 5) == "hello"; });
  m_Server.MapDevicePort(kSerial, 26183, phoneApp.Port());
  const std::string local = std::to_string(adbtest::FreeLoopbackPort());

  ASSERT_EQ(::Forward_(U(local).c_str(), u"26183"), adbSuccess);
  EXPECT_TRUE(HostRequested("host-serial:" + kSerial + ":forward:tcp:" + local + ";tcp:26183"));
  TAdbSocket socket = TAdbSocket::Connect(static_cast<uint16_t>(std::stoi(local)), 5000);
  socket.SendAll("hello", 5000);
  char c;
  EXPECT_EQ(socket.RecvSome(&c, 1, 5000), 0u);  // the phone app reads and closes
  EXPECT_TRUE(greeted);

  // Port texts are numbers and nothing else: a second forward spec cannot ride along.
  m_Server.ClearLogs();
  for (const char16_t* bad : {u"6183;tcp:80", u"", u"0", u"65536", u"tcp:1", u"61 83"})
    EXPECT_EQ(::Forward_(bad, u"26183"), adbBadArgument);
  EXPECT_EQ(::Forward_(u"16183", u"26183;tcp:1"), adbBadArgument);
  EXPECT_TRUE(m_Server.HostRequests().empty());
}

TEST_F(AdbRelayFake, DfReadsTheStorageCardsFreeBytes) {
  m_Server.SetDf(kSerial, 16ull * 1024 * 1024, 1234567);
  TAdbDfInfo info;
  std::memset(&info, 0x77, sizeof(info));
  EXPECT_EQ(::Df(&info), adbSuccess);
  EXPECT_NE(info.Valid, 0);
  EXPECT_EQ(info.FreeBytes, 1234567LL * 1024);
  EXPECT_EQ(LastShell(), (Argv{"df", "/sdcard"}));

  // A phone that answers without a figure fills the record with "no figure".
  m_Server.ScriptShell(kSerial, {"df"}, "/system/bin/sh: df: not found\n");
  std::memset(&info, 0x77, sizeof(info));
  EXPECT_EQ(::Df(&info), adbSuccess);
  EXPECT_EQ(info.Valid, 0);

  m_Server.SetStorageCard(kSerial, false);
  EXPECT_EQ(::Df(&info), adbNoStorageCard);
  EXPECT_EQ(info.Valid, 0);
  EXPECT_EQ(::Df(nullptr), adbBadArgument);
}

TEST_F(AdbRelayFake, MkDirAndRmReadTheDevicesComplaints) {
  EXPECT_EQ(::MkDir(u"sdcard/6183Helper/Picture/"), adbSuccess);
  EXPECT_TRUE(fs::is_directory(OnDevice("sdcard/6183Helper/Picture")));
  qztest::WriteFile(OnDevice("sdcard/file"), "x");
  EXPECT_EQ(::MkDir(u"sdcard/file/sub"), adbFailed);  // a file stands in the way
  EXPECT_EQ(::Rm(u"sdcard/file"), adbSuccess);
  EXPECT_FALSE(fs::exists(OnDevice("sdcard/file")));
}

TEST_F(AdbRelayFake, AServerClosingMidAnswerGivesAFailureCode) {
  qztest::WriteFile(OnDevice("sdcard/big.bin"), qztest::RandomBytes(1 << 20, 3));
  qztest::WriteFile(m_Pc / "up.bin", qztest::RandomBytes(1 << 20, 4));
  TDeviceListBlock<TSimpleHandsetUnit> list;
  std::string value;

  m_Server.CloseMidAnswer("host:devices", 10);
  EXPECT_LT(::Devices(list.First()), 0);
  m_Server.CloseMidAnswer("host:transport", 2);
  EXPECT_NE(GetPropText("ro.product.model", value), adbSuccess);
  m_Server.CloseMidAnswer("sync:", 4 + 8 + 1000);  // OKAY, one frame header and a little of its data
  EXPECT_NE(::Pull(u"sdcard/big.bin", U(S(m_Pc / "big.bin")).c_str()), adbSuccess);
  EXPECT_FALSE(fs::exists(m_Pc / "big.bin"));
  m_Server.CloseMidAnswer("sync:", 4);  // OKAY, then no answer to the SEND
  EXPECT_NE(::Push(U(S(m_Pc / "up.bin")).c_str(), u"sdcard/up.bin"), adbSuccess);
  m_Server.CloseMidAnswer("host-serial:", 4);
  EXPECT_NE(::Forward_(u"16184", u"26183"), adbSuccess);

  // The next calls are served whole again.
  EXPECT_EQ(::Devices(list.First()), 1);
  EXPECT_EQ(::Pull(u"sdcard/big.bin", U(S(m_Pc / "big.bin")).c_str()), adbSuccess);
}

// Another program's server on the adb port (a web server here): every call says so, as StartServer does,
// so that the hosts can tell the user that other software holds the adb service.
TEST_F(AdbRelayFake, APortHeldByAnotherServiceAnswersNineFromEveryCall) {
  LoopbackPeer web([](int Fd) {
    LoopbackPeer::Read(Fd, 4);
    LoopbackPeer::Write(Fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  });
  qztest::TScopedEnv webPort("ANDROID_ADB_SERVER_PORT", std::to_string(web.Port()));
  const fs::path apk = m_Pc / "demo.apk";
  qztest::WriteFile(apk, "not looked at");
  const std::u16string installArguments = U("-r -f \"" + S(apk) + "\"");
  TDeviceListBlock<TSimpleHandsetUnit> list;
  char16_t value[128];
  TAdbDfInfo df;
  const std::pair<const char*, std::function<int32_t()>> calls[] = {
      {"StartServer", [] { return ::StartServer(); }},
      {"Devices", [&] { return -::Devices(list.First()); }},
      {"AmStart", [] { return ::AmStart(u"-W -n com.qz6183.zhushou/.Main"); }},
      {"Forward_", [] { return ::Forward_(u"16183", u"26183"); }},
      {"MkDir", [] { return ::MkDir(u"sdcard/6183Helper/"); }},
      {"Push", [&] { return ::Push(U(S(apk)).c_str(), u"sdcard/"); }},
      {"Pull", [&] { return ::Pull(u"sdcard/a.txt", U(S(m_Pc / "a.txt")).c_str()); }},
      {"Uninstall", [] { return ::Uninstall(u"com.qz6183.demo"); }},
      {"Install", [&] { return ::Install(installArguments.c_str()); }},
      {"PmInstall", [] { return ::PmInstall(u"-r -f /data/local/tmp/Q1W2E3R4T5.apk"); }},
      {"Rm", [] { return ::Rm(u"/data/local/tmp/Q1W2E3R4T5.apk"); }},
      {"GetProp", [&] { return ::GetProp(u"ro.build.version.sdk", value, 128); }},
      {"Df", [&] { return ::Df(&df); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), adbServiceConflict) << name;
  EXPECT_FALSE(fs::exists(m_Pc / "a.txt"));
}

TEST_F(AdbRelayFake, ACommandsOutputLargerThanAcceptedIsAFailure) {
  m_Server.ScriptShell(kSerial, {"getprop", "ro.flood"}, std::string(kMaxShellOutput + 1, 'x'));
  std::string value;
  EXPECT_EQ(GetPropText("ro.flood", value), adbConnectionLost);
}

TEST_F(AdbRelayFake, CallsFromSeveralThreadsRunSideBySide) {
  constexpr int kThreads = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kThreads; ++i) {
    contents.push_back(qztest::RandomBytes(300000 + i, 100 + i));
    qztest::WriteFile(m_Pc / ("up" + std::to_string(i)), contents.back());
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      TDeviceListBlock<TSimpleHandsetUnit> list;
      char16_t value[128];
      for (int round = 0; round < 3; ++round) {
        if (::Push(U(S(m_Pc / ("up" + n))).c_str(), U("sdcard/t" + n + "/").c_str()) != adbSuccess) ++failures;
        if (::Pull(U("sdcard/t" + n + "/up" + n).c_str(), U(S(m_Pc / ("down" + n))).c_str()) != adbSuccess) ++failures;
        if (::GetProp(u"ro.product.model", value, 128) != adbSuccess) ++failures;
        if (::Devices(list.First()) != 1) ++failures;
        if (::MkDir(U("sdcard/d" + n).c_str()) != adbSuccess) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(qztest::ReadFile(m_Pc / ("down" + std::to_string(i))), contents[i]);
}

}  // namespace
