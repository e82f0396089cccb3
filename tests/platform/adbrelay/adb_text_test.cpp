// The adb layer's pure text work, on captured output: quoting checked against a real POSIX shell, argument
// splitting, and the readers of devices-l, df, pm, am and the server's FAIL texts.

#include <gtest/gtest.h>

#include <chrono>

#include "AdbCodes.h"
#include "AdbText.h"
#include "uRunBounded.h"

namespace {

using namespace adbrelay;

// Runs /bin/sh -c Script and returns its standard output (bounded wait).
std::string RunShell(const std::string& Script) {
  // Runs the command with a ten-second bound, so a shell that hangs fails the test instead of
  // stalling the suite.
  qz::TRunOptions options;
  options.Timeout = std::chrono::seconds(10);
  options.Output = qz::TRunStream::Capture;
  // Only the captured standard output is returned; the exit status is not checked here, so a
  // quoting fault shows up as a mismatch in the output bytes.
  return qz::RunBounded({"/bin/sh", "-c", Script}, options).Output;
}

// The argument list mixes spaces, quotes, backslashes, $ and backtick expansions, globs, a newline
// and non-ASCII text, so the quoting is checked by a real shell rather than against an expected
// string.
TEST(DeviceShellQuoting, EveryArgumentReachesTheShellProgramAsItself) {
  const std::vector<std::string> args = {
      "plain", "", "two words", "it's", "\"double\"", "a;rm -rf /", "$HOME ${x} $(id)", "`id`", "back\\slash",
      "中文 路径/文件.apk", "line\nbreak", "*?[a]", "'", "''\\'",
  };
  // printf repeats its format for each argument: one NUL-ended record per argument the shell passed on.
  std::string got = RunShell("printf '%s\\0' " + DeviceShellCommand(args));
  // The expected stream is each argument followed by one NUL, so the empty argument becomes a lone
  // NUL and a dropped or merged word changes the byte count.
  std::string expected;
  // The terminator is built with std::string(1, '\0') because appending a "\0" literal would
  // append nothing.
  for (const std::string& a : args) expected += a + std::string(1, '\0');
  EXPECT_EQ(got, expected);
}

TEST(DeviceShellQuoting, SingleQuotesAroundEveryWord) {
  // The embedded quote closes the single-quoted run, adds an escaped quote, then reopens it: it's
  // becomes 'it'\''s'.
  EXPECT_EQ(QuoteForDeviceShell("it's"), "'it'\\''s'");
  // An empty word still produces '' so it reaches the device as an empty argument rather than
  // disappearing.
  EXPECT_EQ(DeviceShellCommand({"pm", "install", ""}), "'pm' 'install' ''");
}

TEST(SplitArguments, HonoursDoubleQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Quotes may join with the text around them ("a\"b c\"d e" gives "ab cd" and "e"). An unclosed
  // quote runs to the end of the text. A lone pair of quotes gives one empty word, while blank
  // text gives none. Tabs separate words like spaces.
  const Case cases[] = {
      {"-r -f \"/home/me/my app.apk\"", {"-r", "-f", "/home/me/my app.apk"}},
      {"  -r \t -s  /sdcard/a.apk  ", {"-r", "-s", "/sdcard/a.apk"}},
      {"-W -n com.qz6183.zhushou/.Main", {"-W", "-n", "com.qz6183.zhushou/.Main"}},
      {"\"\"", {""}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"-r \"unclosed path", {"-r", "unclosed path"}},
      {"\"it's; $x `y`\"", {"it's; $x `y`"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitArguments(c.text), c.words) << c.text;
}

TEST(ParseDevicesList, ReadsSerialStateAndModel) {
  const std::string answer =
      "emulator-5554          device product:sdk_gphone_x86 model:Android_SDK_built_for_x86 device:generic_x86 "
      "transport_id:1\n"
      "0123456789ABCDEF       unauthorized usb:1-1 transport_id:2\r\n"
      "ZX1G22 no permissions (user in plugdev group; are your udev rules wrong?); see "
      "[http://developer.android.com/tools/device.html] usb:1-2 transport_id:3\n"
      "192.168.1.5:5555       offline transport_id:4\n"
      "my phone               device model:X_1 transport_id:5\n"
      "\n"
      "HT4A1 device\n";
  // The input covers CRLF endings, a blank line, a serial containing a space, a two-word state
  // with a long explanation, and lines with and without a model: key.
  const std::vector<TAdbDeviceEntry> devices = ParseDevicesList(answer);
  struct Expected {
    const char* serial;
    const char* state;
    const char* model;
  };
  const Expected expected[] = {
      {"emulator-5554", "device", "Android_SDK_built_for_x86"},
      {"0123456789ABCDEF", "unauthorized", ""},
      {"ZX1G22", "no permissions", ""},
      {"192.168.1.5:5555", "offline", ""},
      {"my phone", "device", "X_1"},
      {"HT4A1", "device", ""},
  };
  // ASSERT stops the test here so the loop below never indexes past the shorter of the two arrays.
  ASSERT_EQ(devices.size(), std::size(expected));
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i].Serial, expected[i].serial) << i;
    EXPECT_EQ(devices[i].State, expected[i].state) << i;
    EXPECT_EQ(devices[i].Model, expected[i].model) << i;
  }
  // Empty output gives an empty list, not one blank entry.
  EXPECT_TRUE(ParseDevicesList("").empty());
}

