// The .qpk format's text rules: command splitting and names (Config.ini's INI rules are the shared
// reader's, and the entry paths the zip code's, both tested in tests/shared).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "QzCommand.h"
#include "TextUtils.h"
#include "uApkHandler.h"
#include "uQpkInstall.h"

using namespace packsmith;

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
