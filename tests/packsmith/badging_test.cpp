// Apk details from aapt's text: the patterns, their order and their limits.
#include <gtest/gtest.h>

#include <cstring>

#include "TextUtils.h"
#include "uApkHandler.h"

using packsmith::ParseAaptBadging;

namespace {

// What Debian's aapt prints for a small apk with a Chinese label.
const char* kDebianOutput =
    "package: name='com.example.demo' versionCode='42' versionName='1.2.3' platformBuildVersionName='10.0.0' "
    "compileSdkVersion='29' compileSdkVersionCodename='10.0.0'\n"
    "sdkVersion:'8'\n"
    "targetSdkVersion:'19'\n"
    "application-label:'Plain Label'\n"
    "application-label-zh-CN:'中文标签'\n"
    "application-icon-160:'res/drawable/icon.png'\n"
    "application: label='Plain Label' icon='res/drawable/icon.png'\n"
    "locales: '--_--' 'zh-CN'\n"
    "densities: '160'";

TPackageInfo Parse(const std::string& Text) {
  TPackageInfo info;
  std::memset(&info, 0, sizeof info);
  ParseAaptBadging(Text, info);
  return info;
}

std::string Text(std::u16string_view S) { return qz::Utf16ToUtf8(S); }

}  // namespace

TEST(Badging, ReadsEveryFieldOfRealOutput) {
  TPackageInfo info = Parse(kDebianOutput);
  EXPECT_EQ(Text(qz::FixedText(info.AppName)), "中文标签");
  EXPECT_EQ(Text(qz::FixedText(info.PackageName)), "com.example.demo");
  EXPECT_EQ(info.VersionCode, 42);
  EXPECT_EQ(Text(qz::FixedText(info.VersionName)), "1.2.3");
  EXPECT_EQ(info.SdkVersion, 8);
  EXPECT_EQ(Text(qz::FixedText(info.IconName)), "res/drawable/icon.png");
  EXPECT_EQ(info.FileSize, 0) << "the parser writes no size";
  EXPECT_EQ(info.QpkVersion, 0) << "never written for an apk";
}

struct LabelCase {
  const char* name;
  std::string output;
  std::string label;
};

class BadgingLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(BadgingLabel, PicksTheRightLabel) {
  EXPECT_EQ(Text(qz::FixedText(Parse(GetParam().output).AppName)), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadgingLabel,
    ::testing::Values(
        LabelCase{"chinese_after_plain", "application-label:'Plain'\napplication-label-zh-CN:'中文'", "中文"},
        LabelCase{"chinese_before_plain", "application-label-zh-CN:'中文'\napplication-label:'Plain'", "中文"},
        LabelCase{"underscore_spelling", "application-label:'Plain'\napplication-label-zh_CN:'下划线'", "下划线"},
        LabelCase{"other_case_spelling", "APPLICATION-LABEL-ZH_cn:'大小写'", "大小写"},
        LabelCase{"plain_only", "application-label:'Plain'\napplication-label-de:'Deutsch'", "Plain"},
        LabelCase{"other_locale_only", "application-label-de:'Deutsch'", ""},
        LabelCase{"cut_to_30", "application-label:'" + std::string(40, 'x') + "'", std::string(30, 'x')},
        LabelCase{"chinese_cut_to_30",
                  "application-label-zh-CN:'一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十'",
                  "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"},
        LabelCase{"empty_label", "application-label:''", ""},
        LabelCase{"label_not_across_lines", "application-label:'open\nclose'", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct PackageCase {
  const char* name;
  std::string line;
  bool matches;
  std::string package;
  int32_t versionCode;
  std::string versionName;
};

class BadgingPackage : public ::testing::TestWithParam<PackageCase> {};

TEST_P(BadgingPackage, ReadsThePackageLine) {
  const PackageCase& c = GetParam();
  TPackageInfo info;
  std::memset(&info, 0, sizeof info);
  qz::CopyToFixed(info.PackageName, u"untouched");
  info.VersionCode = 777;
  ParseAaptBadging(c.line, info);
  if (!c.matches) {
    EXPECT_EQ(Text(qz::FixedText(info.PackageName)), "untouched");
    EXPECT_EQ(info.VersionCode, 777);
    EXPECT_EQ(Text(qz::FixedText(info.VersionName)), "");
    return;
  }
  EXPECT_EQ(Text(qz::FixedText(info.PackageName)), c.package);
  EXPECT_EQ(info.VersionCode, c.versionCode);
  EXPECT_EQ(Text(qz::FixedText(info.VersionName)), c.versionName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadgingPackage,
    ::testing::Values(
        PackageCase{"plain", "package: name='a.b' versionCode='7' versionName='v7'", true, "a.b", 7, "v7"},
        PackageCase{"empty_code", "package: name='a.b' versionCode='' versionName='v'", true, "a.b", 0, "v"},
        PackageCase{"non_digit_code", "package: name='a.b' versionCode='1x' versionName='v'", false, "", 0, ""},
        PackageCase{"code_at_limit", "package: name='a' versionCode='2147483647' versionName=''", true, "a",
                    2147483647, ""},
        PackageCase{"code_above_limit", "package: name='a' versionCode='2147483648' versionName=''", true, "a", 0,
                    ""},
        PackageCase{"huge_code", "package: name='a' versionCode='99999999999999999999' versionName=''", true, "a", 0,
                    ""},
        PackageCase{"key_words_in_other_case", "PACKAGE: NAME='a.b' VersionCode='3' VERSIONNAME='x'", true, "a.b", 3,
                    "x"},
        PackageCase{"long_fields_cut",
                    "package: name='" + std::string(60, 'p') + "' versionCode='1' versionName='" +
                        std::string(25, 'v') + "'",
                    true, std::string(50, 'p'), 1, std::string(20, 'v')},
        PackageCase{"missing", "sdkVersion:'8'", false, "", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Badging, SdkAndIconFollowTheirPatterns) {
  TPackageInfo info = Parse("sdkVersion:''\napplication: label='x' icon='" + std::string(55, 'i') + "'");
  EXPECT_EQ(info.SdkVersion, 0);
  EXPECT_EQ(Text(qz::FixedText(info.IconName)), std::string(50, 'i'));

  // The first icon='' in the whole text counts, wherever it stands.
  info = Parse("launchable-activity: name='a.Main' icon='first.png'\napplication: icon='second.png'");
  EXPECT_EQ(Text(qz::FixedText(info.IconName)), "first.png");

  // Output without any known line leaves the record as the caller handed it.
  TPackageInfo untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  TPackageInfo copy = untouched;
  ParseAaptBadging("ERROR: dump failed because no AndroidManifest.xml found", copy);
  EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
}