TEST(ListedDeviceState, KeepsTheStatesAUserCanMakeReady) {
  // authorizing is grouped with unauthorized and connecting with offline. States a user cannot fix
  // from the phone, such as bootloader or recovery, and the empty text give no state.
  const std::pair<const char*, std::optional<TAdbDeviceState>> cases[] = {
      {"device", adbDeviceReady},           {"unauthorized", adbDeviceUnauthorized},
      {"authorizing", adbDeviceUnauthorized}, {"offline", adbDeviceOffline},
      {"connecting", adbDeviceOffline},     {"no permissions", std::nullopt},
      {"bootloader", std::nullopt},         {"recovery", std::nullopt},
      {"sideload", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& [state, expected] : cases) EXPECT_EQ(ListedDeviceState(state), expected) << state;
}

TEST(ParseDfOutput, ReadsTheFreeBytesOfEveryForm) {
  struct Case {
    const char* name;
    const char* output;
    TAdbResultCode code;
    int64_t freeBytes;  // -1: an answer without a readable figure
  };
  // Worked figures: toybox reports 1K blocks, so Available 4194303 gives 4194303 × 1024 =
  // 4294966272 bytes. Toolbox's 7.5G is read as 7.5 × 1024³ = 8053063680. The oldest form's "7642K
  // available" gives 7825408. The wrapped-name case takes its numbers from the line after the
  // filesystem name.
  const Case cases[] = {
      {"toybox", "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
                 "/dev/fuse        8388608 4194304   4194303  50% /storage/emulated\n",
       adbSuccess, 4194303LL * 1024},
      {"toybox through a pty", "Filesystem 1K-blocks Used Available Use% Mounted on\r\n"
                               "/dev/fuse 100 40 60 40% /sdcard\r\n",
       adbSuccess, 60 * 1024},
      {"toolbox", "Filesystem               Size     Used     Free   Blksize\n"
                  "/sdcard                 12.9G    5.1G     7.5G   4096\n",
       adbSuccess, static_cast<int64_t>(7.5 * 1024 * 1024 * 1024)},
      {"oldest", "/sdcard: 7654K total, 12K used, 7642K available (block size 32768)\n", adbSuccess, 7642LL * 1024},
      {"wrapped name", "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/block/platform/long-name\n"
                       "      100   50   50 50% /sdcard\n",
       adbSuccess, 50 * 1024},
      {"no storage card", "df: /sdcard: No such file or directory\n", adbNoStorageCard, 0},
      {"header only", "Filesystem 1K-blocks Used Available Use% Mounted on\n", adbSuccess, -1},
      {"not a number", "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/x 1 2 lots 3% /sdcard\n",
       adbSuccess, -1},
      {"shell error", "/system/bin/sh: df: not found\n", adbSuccess, -1},
      {"nothing", "", adbSuccess, -1},
  };
  for (const Case& c : cases) {
    TDfReading r = ParseDfOutput(c.output);
    EXPECT_EQ(r.Code, c.code) << c.name;
    // Known must be set only for a success with a figure. The no-storage-card case lists 0 but
    // expects Known false, because its code differs.
    EXPECT_EQ(r.Known, c.freeBytes >= 0 && c.code == adbSuccess) << c.name;
    if (r.Known) {
      EXPECT_EQ(r.FreeBytes, c.freeBytes) << c.name;
    }
  }
}

TEST(ClassifyOutput, PackageManagerAndActivityManager) {
  struct Case {
    const char* output;
    TAdbResultCode pm;
    TAdbResultCode am;
  };
  // pm counts only an exact Success line, so "Successful" fails. INSTALL_FAILED_MEDIA_UNAVAILABLE
  // maps to the missing-storage code, and other Failure reasons map to adbFailed. For am, a
  // "brought to the front" warning still counts as a start, while "Error" lines do not.
  const Case cases[] = {
      {"\tpkg: /data/local/tmp/a.apk\nSuccess\n", adbSuccess, adbFailed},
      {"Success\r\n", adbSuccess, adbFailed},
      {"\tpkg: /sdcard/a.apk\nFailure [INSTALL_FAILED_MEDIA_UNAVAILABLE]\n", adbNoStorageCard, adbFailed},
      {"\tpkg: /x.apk\nFailure [INSTALL_FAILED_ALREADY_EXISTS]\n", adbFailed, adbFailed},
      {"Failure\n", adbFailed, adbFailed},
      {"Error: Unknown option: -z\n", adbFailed, adbFailed},
      {"Successful\n", adbFailed, adbFailed},
      {"/system/bin/sh: pm: not found\n", adbFailed, adbFailed},
      {"", adbFailed, adbFailed},
      {"Starting: Intent { cmp=com.qz6183.zhushou/.Main }\nStatus: ok\nActivity: com.qz6183.zhushou/.Main\n"
       "ThisTime: 0\nTotalTime: 0\nComplete\n",
       adbFailed, adbSuccess},
      {"Starting: Intent { cmp=a/.Main }\nWarning: Activity not started, its current task has been brought to "
       "the front\n",
       adbFailed, adbSuccess},
      {"Starting: Intent { cmp=a/.Main }\nError type 3\nError: Activity class {a/a.Main} does not exist.\n",
       adbFailed, adbFailed},
      {"java.lang.SecurityException: Permission Denial\n", adbFailed, adbFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyPmOutput(c.output), c.pm) << c.output;
    EXPECT_EQ(ClassifyAmStartOutput(c.output), c.am) << c.output;
  }
  // Output that is empty or only a line ending counts as success for a command expected to print
  // nothing; any text, such as a permission error, counts as failure.
  EXPECT_EQ(ClassifyQuietOutput(""), adbSuccess);
  EXPECT_EQ(ClassifyQuietOutput("\r\n"), adbSuccess);
  EXPECT_EQ(ClassifyQuietOutput("mkdir: '/sdcard/x': Permission denied\n"), adbFailed);
}

TEST(ClassifyFailMessage, ServerTextsGiveTheirCodes) {
  struct Case {
    const char* message;
    TAdbResultCode code;
  };
  // An offline or unauthorized device is reported as adbNoDevice, like a missing one. Unrecognised
  // texts and the empty text fall back to adbFailed.
  const Case cases[] = {
      {"more than one device/emulator", adbMoreThanOneDevice},
      {"more than one device", adbMoreThanOneDevice},
      {"device 'HT4A1' not found", adbNoDevice},
      {"no devices/emulators found", adbNoDevice},
      {"device offline", adbNoDevice},
      {"device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set", adbNoDevice},
      {"cannot bind listener: Address already in use", adbFailed},
      {"", adbFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyFailMessage(c.message), c.code) << c.message;
}

TEST(SmallReaders, HexLengthsPathsAndPropertyValues) {
  // Four hex digits: 0x0029 = 2 × 16 + 9 = 41.
  EXPECT_EQ(ParseHex4("0029"), 41u);
  EXPECT_EQ(ParseHex4("FFFF"), 0xFFFFu);
  EXPECT_EQ(ParseHex4("00aB"), 0xABu);
  // Fewer than four characters, a non-hex digit or a sign each give no value.
  EXPECT_FALSE(ParseHex4("002"));
  EXPECT_FALSE(ParseHex4("00g0"));
  EXPECT_FALSE(ParseHex4("-001"));

  // A relative phone path gets a leading slash; an absolute one is kept as it is.
  EXPECT_EQ(AbsolutePhonePath("sdcard/6183Helper/"), "/sdcard/6183Helper/");
  EXPECT_EQ(AbsolutePhonePath("/data/local/tmp/a.apk"), "/data/local/tmp/a.apk");
  // A trailing slash is ignored, so the last named directory is returned.
  EXPECT_EQ(LastPathPart("/home/me/songs/"), "songs");
  EXPECT_EQ(LastPathPart("a.apk"), "a.apk");
  EXPECT_EQ(LastPathPart("/x/中文 名.mp3"), "中文 名.mp3");

  // Exactly one trailing line end, \n or \r\n, is removed. Inner and surrounding spaces stay, and
  // "a\n\n" keeps its first newline.
  EXPECT_EQ(PropValueFromOutput("19\n"), "19");
  EXPECT_EQ(PropValueFromOutput("19\r\n"), "19");
  EXPECT_EQ(PropValueFromOutput(" spaced \n"), " spaced ");
  EXPECT_EQ(PropValueFromOutput("a\n\n"), "a\n");
  EXPECT_EQ(PropValueFromOutput(""), "");
}

}  // namespace
