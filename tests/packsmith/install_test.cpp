// Installing apks and qpks on a fake device through the real adb layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FakeAdbServer.h"
#include "LoopbackPeer.h"
#include "QzZipForge.h"
#include "PackageTypes.h"
#include "TestFiles.h"
#include "TextUtils.h"
#include "uApkHandler.h"
#include "uQpkInstall.h"
#include "uQpkPackage.h"

namespace fs = std::filesystem;
using namespace packsmith;
using qztest::TempDir;
using qztest::TScopedEnv;

namespace {

// The fake server registers this serial in SetUp, and every log query and installer in this file
// names it. Only the units test passes it in another case, as "ser1al".
const std::string kSerial = "SER1AL";

// Random remote and temporary names ("[0-9A-Z]{10}.apk") become <R> so logs compare as text.
std::string Generic(const std::string& Text) {
  // A random-name character is a digit or a capital letter, so lower-case letters, dots and
  // slashes end a run.
  auto randomChar = [](char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z'); };
  std::string out;
  for (size_t i = 0; i < Text.size();) {
    // A match needs 14 characters left: ten name characters, then ".apk" starting at offset 10.
    // For example, in "/data/local/tmp/AB12CD34EF.apk", at the 'A' the ".apk" lies ten on and all
    // ten characters qualify, while "demo.apk" has only four characters before its ".apk" and
    // stays as it is.
    bool match = i + 14 <= Text.size() && Text.compare(i + 10, 4, ".apk") == 0;
    for (size_t k = 0; match && k < 10; ++k) match = randomChar(Text[i + k]);
    // The character before the run must not be a name character too. With eleven capitals before
    // ".apk", the first start finds no ".apk" ten on and the second start has a capital before it,
    // so nothing is cut out of the middle of a longer name.
    if (match && (i == 0 || !randomChar(Text[i - 1]))) {
      out += "<R>";
      // Jumps past all 14 characters so the replaced name is not scanned again.
      i += 14;
    } else {
      out += Text[i++];
    }
  }
  return out;
}

// Words are joined with single spaces and no leading space, so an argv such as
// {"pm","install","-r"} compares as "pm install -r". An empty vector gives "".
std::string Join(const std::vector<std::string>& Words) {
  std::string out;
  for (const std::string& w : Words) out += (out.empty() ? "" : " ") + w;
  return out;
}

class DeviceTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The server has to exist before the variable is set, because its port is only known once it
    // is running. ANDROID_ADB_SERVER_PORT then sends the real adb layer to it for the whole test.
    server_ = std::make_unique<fakeadb::FakeAdbServer>();
    m_AdbPort.emplace("ANDROID_ADB_SERVER_PORT", std::to_string(server_->Port()));
    server_->AddDevice(kSerial, "Phone");
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the server goes first, then the port variable
    // it was published under.
    server_.reset();
    m_AdbPort.reset();
  }

  std::vector<std::string> Shell() const {
    std::vector<std::string> out;
    // Each shell command the device received, in order, as one line with random names replaced by
    // <R>.
    for (const auto& argv : server_->ShellLog(kSerial)) out.push_back(Generic(Join(argv)));
    return out;
  }
  std::vector<std::string> Sends() const {
    std::vector<std::string> out;
    // rfind with position 0 is a prefix test. Only "SEND " entries are kept, so other sync traffic
    // cannot change the comparisons.
    for (const std::string& s : server_->SyncLog(kSerial))
      if (s.rfind("SEND ", 0) == 0) out.push_back(Generic(s));
    return out;
  }
  std::vector<std::string> FolderContents(const fs::path& Folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    // Sorted so that the result does not depend on the order in which the directory is iterated.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<fakeadb::FakeAdbServer> server_;
  // Kept in an optional so that TearDown can reset it right after the server it points at is gone.
  std::optional<TScopedEnv> m_AdbPort;
  // Per-test folder. All apks and packages of a test are made below dir_.Path().
  TempDir dir_;
};

// One apk case: the file is made at folder/file, installed with or without the card, and the fake
// server is scripted through arrange. The result and the exact SEND and shell lines, after
// Generic, are then compared.
struct ApkInstallCase {
  const char* name;
  std::string folder;  // below the temp folder
  std::string file;
  bool toSdCard;
  // Runs after the apk is written and before the install, so scripted answers apply to the install
  // alone.
  std::function<void(fakeadb::FakeAdbServer&)> arrange;
  TInstallApkResult result;
  std::vector<std::string> sends;
  std::vector<std::string> shell;
};

// Arrange hook that leaves the fake device at its defaults.
const std::function<void(fakeadb::FakeAdbServer&)> kNothing = [](fakeadb::FakeAdbServer&) {};
auto PmFails(int Times) {
  return [Times](fakeadb::FakeAdbServer& S) {
    // The next Times "pm install" calls answer with a failure line. The cases show that one failed
    // attempt leads to a single retry in /data/local/tmp, so PmFails(1) fails only the first
    // attempt and PmFails(2) fails the retry too.
    S.ScriptShell(kSerial, {"pm", "install"}, "\tpkg: x\nFailure [INSTALL_FAILED_INTERNAL_ERROR]\n", Times);
  };
}

class ApkInstall : public DeviceTest, public ::testing::WithParamInterface<ApkInstallCase> {};

TEST_P(ApkInstall, OutcomesAndTheCallsTheDeviceSaw) {
  const ApkInstallCase& c = GetParam();
  // c.folder may hold nested parts, blanks and double quotes, so it is made with
  // create_directories.
  fs::path folder = dir_.Path() / c.folder;
  fs::create_directories(folder);
  fs::path apk = folder / c.file;
  qztest::MakeApk(apk);
  // The bytes are read before the install so that the later comparison proves the user's file was
  // not changed.
  const std::string bytes = qztest::ReadFile(apk);
  c.arrange(*server_);

  EXPECT_EQ(InstallApkFile(apk.string(), c.toSdCard), c.result);
  EXPECT_EQ(Sends(), c.sends);
  EXPECT_EQ(Shell(), c.shell);
  // The user's file is where it was, under its own name, and nothing else was left beside it.
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{c.file});
  EXPECT_EQ(qztest::ReadFile(apk), bytes);
  // Only success is checked against the fake package list. The package name is the one MakeApk
  // writes by default.
  if (c.result == iarInstalled) {
    EXPECT_EQ(server_->Packages(kSerial).count("com.example.demo"), 1u);
  }
}

