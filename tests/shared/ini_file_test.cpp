// The one INI reader: the package's Config.ini, the installer's Config.ini and the downloaders' state files
// all read through it, so the rules that once differed between them are pinned here.
#include <gtest/gtest.h>

#include "TextUtils.h"
#include "uIniFile.h"

using qz::ParseIniInteger;
using qz::TIniFile;

struct IntegerCase {
  const char* text;
  std::optional<int32_t> value;
};

TEST(IniInteger, DecimalOrHexadecimalAfterDollarOrZeroX) {
  const IntegerCase cases[] = {
      {"31", 31},          {"0x1F", 31},        {"0X1f", 31},          {"$1F", 31},
      {"-5", -5},          {"+7", 7},           {"2147483647", 2147483647}, {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"0x100000000", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt},  {"0x", std::nullopt}, {"$", std::nullopt},   {"1F", std::nullopt},
      {"1 ", std::nullopt}, {"00012", 12},
      // Where the readers used to part: hexadecimal covers all 32 bits, leading zeros do not count
      // against any length, and a sign may stand before the prefix but not after it.
      {"0xFFFFFFFF", -1},  {"$80000000", INT32_MIN}, {"-$10", -16},     {"$-10", std::nullopt},
      {"000000000000000000001", 1}, {"\"1\"", std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIniInteger(c.text), c.value);
  }
}

TEST(IniFile, SectionsKeysAndEntryLines) {
  TIniFile ini(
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

TEST(IniFile, ByteOrderMarkHidesTheFirstHeader) {
  // A package's Config.ini is GBK: a UTF-8 signature decodes to other characters, so "[Info]" is no header.
  std::string bytes = "\xEF\xBB\xBF[Info]\r\nVersionCode=5\r\n[Command]\r\ninst=a.apk\r\n";
  TIniFile ini(qz::GbkToUtf8(bytes));
  EXPECT_EQ(ini.Integer("Info", "VersionCode", 0), 0);
  EXPECT_EQ(ini.Lines("Command").size(), 1u);
}

// Texts on which the readers of the four INI files once disagreed, each read the one way now.
TEST(IniFile, ReadsTheInputsTheOldReadersDisagreedOn) {
  const struct {
    const char* name;
    std::string text;
    TIniFile::TQuotes quotes;
    std::optional<std::string> value;  // of [Root] Key
    int32_t integer;                   // Integer("Root", "Key", 7)
  } cases[] = {
      {"all 32 bits in hexadecimal", "[Root]\nKey=$FFFFFFFF\n", TIniFile::TQuotes::Keep, "$FFFFFFFF", -1},
      {"hexadecimal past int32", "[Root]\nKey=0x80000000\n", TIniFile::TQuotes::Keep, "0x80000000", INT32_MIN},
      {"hexadecimal without a prefix is no integer", "[Root]\nKey=C7\n", TIniFile::TQuotes::Keep, "C7", 7},
      {"quotes kept", "[Root]\nKey=\"12\"\n", TIniFile::TQuotes::Keep, "\"12\"", 7},
      {"quotes dropped", "[Root]\nKey=\"12\"\n", TIniFile::TQuotes::Strip, "12", 12},
      {"single quotes dropped", "[Root]\nKey='12'\n", TIniFile::TQuotes::Strip, "12", 12},
      {"unpaired quote kept", "[Root]\nKey=\"12\n", TIniFile::TQuotes::Strip, "\"12", 7},
      {"a lone CR ends a line", "[Root]\rKey=3\rOther=4", TIniFile::TQuotes::Keep, "3", 3},
      {"CR LF", "[Root]\r\nKey=3\r\n", TIniFile::TQuotes::Keep, "3", 3},
      {"tabs and control characters trimmed", "\t[Root]\x01\n\tKey\t=\t5\x1f\n", TIniFile::TQuotes::Keep, "5", 5},
      {"key only in a repeated section", "[Root]\nA=1\n[Other]\nKey=1\n[ROOT]\nKey=9\n", TIniFile::TQuotes::Keep,
       "9", 9},
      {"empty value", "[Root]\nKey=\n", TIniFile::TQuotes::Keep, "", 7},
      {"empty key name never matches", "[Root]\n=5\n", TIniFile::TQuotes::Keep, std::nullopt, 7},
      {"no line end", "[Root]\nKey=0", TIniFile::TQuotes::Keep, "0", 0},
      {"value with another =", "[Root]\nKey = a=b \n", TIniFile::TQuotes::Keep, "a=b", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TIniFile ini(c.text, c.quotes);
    EXPECT_EQ(ini.Value("Root", "Key"), c.value);
    EXPECT_EQ(ini.Integer("Root", "Key", 7), c.integer);
  }
}

TEST(IniFile, KeepsRepeatedSectionsInFileOrder) {
  const TIniFile ini("[PART_1]\nRecv=1\n[Other]\n[part_1]\nRecv=2\n[PART_2]\nrecv=3\n");
  ASSERT_EQ(ini.Sections().size(), 4u);
  EXPECT_EQ(ini.Sections()[2].m_Name, "part_1");
  EXPECT_EQ(*ini.Sections()[2].Find("Recv"), "2");
  EXPECT_EQ(*ini.Sections()[3].Find("RECV"), "3");
  EXPECT_EQ(ini.Sections()[1].Find("Recv"), nullptr);
}

TEST(IniFile, SetUpdatesTheFirstSectionAndFormatWritesWhatWasRead) {
  TIniFile ini("; dropped\n[PART_1]\nstartoffset = 0\nKeep=me\n[Part_1]\nStartOffset=9\n[Other]\nline without value\n");
  ini.Section("Part_1").Set("StartOffset", "C8");
  ini.Section("PART_1").Set("Recv", "10");
  ini.Section("PART_2").Set("Recv", "0");
  EXPECT_EQ(ini.Format(),
            "[PART_1]\nstartoffset=C8\nKeep=me\nRecv=10\n"
            "[Part_1]\nStartOffset=9\n"
            "[Other]\nline without value\n"
            "[PART_2]\nRecv=0\n");
  EXPECT_EQ(TIniFile().Format(), "");
}
