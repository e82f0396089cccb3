// The store pages' "Qzdl://" links: what reads as a link, and what each field becomes.

#include "DownloadTestSupport.h"
#include "uQzUrl.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using phonemanager::TQzUrl;
using phonemanager::TQzUrlInfo;

struct TLinkCase {
  const char* Name;
  QString Link;
  std::optional<TQzUrlInfo> Expected;  // nothing: refused
};

void PrintTo(const TLinkCase& C, std::ostream* Os) { *Os << C.Name; }

TQzUrlInfo Info(uint8_t Kind, const QString& ResId, const QString& ResName, const QString& Url) {
  return TQzUrlInfo{Kind, ResId, ResName, Url};
}

const QString kDemo = QStringLiteral("1|1001|Demo|http://127.0.0.1/dl/a.apk");
const TQzUrlInfo kDemoInfo = Info(1, "1001", "Demo", "http://127.0.0.1/dl/a.apk");

// The Base64 of the demo text with the prefix cut off.
QString DemoBase64() { return dltest::Link(kDemo).mid(7); }

class QzUrlParse : public ::testing::TestWithParam<TLinkCase> {};

TEST_P(QzUrlParse, ReadsTheFourFieldsOrChangesNothing) {
  const TLinkCase& c = GetParam();
  const TQzUrlInfo untouched = Info(9, "old-id", "old-name", "old-url");
  TQzUrlInfo info = untouched;
  const bool parsed = TQzUrl::Parse(c.Link, info);
  ASSERT_EQ(parsed, c.Expected.has_value()) << c.Link.toStdString();
  const TQzUrlInfo& want = c.Expected ? *c.Expected : untouched;
  EXPECT_EQ(info.Kind, want.Kind);
  EXPECT_EQ(info.ResId, want.ResId);
  EXPECT_EQ(info.ResName, want.ResName);
  EXPECT_EQ(info.Url, want.Url);
}

INSTANTIATE_TEST_SUITE_P(
    Links, QzUrlParse,
    ::testing::Values(
        // Valid links.
        TLinkCase{"demo", dltest::Link(kDemo), kDemoInfo},
        TLinkCase{"demo_with_a_last_slash", dltest::Link(kDemo) + "/", kDemoInfo},
        TLinkCase{"prefix_in_capitals", "QZDL://" + DemoBase64(), kDemoInfo},
        TLinkCase{"prefix_in_small_letters", "qzdl://" + DemoBase64(), kDemoInfo},
        TLinkCase{"gbk_text", dltest::Link("3|p-7|夏日壁纸|http://h/夏.jpg"), Info(3, "p-7", "夏日壁纸", "http://h/夏.jpg")},
        TLinkCase{"empty_fields", dltest::Link("2|||"), Info(2, "", "", "")},
        TLinkCase{"blanks_kept", dltest::Link(" 1 | a | b | c "), Info(0, " a ", " b ", " c ")},
        TLinkCase{"quoted_fields", dltest::Link(R"(1|"a|b"|"say ""hi"""|u)"), Info(1, "a|b", R"(say "hi")", "u")},
        // Kind: a decimal number kept to its low 8 bits, 0 when it is none.
        TLinkCase{"kind_not_a_number", dltest::Link("app|1|n|u"), Info(0, "1", "n", "u")},
        TLinkCase{"kind_257", dltest::Link("257|1|n|u"), Info(1, "1", "n", "u")},
        TLinkCase{"kind_minus_1", dltest::Link("-1|1|n|u"), Info(255, "1", "n", "u")},
        TLinkCase{"kind_beyond_32_bits", dltest::Link("4294967297|1|n|u"), Info(0, "1", "n", "u")},
        // Bad Base64: characters outside the alphabet are skipped, and the field count decides.
        TLinkCase{"base64_with_blanks_and_junk", "Qzdl://" + DemoBase64().insert(4, " \r\n!*").insert(12, "~~"),
                  kDemoInfo},
        TLinkCase{"base64_without_padding", "Qzdl://" + DemoBase64().remove(QLatin1Char('=')), kDemoInfo},
        TLinkCase{"base64_of_nothing_useful", "Qzdl://!!!!", std::nullopt},
        // "MXwxfGFifGM/" is the Base64 of "1|1|ab|c?": its own last "/" goes unless one more is appended.
        TLinkCase{"base64_ending_in_slash", "Qzdl://MXwxfGFifGM/", Info(1, "1", "ab", "c")},
        TLinkCase{"base64_ending_in_slash_plus_slash", "Qzdl://MXwxfGFifGM//", Info(1, "1", "ab", "c?")},
        // Wrong field counts.
        TLinkCase{"three_fields", dltest::Link("1|1001|Demo"), std::nullopt},
        TLinkCase{"five_fields", dltest::Link("1|1001|Demo|http://h/a|x"), std::nullopt},
        TLinkCase{"trailing_bar_makes_five", dltest::Link(kDemo + "|"), std::nullopt},
        TLinkCase{"quote_then_text_makes_five", dltest::Link(R"(1|"a"b|n|u)"), std::nullopt},
        TLinkCase{"prefix_alone", "Qzdl://", std::nullopt},
        TLinkCase{"prefix_and_slash", "Qzdl:///", std::nullopt},
        // Wrong prefixes.
        TLinkCase{"one_slash", "Qzdl:/" + DemoBase64(), std::nullopt},
        TLinkCase{"backslashes", "Qzdl:\\\\" + DemoBase64(), std::nullopt},
        TLinkCase{"other_scheme", "http://" + DemoBase64(), std::nullopt},
        TLinkCase{"shorter_than_the_prefix", "Qzdl", std::nullopt},
        // Hostile fields are read as they are: names are only shown, and no path is ever made of them.
        TLinkCase{"path_in_the_name", dltest::Link("1|../..|../../etc/passwd|file:///etc/passwd"),
                  Info(1, "../..", "../../etc/passwd", "file:///etc/passwd")},
        TLinkCase{"control_characters", dltest::Link("1|a\tb|c\x01" "d|u"), Info(1, "a\tb", "c\x01" "d", "u")},
        // The link was a NUL-terminated text: what follows a NUL byte is not read.
        TLinkCase{"nul_ends_the_text", dltest::Link(QString::fromUtf8("1|2|3|http://h/a\0|x|y", 21)),
                  Info(1, "2", "3", "http://h/a")}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