// The table shows two attempts. The first pushes under a random name, to /sdcard with -s or to
// /data/local/tmp with -f, and then removes it. If the push, pm or the card fails, a second
// attempt pushes to /data/local/tmp. It keeps a plain ASCII file name even in a Chinese folder,
// but uses a random name when the name is Chinese or a quote appears in the name or folder. When
// both fail, the second attempt's code, 1, is returned. Without a card, no first pm install runs
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApkInstall,
    ::testing::Values(
        ApkInstallCase{"pushed_then_package_manager", "a", "demo.apk", false, kNothing, 0,
                       {"SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}},
        ApkInstallCase{"to_storage_card", "a", "demo.apk", true, kNothing, 0, {"SEND /sdcard/<R>"},
                       {"pm install -r -s /sdcard/<R>", "rm -f /sdcard/<R>"}},
        ApkInstallCase{"push_fails_then_direct",
                       "a",
                       "demo.apk",
                       false,
                       [](fakeadb::FakeAdbServer& s) { s.FailNextSync(kSerial, "disk full"); },
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"package_manager_fails_then_direct",
                       "a",
                       "demo.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"both_fail_direct_code_counts",
                       "a",
                       "demo.apk",
                       true,
                       PmFails(2),
                       1,
                       {"SEND /sdcard/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -s /sdcard/<R>", "rm -f /sdcard/<R>",
                        "pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"missing_card_lost_in_direct_install",
                       "a",
                       "demo.apk",
                       true,
                       [](fakeadb::FakeAdbServer& s) { s.SetStorageCard(kSerial, false); },
                       0,
                       {"SEND /sdcard/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"chinese_file_name_direct_under_plain_name",
                       "a",
                       "中文应用.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}},
        ApkInstallCase{"chinese_folder_keeps_plain_file_name",
                       "文件夹 b",
                       "demo.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/demo.apk"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/demo.apk", "rm -f /data/local/tmp/demo.apk"}},
        ApkInstallCase{"double_quote_in_name_direct_under_plain_name",
                       "a",
                       "say \"hi\".apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}},
        ApkInstallCase{"double_quote_in_folder_direct_under_plain_name",
                       "say \"hi\"/b",
                       "demo.apk",
                       false,
                       PmFails(1),
                       0,
                       {"SEND /data/local/tmp/<R>", "SEND /data/local/tmp/<R>"},
                       {"pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>",
                        "pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}},
        ApkInstallCase{"double_quote_in_folder_and_chinese_name",
                       "say \"hi\"",
                       "中文应用.apk",
                       true,
                       PmFails(1),
                       0,
                       {"SEND /sdcard/<R>", "SEND /data/local/tmp/<R>"},
                       {"pm install -r -s /sdcard/<R>", "rm -f /sdcard/<R>",
                        "pm install -r -f /data/local/tmp/<R>", "rm -f /data/local/tmp/<R>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, ApkInstallEdgeCases) {
  // A file that is not there fails the first attempt and is not tried again.
  EXPECT_EQ(InstallApkFile((dir_.Path() / "gone.apk").string(), false), iarError);
  EXPECT_TRUE(Shell().empty());

  // A folder with a double quote: the plain name is a link in a temporary folder of its own, gone after.
  TempDir tmp;
  {
    // TMPDIR is pointed at tmp so the temporary link folder lands where it can be checked. It goes
    // back when the block ends.
    TScopedEnv tmpDir("TMPDIR", tmp.Path().string());
    fs::path quoted = dir_.Path() / "say \"hi\"" / "demo.apk";
    fs::create_directories(quoted.parent_path());
    qztest::MakeApk(quoted);
    // The returned hook is called at once: the first pm install fails, which forces the second
    // attempt that needs the plain-name link.
    PmFails(1)(*server_);
    EXPECT_EQ(InstallApkFile(quoted.string(), false), iarInstalled);
  }
  // Nothing of the link or its folder may remain after the install.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));

  // Two devices and none selected: the adb layer's 8 reaches the host as 7.
  server_->AddDevice("SECOND", "Other");
  fs::path apk = dir_.Path() / "demo.apk";
  qztest::MakeApk(apk);
  // With two devices and no serial chosen, the installer cannot pick one.
  EXPECT_EQ(InstallApkFile(apk.string(), false), iarMoreThanOneDevice);

  // The adb port held by something that is not an adb server: the layer's 9 reaches the host as 8.
  adbtest::LoopbackPeer web([](int Fd) { adbtest::LoopbackPeer::Write(Fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); });
  // This overrides the fixture's port for the rest of the test body only.
  TScopedEnv webPort("ANDROID_ADB_SERVER_PORT", std::to_string(web.Port()));
  EXPECT_EQ(InstallApkFile(apk.string(), false), iarServiceConflict);
}

TEST_F(DeviceTest, TwoInstallsAtOnceUseTheirOwnNames) {
  fs::path a = dir_.Path() / "a.apk", b = dir_.Path() / "b.apk";
  qztest::MakeApk(a, {.packageName = "com.example.a", .versionCode = "1", .versionName = "1", .minSdk = "8",
                      .label = "A", .zhLabel = "", .icon = true});
  qztest::MakeApk(b, {.packageName = "com.example.b", .versionCode = "1", .versionName = "1", .minSdk = "8",
                      .label = "B", .zhLabel = "", .icon = true});
  // Both results start at -2, so a thread that never assigned its result cannot pass as 0.
  TInstallApkResult ra = -2, rb = -2;
  // Both installs run against the one fake device at the same time. The joins come before the
  // results are read, so both writes are seen.
  std::thread ta([&] { ra = InstallApkFile(a.string(), false); });
  std::thread tb([&] { rb = InstallApkFile(b.string(), false); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, 0);
  EXPECT_EQ(rb, 0);
  std::set<std::string> packages = server_->Packages(kSerial);
  EXPECT_EQ(packages.count("com.example.a") + packages.count("com.example.b"), 2u);
  std::vector<std::string> sends;
  // Raw names here, not Generic ones, so two distinct random names stay distinguishable.
  for (const std::string& s : server_->SyncLog(kSerial))
    if (s.rfind("SEND ", 0) == 0) sends.push_back(s);
  ASSERT_EQ(sends.size(), 2u);
  // Different remote names mean neither push overwrote the other's file.
  EXPECT_NE(sends[0], sends[1]);
}

// ---- qpk packages ----

struct QpkCase {
  const char* name;
  // Spliced in after the PackageName line as is, so each line must end in "\r\n" itself.
  std::string info;      // lines of [Info] after PackageName
  std::string commands;  // lines of [Command]
  std::function<void(fakeadb::FakeAdbServer&)> arrange;
  TInstallQpkResult result;
  // Null means only the result code and the cleanup are checked.
  std::function<void(DeviceTest&)> check = nullptr;
};

class QpkInstall : public DeviceTest, public ::testing::WithParamInterface<QpkCase> {
 public:
  // A package around a real apk: app.apk, data/readme.txt (24 bytes), icon.png and the given Config.ini.
  fs::path MakeQpk(const std::string& ConfigText, std::vector<qztest::ZipEntry> Extra = {}) {
    // src.apk is made once and reused, so every package of a test carries the same apk. It also
    // stays beside game.qpk as a real file outside the unpack folder.
    fs::path apk = dir_.Path() / "src.apk";
    if (!fs::exists(apk)) qztest::MakeApk(apk);
    // Each call rewrites game.qpk in place.
    fs::path qpk = dir_.Path() / "game.qpk";
    // Config.ini is stored through qz::Utf8ToGbk rather than as UTF-8. Extra entries follow the
    // four fixed ones.
    std::vector<qztest::ZipEntry> entries = {{"Config.ini", qz::Utf8ToGbk(ConfigText)},
                                             {"icon.png", qztest::TinyPng()},
                                             {"app.apk", qztest::ReadFile(apk)},
                                             {"data/readme.txt", std::string(24, 'r')}};
    entries.insert(entries.end(), Extra.begin(), Extra.end());
    qztest::MakeZip(qpk, entries);
    return qpk;
  }
  bool UnpackFolderLeft() const {
    // An unpack folder is recognised by its "~6183_" prefix directly in dir_. Deeper folders are
    // not searched.
    for (const auto& e : fs::directory_iterator(dir_.Path()))
      if (e.path().filename().string().rfind("~6183_", 0) == 0) return true;
    return false;
  }
  // Host folder that backs the fake device's storage. Paths are given without a leading slash.
  fs::path OnPhone(const std::string& Path) const { return server_->Root(kSerial) / Path; }

  // One install of Qpk, with where it unpacked while it ran (seen from the progress callback) and the mode
  // of the folder above that. Book, when given, stands for the user and group databases.
  struct TUnpackRun {
    TInstallQpkResult result = -1;
    // Stays empty when the callback never saw UnpackFolder set.
    fs::path folder;
    // Stays 0 when stat failed or no folder was seen.
    mode_t parentMode = 0;
  };
  static TUnpackRun InstallSeeingUnpack(const fs::path& Qpk, const qz::TAccountBook* Book = nullptr) {
    struct Seen {
      TQpkInstaller* installer = nullptr;
      TUnpackRun run;
    } seen;
    // The callback keeps only the first non-empty UnpackFolder it sees. It stats that folder's
    // parent at once, while the unpack is still in place.
    TQpkProgressProc proc = [](void* User, double) {
      auto* s = static_cast<Seen*>(User);
      if (!s->run.folder.empty() || s->installer->UnpackFolder.empty()) return;
      s->run.folder = s->installer->UnpackFolder;
      struct stat st {};
      // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
      // file-type bits.
      if (stat(s->run.folder.parent_path().c_str(), &st) == 0) s->run.parentMode = st.st_mode & 07777;
    };
    TQpkInstaller installer(Qpk.string(), false, kSerial, &seen, proc);
    // A book replaces the installer's Accounts only when one is given. Otherwise the installer
    // keeps what it was built with.
    if (Book) installer.Accounts = *Book;
    // This has to be set before Install, because the callback dereferences it.
    seen.installer = &installer;
    seen.run.result = installer.Install();
    return seen.run;
  }
};

// Group databases in which the folders' groups have another member, or none but the user.
qz::TAccountBook GroupBook(bool Shared) {
  qz::TAccountBook book;
  // Every group id is answered either with one other member or with an empty list, depending on
  // Shared.
  book.ListedMembers = [Shared](gid_t) {
    return std::optional<std::vector<std::string>>(Shared ? std::vector<std::string>{"someone-else"}
                                                          : std::vector<std::string>{});
  };
  // No name resolves to a user, and no other user has the group as primary. So only ListedMembers
  // differs between the two books.
  book.UserId = [](const std::string&) -> std::optional<uid_t> { return std::nullopt; };
  book.OtherWithPrimaryGroup = [](gid_t, uid_t) -> std::optional<bool> { return false; };
  return book;
}

TEST_P(QpkInstall, ResultCodes) {
  const QpkCase& c = GetParam();
  // The lines end in CRLF. Info goes under [Info] after the package name, and commands under
  // [Command].
  fs::path qpk = MakeQpk("[Info]\r\nPackageName=com.example.game\r\n" + c.info + "[Command]\r\n" + c.commands);
  c.arrange(*server_);
  // Null user data and no callback: the install runs without progress reports.
  TQpkInstaller installer(qpk.string(), false, kSerial, nullptr, nullptr);
  EXPECT_EQ(installer.Install(), c.result);
  // Whether a case passes or fails, the unpack folder must be gone.
  EXPECT_FALSE(UnpackFolderLeft());
  if (c.check) c.check(*this);
}

// Codes seen: 2 when QpkVersion is too high, before any shell command; 3 when SdkVersion 20 is
// asked while 19 passes; 4 when df shows too little space; 5 when free space cannot be told; -1
// for failing commands. An unreadable getprop answer lets even SdkVersion 99 pass. Unknown verbs,
// drive-letter targets and uninstalls of absent packages are passed over without failing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QpkInstall,
    ::testing::Values(
        QpkCase{"installs_pushes_and_uninstalls", "", "inst=app.apk\r\npush=data|/sdcard/games/\r\nuninst=com.old\r\n",
                [](fakeadb::FakeAdbServer& s) { s.AddPackage(kSerial, "com.old"); }, 0,
                [](DeviceTest& t) {
                  // The cast is valid because the running fixture is a QpkInstall, while check
                  // only takes a DeviceTest&.
                  auto& q = static_cast<QpkInstall&>(t);
                  // com.old was removed and only the apk's package remains.
                  EXPECT_EQ(q.server_->Packages(kSerial), (std::set<std::string>{"com.example.demo"}));
                  // Pushing the folder "data" to "/sdcard/games/" puts the folder itself under the
                  // target.
                  EXPECT_EQ(qztest::ReadFile(q.OnPhone("sdcard/games/data/readme.txt")), std::string(24, 'r'));
                }},
        QpkCase{"format_version_too_high", "QpkVersion=2\r\n", "inst=app.apk\r\n", kNothing, 2,
                [](DeviceTest& t) { EXPECT_TRUE(static_cast<QpkInstall&>(t).Shell().empty()); }},
        QpkCase{"sdk_too_low", "SdkVersion=20\r\n", "inst=app.apk\r\n", kNothing, 3},
        QpkCase{"sdk_equal_passes", "SdkVersion=19\r\n", "push=data|/sdcard/x/\r\n", kNothing, 0},
        QpkCase{"sdk_unreadable_passes", "SdkVersion=99\r\n", "push=data|/sdcard/x/\r\n",
                [](fakeadb::FakeAdbServer& s) { s.ScriptShell(kSerial, {"getprop"}, "unknown\n"); }, 0},
        QpkCase{"no_space", "", "inst=app.apk\r\n",
                [](fakeadb::FakeAdbServer& s) { s.SetDf(kSerial, 1000, 1); }, 4},
        QpkCase{"free_space_unknown", "", "inst=app.apk\r\n",
                [](fakeadb::FakeAdbServer& s) { s.SetStorageCard(kSerial, false); }, 5},
        QpkCase{"no_commands", "", "", kNothing, -1},
        QpkCase{"inst_of_missing_file_stops", "", "inst=nothere.apk\r\npush=data|/sdcard/x/\r\n", kNothing, -1,
                [](DeviceTest& t) {
                  // The push after the failed inst never ran.
                  EXPECT_FALSE(fs::exists(static_cast<QpkInstall&>(t).OnPhone("sdcard/x")));
                }},
        QpkCase{"blank_outside_quotes_fails", "", "inst=my app.apk\r\n", kNothing, -1},
        QpkCase{"unknown_verb_passed_over", "", "launch=app\r\npush=data|/sdcard/x/\r\n", kNothing, 0},
        QpkCase{"push_source_outside_folder", "", "push=../../..|/sdcard/x/\r\n", kNothing, -1},
        QpkCase{"sources_named_in_other_case", "",
                "inst=APP.Apk\r\npush=DATA/Readme.TXT|/sdcard/x/\r\npush=Data|/sdcard/y/\r\n", kNothing, 0,
                [](DeviceTest& t) {
                  // Sources match in any case. APP.Apk finds app.apk, a file push lands directly
                  // in x, and the folder given as "Data" arrives under the archive's own name
                  // "data".
                  auto& q = static_cast<QpkInstall&>(t);
                  EXPECT_EQ(q.server_->Packages(kSerial).count("com.example.demo"), 1u);
                  EXPECT_EQ(qztest::ReadFile(q.OnPhone("sdcard/x/readme.txt")), std::string(24, 'r'));
                  EXPECT_EQ(qztest::ReadFile(q.OnPhone("sdcard/y/data/readme.txt")), std::string(24, 'r'));
                }},
        // src.apk lies beside the package, outside the unpack folder.
        QpkCase{"source_in_other_case_outside_folder", "", "inst=../SRC.APK\r\n", kNothing, -1,
                [](DeviceTest& t) { EXPECT_TRUE(static_cast<QpkInstall&>(t).server_->Packages(kSerial).empty()); }},
        QpkCase{"failed_push_fails", "", "push=data|/sdcard/x/\r\n",
                [](fakeadb::FakeAdbServer& s) { s.FailNextSync(kSerial, "read-only file system"); }, -1},
        QpkCase{"windows_drive_target_writes_nothing", "", "push=data|C:\\games\\\r\npush=data|/sdcard/y/\r\n",
                kNothing, 0,
                [](DeviceTest& t) {
                  // The drive-letter entry wrote nothing, yet the next push still ran.
                  EXPECT_TRUE(fs::exists(static_cast<QpkInstall&>(t).OnPhone("sdcard/y/data/readme.txt")));
                }},
        QpkCase{"uninst_of_absent_package_ignored", "", "uninst=com.absent\r\n", kNothing, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QpkInstall, EdgesOfTheRun) {
  // Free space exactly equal to the payload passes (app.apk + 24 bytes, in whole KiB here).
  fs::path qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n");
  TPackageInfo record;
  {
    // TQpkInfo is reference-counted: AddRef follows new and Release ends its use. The record is
    // copied out first, so it outlives the object.
    TQpkInfo* info = new TQpkInfo;
    info->AddRef();
    ASSERT_TRUE(info->LoadFile(qpk.string()));
    record = info->PackageInfo();
    info->Release();
  }
  // FileSize is the payload figure the space check is compared with.
  const int64_t size = record.FileSize;
  // Pad the payload to whole KiB so df's figure can equal it.
  const int64_t pad = (1024 - size % 1024) % 1024;
  qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n",
                {{"pad.bin", std::string(pad, 'p')}});
  // A free figure exactly equal to the padded payload in KiB passes.
  server_->SetDf(kSerial, 1 << 20, static_cast<uint64_t>((size + pad) / 1024));
  EXPECT_EQ(TQpkInstaller(qpk.string(), false, kSerial, nullptr, nullptr).Install(), 0);
  // One KiB less is refused with 4.
  server_->SetDf(kSerial, 1 << 20, static_cast<uint64_t>((size + pad) / 1024 - 1));
  EXPECT_EQ(TQpkInstaller(qpk.string(), false, kSerial, nullptr, nullptr).Install(), 4);
  // Space is set large again so the cases below are not refused for lack of it.
  server_->SetDf(kSerial, 1 << 20, 1 << 20);

  // A file that is not a package, and a package whose name would move the unpack folder elsewhere.
  qztest::WriteFile(dir_.Path() / "text.qpk", "no zip");
  // A file that is not a zip fails as 1.
  EXPECT_EQ(TQpkInstaller((dir_.Path() / "text.qpk").string(), false, kSerial, nullptr, nullptr).Install(), 1);
  // Names with path separators, a drive colon or ".." are refused with 1, before anything is
  // unpacked.
  for (const char* name : {"../../evil", "a/b", "C:x", ".."}) {
    SCOPED_TRACE(name);
    qpk = MakeQpk(std::string("[Info]\nPackageName=") + name + "\n[Command]\npush=data|/sdcard/x/\n");
    EXPECT_EQ(TQpkInstaller(qpk.string(), false, kSerial, nullptr, nullptr).Install(), 1);
  }
  // The last shell command, if there is any, must be no push.
  EXPECT_TRUE(Shell().empty() || Shell().back().find("push") == std::string::npos);

  // Unpacking that fails leaves no folder behind.
  qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n",
                {{"big.bin", std::string(5000, 'B')}});
  std::string bytes = qztest::ReadFile(qpk);
  size_t at = bytes.find("big.bin");
  // XOR with a fixed mask garbles ten bytes shortly after the first place the entry name appears
  // in the archive, so reading that entry fails.
  for (size_t i = at + 10; i < at + 20; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  qztest::WriteFile(qpk, bytes);
  // A failed unpack is reported as 6, and the check below requires that no folder remains.
  EXPECT_EQ(TQpkInstaller(qpk.string(), false, kSerial, nullptr, nullptr).Install(), 6);
  EXPECT_FALSE(UnpackFolderLeft());
}

TEST_F(QpkInstall, ExistingFolderOfTheUserIsLeftAlone) {
  // The user's own folder already carries the exact name an unpack would use.
  fs::path mine = dir_.Path() / "~6183_com.example.game";
  qztest::WriteFile(mine / "mine.txt", "keep me");
  fs::path qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n");
  EXPECT_EQ(TQpkInstaller(qpk.string(), false, kSerial, nullptr, nullptr).Install(), 0);
  EXPECT_EQ(qztest::ReadFile(mine / "mine.txt"), "keep me");
  // The install used none of the user's folder and left no folder of its own beside it.
  EXPECT_EQ(FolderContents(dir_.Path()), (std::vector<std::string>{"game.qpk", "src.apk", "~6183_com.example.game"}));
}

// A package whose folder may not be written (read-only media) unpacks into a fresh folder of the user's
// alone below the cache folder, removed afterwards. The folder's permission bits decide, for root too, so
// a folder made 0555 stands for read-only media here whoever runs the test.
TEST_F(QpkInstall, FolderThatMayNotBeWrittenUnpacksIntoAPrivateCacheFolder) {
  TempDir cacheHome;
  // Puts back the folder's mode whatever happens below.
  struct Restore {
    const fs::path& folder;
    // The destructor gives the folder back mode 0755 even when an ASSERT ends the test early, so
    // TempDir can delete it.
    ~Restore() { chmod(folder.c_str(), 0755); }
  } restore{dir_.Path()};
  TScopedEnv cache("XDG_CACHE_HOME", cacheHome.Path().string());
  // The cache folder the installer uses below XDG_CACHE_HOME.
  const fs::path vendor = cacheHome / "Qz6183";
  fs::path qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n");

  TUnpackRun seen;
  // Each call keeps the latest run in seen for the checks that follow.
  auto install = [&] {
    seen = InstallSeeingUnpack(qpk);
    return seen.result;
  };

  // A private folder that may be written: beside the package, as always.
  EXPECT_EQ(install(), 0);
  // Compared with the canonical path, because the reported folder is resolved.
  EXPECT_EQ(seen.folder, fs::canonical(dir_.Path()) / "~6183_com.example.game");
  // When unpacking beside the package works, the cache folder is not even created.
  EXPECT_FALSE(fs::exists(vendor));

  // 0555 makes dir_ unwritable, which sends the unpack to the cache.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
  // The earlier push is cleared, so the readme check proves that this run pushed.
  fs::remove_all(OnPhone("sdcard/x"));
  EXPECT_EQ(install(), 0);
  EXPECT_EQ(qztest::ReadFile(OnPhone("sdcard/x/data/readme.txt")), std::string(24, 'r'));
  EXPECT_EQ(seen.folder.filename(), "~6183_com.example.game") << "the same name rule inside";
  EXPECT_EQ(seen.folder.parent_path().parent_path(), vendor);
  EXPECT_EQ(seen.folder.parent_path().filename().string().rfind("qpk-", 0), 0u);
  EXPECT_EQ(seen.parentMode, 0700u);
  EXPECT_TRUE(fs::exists(vendor));
  // The qpk-* folder is removed, while the vendor folder itself stays.
  EXPECT_TRUE(fs::is_empty(vendor)) << "the temporary folder is gone";
  EXPECT_EQ(FolderContents(dir_.Path()), (std::vector<std::string>{"game.qpk", "src.apk"}));

  // A cache folder that others may change is not used: the unpacking fails and nothing is left.
  ASSERT_EQ(chmod(vendor.c_str(), 0777), 0);
  EXPECT_EQ(install(), 6);
  EXPECT_TRUE(seen.folder.empty());
  EXPECT_TRUE(fs::is_empty(vendor));
}

// Only a folder that no other user may change holds the unpacked files beside the package: in any other the
// files could be swapped between unpacking and pushing, so they go to a private folder of the user's cache.
TEST_F(QpkInstall, UnpackPlaceByTheModeOfThePackagesFolder) {
  TempDir cacheHome;
  TScopedEnv cache("XDG_CACHE_HOME", cacheHome.Path().string());
  const fs::path vendor = cacheHome / "Qz6183";
  const fs::path qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n");
  const bool root = geteuid() == 0;
  const qz::TAccountBook alone = GroupBook(false), shared = GroupBook(true);
  // -1 marks "the running user". Such folders are never passed to chown.
  constexpr uid_t kMine = static_cast<uid_t>(-1);
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;  // kMine: the user running the test
    const qz::TAccountBook* book;
    bool beside;
  } cases[] = {
      {"private", 0700, kMine, nullptr, true},
      {"group_writable_group_of_one", 0770, kMine, &alone, true},
      {"group_writable_shared_group", 0770, kMine, &shared, false},
      {"writable_for_all", 0777, kMine, nullptr, false},
      {"sticky_mine", 01777, kMine, nullptr, false},
      {"sticky_roots", 01777, 0, nullptr, false},
      {"sticky_anothers", 01777, 65534, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = dir_ / c.name;
    // For the root-owned case a non-root run uses /tmp, but only if /tmp is root-owned with mode
    // 01777. Otherwise the case is skipped.
    if (c.owner == 0 && !root) {
      // Root's sticky folder for everyone: the system's own temporary folder.
      struct stat st {};
      if (stat("/tmp", &st) != 0 || st.st_uid != 0 || (st.st_mode & 07777) != 01777) continue;
      folder = "/tmp";
    } else if (c.owner != kMine && c.owner != 0 && !root) {
      continue;  // a folder of another user can only be made as root
    } else {
      fs::create_directory(folder);
    }
    // The case name and the name of dir_ are part of the package name, so packages of different
    // runs in the shared /tmp do not collide.
    const fs::path package = folder / ("qpk-" + std::string(c.name) + "-" + dir_.Path().filename().string() + ".qpk");
    fs::copy_file(qpk, package, fs::copy_options::overwrite_existing);
    // /tmp itself is never chmod-ed.
    ASSERT_TRUE(folder == "/tmp" || chmod(folder.c_str(), c.mode) == 0);
    if (c.owner != kMine && folder != "/tmp") {
      // A gid of -1 leaves the folder's group as it is.
      ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    fs::remove_all(OnPhone("sdcard/x"));

    const TUnpackRun run = InstallSeeingUnpack(package, c.book);
    std::error_code ec;
    // The package is removed at once through an error_code, so a missing file does not throw.
    fs::remove(package, ec);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(qztest::ReadFile(OnPhone("sdcard/x/data/readme.txt")), std::string(24, 'r'));
    EXPECT_EQ(run.folder.filename(), "~6183_com.example.game");
    if (c.beside) {
      // Beside: the unpack's parent is the package's own folder, resolved.
      EXPECT_EQ(run.folder.parent_path(), fs::canonical(folder));
    } else {
      EXPECT_EQ(run.folder.parent_path().parent_path(), vendor);
      EXPECT_EQ(run.parentMode, 0700u);
      EXPECT_TRUE(fs::is_empty(vendor)) << "the temporary folder is gone";
    }
    // Wherever it unpacked, the folder is gone once Install returns.
    EXPECT_FALSE(fs::exists(run.folder)) << "removed after the install";
  }
}

// A package that would unpack to far more than it holds, or into very many files, is refused before the
// cache fills: the install fails as an unpack failure and leaves nothing in the cache or beside it.
TEST_F(QpkInstall, BombsAndFloodsOfEntriesAreRefused) {
  TempDir cacheHome;
  TScopedEnv cache("XDG_CACHE_HOME", cacheHome.Path().string());
  const fs::path vendor = cacheHome / "Qz6183";
  // Open to all: the package unpacks in the cache.
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  // A folder open to all makes every package here unpack in the cache.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  const std::string config = "[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n";
  std::vector<qztest::ZipEntry> flood;
  // 10000 one-byte entries under many/, which the MakeQpk entries push past 10000.
  for (int i = 0; i < 10000; ++i) flood.push_back({"many/" + std::to_string(i), "f"});
  // Free space is large, so a refusal can only come from the unpack itself, code 6.
  server_->SetDf(kSerial, 128ull << 20, 64ull << 20);  // the phone takes what the package declares
  // The cases: 100 MiB of zeros that compress small; 4 bytes that claim nearly 4 GiB; 8 MiB held
  // while 4096 bytes are declared; and over ten thousand entries.
  const struct {
    const char* name;
    std::vector<qztest::ZipEntry> extra;
    uint32_t declared;  // the size bomb.bin claims, 0: its real size
  } cases[] = {
      {"hundred_mib_of_zeros", {{"data/bomb.bin", std::string(100u << 20, '\0')}}, 0},
      {"declares_four_gib", {{"data/bomb.bin", "tiny"}}, 0xFFFFFFF0u},
      {"holds_more_than_declared", {{"data/bomb.bin", std::string(8u << 20, '\0')}}, 4096},
      {"ten_thousand_entries_and_more", flood, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path built = MakeQpk(config, c.extra);
    // The entry's recorded size is rewritten after the archive is built.
    if (c.declared) qztest::DeclareZipEntrySize(built, "data/bomb.bin", c.declared);
    const fs::path qpk = shared / "game.qpk";
    // Moved into the open folder so it unpacks in the cache.
    fs::rename(built, qpk);
    // Every case here is a package under 1 MiB on disk.
    EXPECT_LT(fs::file_size(qpk), 1u << 20) << "a small package";
    EXPECT_EQ(InstallSeeingUnpack(qpk).result, 6);
    EXPECT_TRUE(fs::is_empty(vendor));
    EXPECT_EQ(FolderContents(shared), std::vector<std::string>{"game.qpk"});
    // No push happened, so no command ran.
    EXPECT_FALSE(fs::exists(OnPhone("sdcard/x"))) << "no command ran";
  }

  // A package of the same files within the bounds installs.
  fs::rename(MakeQpk(config, {{"data/zeros.bin", std::string(1u << 20, '\0')}}), shared / "game.qpk");
  // 1 MiB of zeros stays within the bounds and installs in full.
  EXPECT_EQ(InstallSeeingUnpack(shared / "game.qpk").result, 0);
  EXPECT_EQ(fs::file_size(OnPhone("sdcard/x/data/zeros.bin")), 1u << 20);
}

// The phone answers df without a figure, so the card is looked for among the device library's records;
// here one record names a temporary folder as the card's PC folder.
TEST_F(QpkInstall, StorageCardSeenAsAPcFolder) {
  TempDir card;
  // df fails 100 times, enough for every run in this test, so the card has to come from the unit
  // records.
  server_->ScriptShell(kSerial, {"df"}, "/system/bin/sh: df: not found\n", 100);
  // Builds a GetUnits replacement that fills two records and returns 2. The first record, for
  // "OTHER", points at the card folder, so a match must come from the serial and not from the
  // record's position.
  auto units = [&card](const char* Serial, const std::string& Drive) {
    return [&card, Serial, Drive](THandsetUnitInfo* List) {
      qz::CopyToFixed(List[0].Serial, u"OTHER");
      qz::CopyToFixed(List[0].Drive, qz::Utf8ToUtf16(card.Path().string()));
      qz::CopyToFixed(List[1].Serial, qz::Utf8ToUtf16(Serial));
      qz::CopyToFixed(List[1].Drive, qz::Utf8ToUtf16(Drive));
      return 2;
    };
  };
  // The lower-case /sdcard/ target is rewritten to the card folder. The upper-case one goes to the
  // phone unchanged.
  fs::path qpk = MakeQpk(
      "[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/games/\npush=data|/SDCARD/games/\n");

  TQpkInstaller installer(qpk.string(), false, kSerial, nullptr, nullptr);
  installer.GetUnits = units("ser1al", card.Path().string());  // the serial matches without regard to case
  EXPECT_EQ(installer.Install(), 0);
  // CardRoot is the drive with a slash added.
  EXPECT_EQ(installer.CardRoot, card.Path().string() + "/");
  EXPECT_EQ(qztest::ReadFile(card / "games/data/readme.txt"), std::string(24, 'r')) << "copied on the PC side";
  EXPECT_FALSE(fs::exists(OnPhone("sdcard/games")));
  EXPECT_TRUE(fs::exists(OnPhone("SDCARD/games/data/readme.txt"))) << "capitals are not rewritten";

  // No record of this phone with a drive: the free space cannot be told.
  TQpkInstaller noDrive(qpk.string(), false, kSerial, nullptr, nullptr);
  // A matching record whose drive is empty gives 5.
  noDrive.GetUnits = units(kSerial.c_str(), "");
  EXPECT_EQ(noDrive.Install(), 5);
  // Without a GetUnits replacement the real library is asked, and the result is 5 as well.
  TQpkInstaller realLibrary(qpk.string(), false, kSerial, nullptr, nullptr);
  EXPECT_EQ(realLibrary.Install(), 5) << "the device library reports no card folders";
}

TEST_F(QpkInstall, ProgressEndsAtHundred) {
  fs::path qpk = MakeQpk("[Info]\nPackageName=com.example.game\n[Command]\npush=data|/sdcard/x/\n",
                         {{"big.bin", qztest::RandomBytes(8 << 20, 7)}});
  struct Seen {
    std::vector<double> values;
    std::thread::id thread;
    bool otherThread = false;
  } seen;
  // The test thread's id is taken before the install, to compare with every callback's thread.
  seen.thread = std::this_thread::get_id();
  TQpkProgressProc proc = [](void* User, double Percent) {
    auto* s = static_cast<Seen*>(User);
    s->values.push_back(Percent);
    if (std::this_thread::get_id() != s->thread) s->otherThread = true;
  };
  TQpkInstaller installer(qpk.string(), false, kSerial, &seen, proc);
  // Polling every millisecond gives several reports while the large entry unpacks.
  installer.PollInterval = std::chrono::milliseconds(1);
  EXPECT_EQ(installer.Install(), 0);
  ASSERT_FALSE(seen.values.empty());
  EXPECT_FALSE(seen.otherThread) << "progress is reported on the installing thread";
  // Progress ends at exactly 100, never decreases and starts at 0 or more.
  EXPECT_DOUBLE_EQ(seen.values.back(), 100.0);
  EXPECT_TRUE(std::is_sorted(seen.values.begin(), seen.values.end()));
  EXPECT_GE(seen.values.front(), 0.0);

  // Without a callback nothing is called and the run is the same.
  EXPECT_EQ(TQpkInstaller(qpk.string(), false, kSerial, nullptr, nullptr).Install(), 0);
}

}  // namespace
