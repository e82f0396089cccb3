// The .qpk format's text rules: Config.ini, integers, command splitting, entry paths and names.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "QzCommand.h"
#include "QzZipForge.h"
#include "TextUtils.h"
#include "uApkHandler.h"
#include "uQpkHandler.h"

using namespace packsmith;

struct IntegerCase {
  const char* text;
  std::optional<int32_t> value;
};

TEST(QpkFormat, Integers) {
  const IntegerCase cases[] = {
      {"31", 31},          {"0x1F", 31},        {"0X1f", 31},          {"$1F", 31},
      {"-5", -5},          {"+7", 7},           {"2147483647", 2147483647}, {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"0x100000000", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt},  {"0x", std::nullopt}, {"$", std::nullopt},   {"1F", std::nullopt},
      {"1 ", std::nullopt}, {"00012", 12},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseQpkInteger(c.text), c.value);
  }
}

TEST(QpkFormat, ConfigSectionsKeysAndCommands) {
  TQpkConfig ini(
      "; a comment\r\n"
      "Stray=before any section\r\n"
      "  [ info ]  \r\n"
      "AppName = 应用 名称\r\n"
      "packagename=com.first\r\n"
      "PackageName=com.second\r\n"
      ";VersionCode=9\r\n"
      "VersionCode  =  0x1F\n"
      "SdkVersion=letters\n"
      "\n"
      "[Command]\n"
      "push = data|/sdcard/games/\n"
      "push=data|/sdcard/games/\n"
      "inst=app.apk\n"
      "a line without equals\n"
      "[INFO]\n"
      "VersionName=from the repeated section\n");
  EXPECT_EQ(ini.Value("Info", "AppName"), "应用 名称");
  EXPECT_EQ(ini.Value("INFO", "PackageName"), "com.first") << "the first of a repeated key counts";
  EXPECT_EQ(ini.Integer("Info", "VersionCode", 0), 31);
  EXPECT_EQ(ini.Integer("Info", "SdkVersion", 0), 0) << "letters read as the default";
  EXPECT_EQ(ini.Integer("Info", "QpkVersion", 1), 1) << "a missing key reads as its default";
  EXPECT_EQ(ini.Value("Info", "Stray"), std::nullopt) << "lines before any section belong to none";
  EXPECT_EQ(ini.Value("Info", "VersionName"), "from the repeated section");
  EXPECT_EQ(ini.Lines("command"), (std::vector<std::string>{"push=data|/sdcard/games/", "push=data|/sdcard/games/",
                                                              "inst=app.apk", "a line without equals"}));
}

TEST(QpkFormat, ByteOrderMarkHidesTheFirstHeader) {
  // The text is GBK: a UTF-8 signature decodes to other characters, so "[Info]" is not a header.
  std::string bytes = "\xEF\xBB\xBF[Info]\r\nVersionCode=5\r\n[Command]\r\ninst=a.apk\r\n";
  TQpkConfig ini(qz::GbkToUtf8(bytes));
  EXPECT_EQ(ini.Integer("Info", "VersionCode", 0), 0);
  EXPECT_EQ(ini.Lines("Command").size(), 1u);
}

struct SplitCase {
  const char* name;
  std::string text;
  char sep;
  std::vector<std::string> parts;
};

class QpkSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(QpkSplit, SplitsAsThePackageFormatReadsIt) {
  EXPECT_EQ(SplitQpkLine(GetParam().text, GetParam().sep), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QpkSplit,
    ::testing::Values(
        SplitCase{"verb_and_argument", "push=data|/sdcard/x/", '=', {"push", "data|/sdcard/x/"}},
        SplitCase{"pipe", "data|/sdcard/x/", '|', {"data", "/sdcard/x/"}},
        SplitCase{"blanks_around_separator", "  inst  =  a.apk", '=', {"inst", "a.apk"}},
        SplitCase{"blank_splits_too", "inst=my app.apk", '=', {"inst", "my", "app.apk"}},
        SplitCase{"quoted_keeps_blanks", "inst=\"my app.apk\"", '=', {"inst", "my app.apk"}},
        SplitCase{"doubled_quote", "inst=\"say \"\"hi\"\".apk\"", '=', {"inst", "say \"hi\".apk"}},
        SplitCase{"separator_at_end", "inst=", '=', {"inst", ""}},
        SplitCase{"separator_at_start", "=a", '=', {"", "a"}},
        SplitCase{"two_separators", "a==b", '=', {"a", "", "b"}},
        SplitCase{"unclosed_quote", "inst=\"a b", '=', {"inst", "a b"}},
        SplitCase{"text_after_quote", "\"ab\"cd=x", '=', {"ab", "cd", "x"}},
        SplitCase{"empty", "", '=', {}},
        SplitCase{"only_blanks", " \t ", '=', {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QpkFormat, EntryPathsStayInside) {
  const std::pair<const char*, const char*> cases[] = {
      {"app.apk", "app.apk"},
      {"data/a.txt", "data/a.txt"},
      {"data\\sub\\a.txt", "data/sub/a.txt"},
      {"./data//a.txt", "data/a.txt"},
      {"../evil.txt", nullptr},
      {"data/../../evil.txt", nullptr},
      {"data\\..\\..\\evil.txt", nullptr},
      {"/etc/evil", nullptr},
      {"\\evil", nullptr},
      {"C:evil", nullptr},
      {"C:\\Windows\\evil", nullptr},
      {"data/x:y", "data/x:y"},
      {"", nullptr},
      {"./", nullptr},
  };
  for (auto [name, expected] : cases) {
    SCOPED_TRACE(name);
    std::optional<std::filesystem::path> p = SafeEntryPath(name);
    if (!expected) {
      EXPECT_FALSE(p.has_value());
    } else {
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(p->generic_string(), expected);
    }
  }
}

TEST(QpkFormat, PackageNamesThatMayNameAFolder) {
  EXPECT_TRUE(IsSafePackageName("com.example.game"));
  EXPECT_TRUE(IsSafePackageName(""));
  for (const char* bad : {"../x", "a/b", "a\\b", "C:x", "..", "a..b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsSafePackageName(bad));
  }
}

TEST(QpkFormat, CardRootRewrite) {
  EXPECT_EQ(RewriteForCardRoot("push=data|/sdcard/games/", "/media/card/"), "push=data|/media/card/games/");
  EXPECT_EQ(RewriteForCardRoot("push=data\\x|/sdcard/games/", "/m/"), "push=data/x|/m/games/");
  // Capitals pass the caller's contains test but not the exact replacement.
  EXPECT_EQ(RewriteForCardRoot("push=data|/SDCARD/games/", "/m/"), "push=data|/SDCARD/games/");
}

TEST(ApkInstallRules, CodeMappingAndRandomNames) {
  const std::pair<int32_t, int32_t> codes[] = {{0, 0}, {8, 7}, {9, 8}, {5, 5}, {1, 1}, {7, 7}, {-1, -1}};
  for (auto [adb, result] : codes) EXPECT_EQ(MapAdbCode(adb), result) << adb;

  // Names drawn on several threads at once are well-formed and distinct.
  std::vector<std::vector<std::string>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& list : drawn)
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) list.push_back(RandomApkName());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : drawn)
    for (const std::string& name : list) {
      ASSERT_EQ(name.size(), 14u);
      EXPECT_EQ(name.substr(10), ".apk");
      EXPECT_EQ(name.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 10u);
      all.insert(name);
    }
  EXPECT_EQ(all.size(), 2000u);
}
