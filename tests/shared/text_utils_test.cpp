// Text conversions that every library boundary relies on.
#include <gtest/gtest.h>

#include "TextUtils.h"

using namespace qz;

struct RoundTripCase {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

class Utf16Utf8 : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Utf16Utf8, ConvertsBothWays) {
  const RoundTripCase& c = GetParam();
  EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Utf8,
    ::testing::Values(RoundTripCase{"empty", u"", ""}, RoundTripCase{"ascii", u"aapt dump", "aapt dump"},
                      RoundTripCase{"two_byte", u"\u00e9", "\xc3\xa9"},
                      RoundTripCase{"chinese", u"中文标签", "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe7\xad\xbe"},
                      RoundTripCase{"surrogate_pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
                      RoundTripCase{"embedded_nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextUtils, IllFormedInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");  // lone high surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xef\xbf\xbd");          // lone low surrogate
  EXPECT_EQ(Utf8ToUtf16("a\xff"
                        "b"),
            u"a\uFFFDb");                                   // invalid byte
  EXPECT_EQ(Utf8ToUtf16("\xe4\xb8"), u"\uFFFD\uFFFD");      // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");      // overlong "/"
  EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(TextUtils, FixedArraysAreCutAndAlwaysTerminated) {
  char16_t field[5];
  std::fill(std::begin(field), std::end(field), u'#');
  CopyToFixed(field, u"abcdefgh");
  EXPECT_EQ(FixedText(field), u"abcd");
  EXPECT_EQ(field[4], 0);

  CopyToFixed(field, u"ab");
  EXPECT_EQ(FixedText(field), u"ab");
  EXPECT_EQ(field[3], 0) << "the rest is NUL-filled";

  // A surrogate pair that does not fit whole is left out, not split.
  CopyToFixed(field, u"abc\U0001F600");
  EXPECT_EQ(FixedText(field), u"abc");

  EXPECT_EQ(FromPWideChar(nullptr), u"");
  EXPECT_EQ(Utf8FromPWideChar(u"中"), "\xe4\xb8\xad");
}

TEST(TextUtils, GbkBothWays) {
  const std::string gbk = "\xd6\xd0\xce\xc4";  // 中文
  EXPECT_EQ(GbkToUtf8(gbk), "中文");
  EXPECT_EQ(Utf8ToGbk("中文"), gbk);
  EXPECT_EQ(GbkToUtf8("abc"), "abc");
  EXPECT_EQ(GbkToUtf8("a\xd6"), "a\xef\xbf\xbd") << "a truncated double-byte character";
  EXPECT_EQ(Utf8ToGbk("a\xf0\x9f\x98\x80z"), "a?z") << "a character GBK lacks";
}

TEST(TextUtils, TrimsBlanksAndControlsOnly) {
  EXPECT_EQ(TrimBlanks(std::string_view(" \t\r\n19\r\n\x01")), "19");
  EXPECT_EQ(TrimBlanks(std::u16string_view(u"\u0001 值 \u0000")), u"值");
  EXPECT_EQ(TrimBlanks(std::string_view("\xe4\xb8\xad")), "\xe4\xb8\xad") << "UTF-8 bytes are not blanks";
  EXPECT_EQ(TrimBlanks(std::string_view(" \t ")), "");
  EXPECT_EQ(TrimBlanks(std::u16string_view(u"\u3000x\u3000")), u"\u3000x\u3000") << "only codes up to 32";
}

TEST(TextUtils, CaseInsensitiveOnlyForAscii) {
  EXPECT_TRUE(SameTextAscii("Icon.PNG", "icon.png"));
  EXPECT_FALSE(SameTextAscii("icon.png", "icon.pn"));
  EXPECT_FALSE(SameTextAscii("\xc3\x89", "\xc3\xa9")) << "É and é differ";
  EXPECT_TRUE(SameTextAscii(u"Config.INI", u"config.ini"));
  EXPECT_FALSE(SameTextAscii(u"Ä", u"ä"));
  EXPECT_EQ(AsciiLowered("AbC-Ä"), "abc-Ä");
}

TEST(TextUtils, PackedTextsAtOddAddresses) {
  // Two 589-byte records in a row: the second one's texts lie at odd addresses.
  alignas(8) unsigned char block[8 + 2 * 589] = {};
  auto* second = reinterpret_cast<unsigned char*>(block) + 8 + 589;
  WritePackedText(second + 68, 260, u"USB\\VID_18D1&PID_4EE2\\序列");
  EXPECT_EQ(ReadPackedText(second + 68, 260), u"USB\\VID_18D1&PID_4EE2\\序列");
  WritePackedText(second + 4, 3, u"abcdef");
  EXPECT_EQ(ReadPackedText(second + 4, 3), u"ab") << "cut so the NUL fits";
  EXPECT_EQ(second[4 + 4], 0);
  EXPECT_EQ(second[4 + 5], 0);
}
