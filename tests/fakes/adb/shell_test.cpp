// The emulated device shell: how it splits command lines (seen through ShellLog) and what its commands do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "AdbWire.h"
#include "FakeAdbServer.h"
#include "TestFiles.h"

namespace fakeadb {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// One command line and what the shell must do with it, checked both through the reply text and
// through the log of split commands.
struct QuotingCase {
    const char* name;
    std::string line;
    // One argv per command the shell split out, in order; when it refuses a line, the last argv
    // ends with the first character it could not handle, e.g. "echo $HOME" logs {"echo", "$"}.
    std::vector<Argv> logged;
    std::string output;
};

// gtest finds this overload by argument-dependent lookup and prints only the case name in failure
// messages instead of the struct's bytes.
void PrintTo(const QuotingCase& C, std::ostream* Os) { *Os << C.name; }

class ShellQuoting : public testing::TestWithParam<QuotingCase> {};

// /sdcard/keep.txt exists in every case, so a case can show that a refused line ran nothing.
TEST_P(ShellQuoting, SplitsAsAPosixShellAndRunsNothingItCannotSplit) {
    const QuotingCase& c = GetParam();
    FakeAdbServer server;
    server.AddDevice("S", "M");
    qztest::WriteFile(server.Root("S") / "sdcard/keep.txt", "k");
    EXPECT_EQ(wire::Shell(server.Port(), "S", c.line), c.output);
    EXPECT_EQ(server.ShellLog("S"), c.logged);
    // In unquoted_variable and command_substitution the rm is split and logged but the file
    // survives, so the whole line is refused before any command in it runs;
    // input_from_missing_file shows the same for a redirect that cannot be opened.
    EXPECT_TRUE(fs::exists(server.Root("S") / "sdcard/keep.txt"));
}

// The shell appends the offending character and a newline to this prefix, e.g. kUnsupported +
// "|\n" for a pipe.
const std::string kUnsupported = "/system/bin/sh: unsupported syntax: ";

// The lambda at the end turns each case's name into the test name, so every name must be unique
// and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FakeAdbShell, ShellQuoting,
    testing::Values(
        QuotingCase{"blanks", "echo 'a b'  \"c  d\"   e\\ f", {{"echo", "a b", "c  d", "e f"}}, "a b c  d e f\n"},
        QuotingCase{"quotes_in_quotes", "echo \"it's\" 'say \"hi\"' \"a\\\"b\\\\c\"",
                    {{"echo", "it's", "say \"hi\"", "a\"b\\c"}}, "it's say \"hi\" a\"b\\c\n"},
        // How the adb program and most clients quote a single quote: close, escaped quote, reopen.
        QuotingCase{"escaped_single_quote", "echo 'it'\\''s'", {{"echo", "it's"}}, "it's\n"},
        QuotingCase{"empty_argument", "echo '' x \"\"", {{"echo", "", "x", ""}}, " x \n"},
        QuotingCase{"backslash_in_double_quotes_stays", "echo \"a\\b\"", {{"echo", "a\\b"}}, "a\\b\n"},
        QuotingCase{"quoted_semicolon", "rm -f '/sdcard/keep.txt;b'", {{"rm", "-f", "/sdcard/keep.txt;b"}}, ""},
        QuotingCase{"unquoted_semicolon_separates", "echo a;echo b", {{"echo", "a"}, {"echo", "b"}}, "a\nb\n"},
        QuotingCase{"quoted_dollar", "echo '$HOME' \"\\$HOME\" \"a$\" $", {{"echo", "$HOME", "$HOME", "a$", "$"}},
                    "$HOME $HOME a$ $\n"},
        QuotingCase{"quoted_backquote", "echo '`rm -f /sdcard/keep.txt`' \"\\`x\\`\"",
                    {{"echo", "`rm -f /sdcard/keep.txt`", "`x`"}}, "`rm -f /sdcard/keep.txt` `x`\n"},
        QuotingCase{"chinese", "echo '中文 名字' 文件", {{"echo", "中文 名字", "文件"}}, "中文 名字 文件\n"},
        QuotingCase{"unquoted_variable", "rm -f /sdcard/keep.txt; echo $HOME",
                    {{"rm", "-f", "/sdcard/keep.txt"}, {"echo", "$"}}, kUnsupported + "$\n"},
        QuotingCase{"variable_in_double_quotes", "echo \"${HOME}\"", {{"echo", "$"}}, kUnsupported + "$\n"},
        QuotingCase{"command_substitution", "rm -f /sdcard/keep.txt; echo \"$(id)\"",
                    {{"rm", "-f", "/sdcard/keep.txt"}, {"echo", "$"}}, kUnsupported + "$\n"},
        QuotingCase{"backquote", "echo `rm /sdcard/keep.txt`", {{"echo", "`"}}, kUnsupported + "`\n"},
        QuotingCase{"pipe", "ls /sdcard | rm /sdcard/keep.txt", {{"ls", "/sdcard", "|"}}, kUnsupported + "|\n"},
        QuotingCase{"and", "echo a&&rm /sdcard/keep.txt", {{"echo", "a", "&"}}, kUnsupported + "&\n"},
        QuotingCase{"output_redirect", "echo a >/sdcard/keep.txt", {{"echo", "a", ">"}}, kUnsupported + ">\n"},
        QuotingCase{"glob", "rm /sdcard/*.txt", {{"rm", "/sdcard/", "*"}}, kUnsupported + "*\n"},
        QuotingCase{"unterminated_quote", "echo 'abc", {{"echo", "'"}},
                    "/system/bin/sh: syntax error: unterminated quoted string\n"},
        QuotingCase{"input_redirect", "echo a </dev/null", {{"echo", "a"}}, "a\n"},
        QuotingCase{"input_from_missing_file", "rm /sdcard/keep.txt < '/sdcard/no file'",
                    {{"rm", "/sdcard/keep.txt"}}, "/system/bin/sh: can't open /sdcard/no file: No such file or directory\n"},
        QuotingCase{"comment", "echo a#b #rm /sdcard/keep.txt", {{"echo", "a#b"}}, "a#b\n"},
        QuotingCase{"newline_separates", "echo a\necho 'b\nc'", {{"echo", "a"}, {"echo", "b\nc"}}, "a\nb\nc\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- emulated commands ----

// Apks made once: a valid one, an older version of the same package, and a file that is no apk.
class ShellCommands : public testing::Test {
protected:
    // Built once for the suite; both apks share the package name and differ only in versionCode,
    // 42 against 41, which the downgrade cases in PmInstall depend on.
    static void SetUpTestSuite() {
        m_Apks = new qztest::TempDir;
        qztest::ApkSpec spec;
        spec.packageName = "com.example.demo";
        spec.versionCode = "42";
        qztest::MakeApk(m_Apks->Path() / "good.apk", spec);
        spec.versionCode = "41";
        qztest::MakeApk(m_Apks->Path() / "older.apk", spec);
    }
    // Clears the pointer as well, so it is null again between suites.
    static void TearDownTestSuite() {
        delete m_Apks;
        m_Apks = nullptr;
    }
    // Each test gets a fresh server and device, then the prepared apks are copied into its
    // data/local/tmp; text.apk carries an apk name but is not a zip, for the
    // INSTALL_FAILED_INVALID_APK case.
    void SetUp() override {
        m_Server.AddDevice("S", "Galaxy S4");
        for (const char* name : {"good.apk", "older.apk"})
            fs::copy_file(m_Apks->Path() / name, Root() / "data/local/tmp" / name);
        qztest::WriteFile(Root() / "data/local/tmp/text.apk", "not a zip");
    }
    // Host directory that the device's "/" maps to, e.g. "/sdcard/x" on the device is Root() /
    // "sdcard/x".
    fs::path Root() { return m_Server.Root("S"); }
    // Sends one shell line to device S through the server's port and returns the whole reply.
    std::string Run(const std::string& Line) { return wire::Shell(m_Server.Port(), "S", Line); }

    // Static because SetUpTestSuite is static; only valid between SetUpTestSuite and
    // TearDownTestSuite.
    static qztest::TempDir* m_Apks;
    FakeAdbServer m_Server;
};
qztest::TempDir* ShellCommands::m_Apks = nullptr;

// Expected success reply of pm install, e.g. Installed("/sdcard/g.apk") is "\tpkg:
// /sdcard/g.apk\nSuccess\n".
std::string Installed(const char* Path) {
    return std::string("\tpkg: ") + Path + "\nSuccess\n";
}
// Same first line as Installed, then the failure code in brackets, e.g. "Failure
// [INSTALL_FAILED_INVALID_URI]".
std::string NotInstalled(const char* Path, const char* Code) {
    return std::string("\tpkg: ") + Path + "\nFailure [" + Code + "]\n";
}

// Install stores a byte-for-byte copy at data/app/<package>-1.apk; after uninstall the copy is
// gone, a second uninstall answers a bare Failure and pm path prints nothing at all.
TEST_F(ShellCommands, PmInstallReadsThePackageAndKeepsACopy) {
    EXPECT_EQ(Run("pm install /data/local/tmp/good.apk"), Installed("/data/local/tmp/good.apk"));
    EXPECT_EQ(m_Server.Packages("S"), std::set<std::string>{"com.example.demo"});
    EXPECT_EQ(Run("pm path com.example.demo"), "package:/data/app/com.example.demo-1.apk\n");
    EXPECT_EQ(qztest::ReadFile(Root() / "data/app/com.example.demo-1.apk"),
              qztest::ReadFile(Root() / "data/local/tmp/good.apk"));
    EXPECT_EQ(Run("pm list packages"), "package:com.example.demo\n");
    EXPECT_EQ(Run("pm uninstall com.example.demo"), "Success\n");
    EXPECT_FALSE(fs::exists(Root() / "data/app/com.example.demo-1.apk"));
    EXPECT_EQ(Run("pm uninstall com.example.demo"), "Failure\n");
    EXPECT_EQ(Run("pm path com.example.demo"), "");
}

struct InstallCase {
    const char* name;
    // Runs against the fixture's server before the line is sent, to install a package, remove the
    // card or place an apk.
    std::function<void(FakeAdbServer&)> setup;
    std::string line;
    std::string output;
    bool installed;  // com.example.demo is installed afterwards
};

void PrintTo(const InstallCase& C, std::ostream* Os) { *Os << C.name; }

// Takes the ShellCommands fixture so every case starts with the apks in place and a fresh device.
class PmInstall : public ShellCommands, public testing::WithParamInterface<InstallCase> {};

TEST_P(PmInstall, AnswersAsThePackageManager) {
    GetParam().setup(m_Server);
    EXPECT_EQ(Run(GetParam().line), GetParam().output);
    // Counted afterwards, so a refused install over an installed package (exists_without_r,
    // downgrade_without_d) must leave it installed.
    EXPECT_EQ(m_Server.Packages("S").count("com.example.demo"), GetParam().installed ? 1u : 0u);
}

const auto kNothing = [](FakeAdbServer&) {};
// An ASSERT failure here returns from this lambda only; the failure is still recorded and the test
// goes on to run the line.
const auto kInstalledAt42 = [](FakeAdbServer& S) {
    ASSERT_EQ(wire::Shell(S.Port(), "S", "pm install /data/local/tmp/good.apk"), Installed("/data/local/tmp/good.apk"));
};

// Flags as the cases use them: -r allows replacing an installed package, -d allows a lower
// versionCode, -s asks for the card, -f for internal storage, and -s with -f together is refused.
INSTANTIATE_TEST_SUITE_P(
    FakeAdbShell, PmInstall,
    testing::Values(
        InstallCase{"no_such_file", kNothing, "pm install /data/local/tmp/none.apk",
                    NotInstalled("/data/local/tmp/none.apk", "INSTALL_FAILED_INVALID_URI"), false},
        InstallCase{"not_an_apk", kNothing, "pm install /data/local/tmp/text.apk",
                    NotInstalled("/data/local/tmp/text.apk", "INSTALL_FAILED_INVALID_APK"), false},
        InstallCase{"exists_without_r", kInstalledAt42, "pm install /data/local/tmp/good.apk",
                    NotInstalled("/data/local/tmp/good.apk", "INSTALL_FAILED_ALREADY_EXISTS"), true},
        InstallCase{"exists_with_r", kInstalledAt42, "pm install -r /data/local/tmp/good.apk",
                    Installed("/data/local/tmp/good.apk"), true},
        InstallCase{"downgrade_without_d", kInstalledAt42, "pm install -r /data/local/tmp/older.apk",
                    NotInstalled("/data/local/tmp/older.apk", "INSTALL_FAILED_VERSION_DOWNGRADE"), true},
        InstallCase{"downgrade_with_d", kInstalledAt42, "pm install -r -d /data/local/tmp/older.apk",
                    Installed("/data/local/tmp/older.apk"), true},
        InstallCase{"card_wanted_but_missing", [](FakeAdbServer& s) { s.SetStorageCard("S", false); },
                    "pm install -r -s /data/local/tmp/good.apk",
                    NotInstalled("/data/local/tmp/good.apk", "INSTALL_FAILED_MEDIA_UNAVAILABLE"), false},
        InstallCase{"card_missing_internal_wanted", [](FakeAdbServer& s) { s.SetStorageCard("S", false); },
                    "pm install -r -f /data/local/tmp/good.apk", Installed("/data/local/tmp/good.apk"), true},
        InstallCase{"card_and_internal", kNothing, "pm install -s -f /data/local/tmp/good.apk",
                    NotInstalled("/data/local/tmp/good.apk", "INSTALL_FAILED_INVALID_INSTALL_LOCATION"), false},
        InstallCase{"apk_on_the_card", [](FakeAdbServer& s) {
                        // Puts the apk under /sdcard so the install path itself lies on the card.
                        fs::copy_file(s.Root("S") / "data/local/tmp/good.apk", s.Root("S") / "sdcard/g.apk");
                    },
                    "pm install -r -s /sdcard/g.apk", Installed("/sdcard/g.apk"), true},
        InstallCase{"apk_on_a_missing_card", [](FakeAdbServer& s) {
                        fs::copy_file(s.Root("S") / "data/local/tmp/good.apk", s.Root("S") / "sdcard/g.apk");
                        // The card is removed after the copy, so the file still sits in the host
                        // tree yet the device reports the path as invalid.
                        s.SetStorageCard("S", false);
                    },
                    "pm install /sdcard/g.apk", NotInstalled("/sdcard/g.apk", "INSTALL_FAILED_INVALID_URI"), false},
        InstallCase{"unknown_option", kNothing, "pm install -z /data/local/tmp/good.apk",
                    "Error: Unknown option: -z\n", false},
        InstallCase{"no_path", kNothing, "pm install -r", "Error: no package specified\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown package yields "Error type 3"; once added, -W adds the status lines with zero times,
// and without -W only the Starting line is printed, with a fully qualified class shown in its
// short ".Main" form.
TEST_F(ShellCommands, AmStartKnowsInstalledPackagesOnly) {
    EXPECT_EQ(Run("am start -W -n com.qz6183.zhushou/.Main"),
              "Starting: Intent { cmp=com.qz6183.zhushou/.Main }\n"
              "Error type 3\n"
              "Error: Activity class {com.qz6183.zhushou/com.qz6183.zhushou.Main} does not exist.\n");
    m_Server.AddPackage("S", "com.qz6183.zhushou");
    EXPECT_EQ(Run("am start -W -n com.qz6183.zhushou/.Main"),
              "Starting: Intent { cmp=com.qz6183.zhushou/.Main }\n"
              "Status: ok\nActivity: com.qz6183.zhushou/.Main\nThisTime: 0\nTotalTime: 0\nComplete\n");
    EXPECT_EQ(Run("am start -n com.qz6183.zhushou/com.qz6183.zhushou.Main"),
              "Starting: Intent { cmp=com.qz6183.zhushou/.Main }\n");
}

// Output is sorted whatever the order of AddPackage; an argument keeps only matching names, and -f
// prints "path=name".
TEST_F(ShellCommands, PackageListFiltersAndShowsPaths) {
    for (const char* pkg : {"com.b.two", "com.a.one", "org.c"}) m_Server.AddPackage("S", pkg);
    EXPECT_EQ(Run("pm list packages"), "package:com.a.one\npackage:com.b.two\npackage:org.c\n");
    EXPECT_EQ(Run("pm list packages com."), "package:com.a.one\npackage:com.b.two\n");
    EXPECT_EQ(Run("pm list packages -f org"), "package:/data/app/org.c-1.apk=org.c\n");
}

// The sdk defaults to 19 and the model is the second argument of AddDevice; an unknown property
// prints an empty line rather than an error.
TEST_F(ShellCommands, GetpropReportsModelSdkAndSetValues) {
    EXPECT_EQ(Run("getprop ro.build.version.sdk"), "19\n");
    EXPECT_EQ(Run("getprop ro.product.model"), "Galaxy S4\n");
    EXPECT_EQ(Run("getprop no.such.prop"), "\n");
    m_Server.SetProp("S", "ro.build.version.sdk", "23");
    EXPECT_EQ(Run("getprop ro.build.version.sdk"), "23\n");
}

TEST_F(ShellCommands, DfReportsTheStorageCard) {
    // Total 1000 and available 250 give used 1000 - 250 = 750 and Use% 750 / 1000 = 75%, as the
    // expected table shows.
    m_Server.SetDf("S", 1000, 250);
    EXPECT_EQ(Run("df /sdcard"),
              "Filesystem        1K-blocks       Used  Available Use% Mounted on\n"
              "/dev/fuse              1000        750        250  75% /storage/emulated\n");
    m_Server.SetStorageCard("S", false);
    EXPECT_EQ(Run("df /sdcard"), "df: /sdcard: No such file or directory\n");
}

// Paths without a leading slash resolve from "/", and ".." cannot climb above the device root, so
// the host's files read as missing and "rm -rf /sdcard/../.." is refused like "/".
TEST_F(ShellCommands, FileCommandsWorkInTheDeviceTree) {
    EXPECT_EQ(Run("mkdir -p '/sdcard/6183Helper/Ringtone/'"), "");
    EXPECT_TRUE(fs::is_directory(Root() / "sdcard/6183Helper/Ringtone"));
    EXPECT_EQ(Run("mkdir -p sdcard/6183Helper/Picture"), "") << "relative to /";
    EXPECT_TRUE(fs::is_directory(Root() / "sdcard/6183Helper/Picture"));
    EXPECT_EQ(Run("mkdir /sdcard/6183Helper"), "mkdir: '/sdcard/6183Helper': File exists\n");
    EXPECT_EQ(Run("mkdir /sdcard/a/b"), "mkdir: '/sdcard/a/b': No such file or directory\n");
    qztest::WriteFile(Root() / "sdcard/6183Helper/x y.txt", "hello");
    EXPECT_EQ(Run("ls /sdcard/6183Helper"), "Picture\nRingtone\nx y.txt\n");
    EXPECT_EQ(Run("cat '/sdcard/6183Helper/x y.txt'"), "hello");
    EXPECT_EQ(Run("cat /../../../../etc/hostname"), "cat: /../../../../etc/hostname: No such file or directory\n");
    EXPECT_EQ(Run("rm /sdcard/6183Helper"), "rm: /sdcard/6183Helper: Is a directory\n");
    EXPECT_EQ(Run("rm /sdcard/none"), "rm: /sdcard/none: No such file or directory\n");
    EXPECT_EQ(Run("rm -f /sdcard/none"), "");
    EXPECT_EQ(Run("rm -rf /sdcard/6183Helper"), "");
    EXPECT_FALSE(fs::exists(Root() / "sdcard/6183Helper"));
    EXPECT_EQ(Run("rm -rf /"), "rm: /: Permission denied\n");
    EXPECT_EQ(Run("rm -rf /sdcard/../.."), "rm: /sdcard/../..: Permission denied\n");
    EXPECT_TRUE(fs::exists(Root() / "sdcard"));
    // An unknown command is reported as not found; a full path to echo runs the built-in echo, and
    // -n drops its newline.
    EXPECT_EQ(Run("frobnicate --now"), "/system/bin/sh: frobnicate: not found\n");
    EXPECT_EQ(Run("/system/bin/echo -n x"), "x");
}

TEST_F(ShellCommands, ScriptedAnswersReplaceTheNextMatchingCommands) {
    // Without a count a script answers once, as the getprop calls below show: scripted "8\r\n"
    // first, then the real "19\n".
    m_Server.ScriptShell("S", {"pm", "install"}, "Failure [INSTALL_FAILED_MEDIA_UNAVAILABLE]\n", 2);
    m_Server.ScriptShell("S", {"getprop", "ro.build.version.sdk"}, "8\r\n");
    // {"pm", "list"} does not match the {"pm", "install"} prefix, so the real command runs and
    // prints nothing with no packages installed.
    EXPECT_EQ(Run("pm list packages"), "") << "another prefix";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Run("pm install -r /data/local/tmp/good.apk"), "Failure [INSTALL_FAILED_MEDIA_UNAVAILABLE]\n");
    EXPECT_TRUE(m_Server.Packages("S").empty()) << "a scripted command has no effect";
    EXPECT_EQ(Run("pm install -r /data/local/tmp/good.apk"), Installed("/data/local/tmp/good.apk"));
    EXPECT_EQ(Run("getprop ro.build.version.sdk"), "8\r\n");
    EXPECT_EQ(Run("getprop ro.build.version.sdk"), "19\n");
    // Scripted runs are logged too: one list, three installs and two getprops make 6.
    EXPECT_EQ(m_Server.ShellLog("S").size(), 6u);
}

TEST_F(ShellCommands, CrLfLineEnds) {
    // Every "\n" of the reply becomes "\r\n", both echo's and getprop's.
    m_Server.SetCrLf("S", true);
    EXPECT_EQ(Run("echo a; getprop ro.build.version.sdk"), "a\r\n19\r\n");
}

}  // namespace
}  // namespace fakeadb
