// The one INI reader and writer: every INI file of the suite goes through it, so the rules that once
// differed between the files' readers and writers are pinned here.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "TextUtils.h"
#include "uIniFile.h"
#include "uWholeFile.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using qz::ParseIniInteger;
using qz::TIniFile;

// One row of the integer table: the text handed to ParseIniInteger and what it must give back,
// nullopt where the text is no integer at all.
struct IntegerCase {
  const char* text;
  std::optional<int32_t> value;
};

TEST(IniInteger, DecimalOrHexadecimalAfterDollarOrZeroX) {
  // Traced rows: "$FFFFFFFF" fills all 32 bits and comes back as -1, while "2147483648" is decimal
  // past INT32_MAX and is refused. "0x100000000" needs 33 bits and is refused too. "1F" has no
  // prefix and so is no number. "1 " is refused because ParseIniInteger trims nothing itself; the
  // trimming seen in the later tests happens when a line is read. A quoted "1" is refused as well.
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
    // Tags each failure with the input text, so a failing row can be found in a table of two
    // dozen.
    SCOPED_TRACE(c.text);
    // Comparing optionals checks presence and value together, so a row expecting nullopt fails on
    // any parsed number, zero included.
    EXPECT_EQ(ParseIniInteger(c.text), c.value);
  }
}

// Pins the default lookup rules. Section and key names match in any case and are trimmed around
// the brackets and the '='. The first of a repeated key wins. A key missing from one section is
// looked for in a later section of the same name. Lines before the first header belong to no
// section. Comment lines are skipped everywhere.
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
  // Blanks inside a value survive; only those at its ends are trimmed.
  EXPECT_EQ(ini.Value("Info", "AppName"), "应用 名称");
  // "packagename" comes first and matches "PackageName" because names are compared without regard
  // to case.
  EXPECT_EQ(ini.Value("INFO", "PackageName"), "com.first") << "the first of a repeated key counts";
  // "  0x1F" is trimmed to "0x1F" before it is parsed, giving 31; the commented ";VersionCode=9"
  // above it is never seen.
  EXPECT_EQ(ini.Integer("Info", "VersionCode", 0), 31);
  EXPECT_EQ(ini.Integer("Info", "SdkVersion", 0), 0) << "letters read as the default";
  EXPECT_EQ(ini.Integer("Info", "QpkVersion", 1), 1) << "a missing key reads as its default";
  EXPECT_EQ(ini.Value("Info", "Stray"), std::nullopt) << "lines before any section belong to none";
  // VersionName stands only in the second, upper-case [INFO], and the lookup finds it there.
  EXPECT_EQ(ini.Value("Info", "VersionName"), "from the repeated section");
  // Lines gives a section's entry lines in file order, duplicates and lines without '=' included.
  // Blank and comment lines are left out. Blanks around '=' are dropped, so "push = data|…" comes
  // back as "push=data|…".
  EXPECT_EQ(ini.Lines("command"), (std::vector<std::string>{"push=data|/sdcard/games/", "push=data|/sdcard/games/",
                                                              "inst=app.apk", "a line without equals"}));
}

TEST(IniFile, ByteOrderMarkHidesTheFirstHeader) {
  // A package's Config.ini is GBK: a UTF-8 signature decodes to other characters, so "[Info]" is no header.
  std::string bytes = "\xEF\xBB\xBF[Info]\r\nVersionCode=5\r\n[Command]\r\ninst=a.apk\r\n";
  // After GbkToUtf8 the three signature bytes become other characters ahead of '[', so the first
  // line is not read as a header.
  TIniFile ini(qz::GbkToUtf8(bytes));
  // With no [Info] header, VersionCode belongs to no section, and the read falls back to the
  // default 0.
  EXPECT_EQ(ini.Integer("Info", "VersionCode", 0), 0);
  // The later [Command] header is still found, holding its one line.
  EXPECT_EQ(ini.Lines("Command").size(), 1u);
}

// Texts on which the readers of the four INI files once disagreed, each read the one way now.
TEST(IniFile, ReadsTheInputsTheOldReadersDisagreedOn) {
  // One row: a text, the quote mode it is read under, and what Value and Integer with default 7
  // must give for [Root] Key.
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
  // Traced rows: "C7" reads as a value but not as an integer, so Integer gives the default 7. A
  // value in quotes gives 12 only under Strip, because Integer parses the value after quotes are
  // handled. "Key = a=b " splits at the first '=' and is trimmed to "a=b". A line "=5" has an
  // empty key, which no lookup matches.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The quote mode is fixed when the text is read and applies to every later Value and Integer.
    const TIniFile ini(c.text, c.quotes);
    EXPECT_EQ(ini.Value("Root", "Key"), c.value);
    EXPECT_EQ(ini.Integer("Root", "Key", 7), c.integer);
  }
}

// Sections() keeps one entry per header line in file order, even when names repeat in other cases,
// and each name is kept as written. Find on a single section matches keys in any case and gives
// null where the key is absent.
TEST(IniFile, KeepsRepeatedSectionsInFileOrder) {
  const TIniFile ini("[PART_1]\nRecv=1\n[Other]\n[part_1]\nRecv=2\n[PART_2]\nrecv=3\n");
  // Four header lines make four sections, though two of them share a name.
  ASSERT_EQ(ini.Sections().size(), 4u);
  EXPECT_EQ(ini.Sections()[2].Name, "part_1");
  EXPECT_EQ(*ini.Sections()[2].Find("Recv"), "2");
  EXPECT_EQ(*ini.Sections()[3].Find("RECV"), "3");
  // [Other] has no entries, so Find gives a null pointer rather than an empty value.
  EXPECT_EQ(ini.Sections()[1].Find("Recv"), nullptr);
}

// Section(name) gives the first section matching in any case, or adds one at the end. Its Set
// changes an existing key in place, keeping the key's own spelling ("startoffset=C8"), and appends
// a new key after the section's last entry. Format writes out the parsed sections, not the
// original text. Comments are dropped, every entry becomes key=value without blanks, and lines
// without a value are kept.
TEST(IniFile, SetUpdatesTheFirstSectionAndFormatWritesWhatWasRead) {
  TIniFile ini("; dropped\n[PART_1]\nstartoffset = 0\nKeep=me\n[Part_1]\nStartOffset=9\n[Other]\nline without value\n");
  // "Part_1" picks the first [PART_1], not the later [Part_1] that already spells StartOffset the
  // same way.
  ini.Section("Part_1").Set("StartOffset", "C8");
  ini.Section("PART_1").Set("Recv", "10");
  ini.Section("PART_2").Set("Recv", "0");
  EXPECT_EQ(ini.Format(),
            "[PART_1]\nstartoffset=C8\nKeep=me\nRecv=10\n"
            "[Part_1]\nStartOffset=9\n"
            "[Other]\nline without value\n"
            "[PART_2]\nRecv=0\n");
  // An empty file formats to an empty string, with no header and no line end.
  EXPECT_EQ(TIniFile().Format(), "");
}

// Texts the suite meets in the wild, given back byte for byte when nothing was set.
TEST(IniFile, TextGivesBackWhatWasReadByteForByte) {
  // Unlike Format, Text gives back the bytes read when nothing was set. That covers lone CRs,
  // stray control characters, an empty header "[]", a key-less "=x", and a signature inside the
  // text. It holds under all three reading modes.
  const std::string kTexts[] = {
      "",
      "\n\n",
      "; only a comment",
      "Stray before any section\r\n[Root]\r\nKey=1\r\n",
      "[Root]\rKey=1\rOther=2",
      "\x01[Root]\x02\n\tKey\t=\t5\x1f\n\n\n; tail\n\n",
      "[A]\nline without value\nk = v = w \n[a]\nK=\"q\"\n[]\n=x\n",
      "[Root]\r\r\n\r\nKey=1\n\r",
      "[Root]\nKey=1\n\xEF\xBB\xBF odd bytes \xFF\n",
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TIniFile(text).Text(), text);
    EXPECT_EQ(TIniFile(text, TIniFile::TQuotes::Strip).Text(), text);
    // kKeyFile selects the key-file rules shown in KeyFileRules, in the place of a quote mode.
    EXPECT_EQ(TIniFile(text, TIniFile::kKeyFile).Text(), text);
  }
}

// Set changes the entry a read finds and nothing else; the next read gives the new value.
TEST(IniFile, SetChangesOnlyTheEntryAReadFinds) {
  // One row: a text, what a read of [Root] Location gives before the Set, and the exact text after
  // Set("Root", "Location", "1").
  const struct {
    const char* name;
    std::string before;
    std::optional<std::string> read;  // [Root] Location before the Set
    std::string after;                // after Set("Root", "Location", "1")
  } cases[] = {
      {"a lone CR ends a line", "[Root]\rLocation=0\r\n", "0", "[Root]\rLocation=1\r\n"},
      {"control character before the key", "[Root]\n\x01Location=0\n", "0", "[Root]\nLocation=1\n"},
      {"control character before the header", "\x01[Root]\nLocation=0\n", "0", "\x01[Root]\nLocation=1\n"},
      {"comments, foreign lines and spacing kept",
       "; top\nStray line\n[Root]\n; where to install\n  location = 0 \nno equals here\nZ=\"q\"\n\n[Other]\nLocation=5\n",
       "0",
       "; top\nStray line\n[Root]\n; where to install\nlocation=1\nno equals here\nZ=\"q\"\n\n[Other]\nLocation=5\n"},
      {"the first of repeated keys", "[Root]\r\nLocation=0\r\nLocation=7\r\n[ROOT]\r\nLocation=9\r\n", "0",
       "[Root]\r\nLocation=1\r\nLocation=7\r\n[ROOT]\r\nLocation=9\r\n"},
      {"the key only in a repeated section", "[Root]\nA=1\n[Other]\nB=2\n[root]\nLOCATION=0\n", "0",
       "[Root]\nA=1\n[Other]\nB=2\n[root]\nLOCATION=1\n"},
      {"a commented key is no key", "[Root]\n;Location=0\nA=1\n\n; end\n", std::nullopt,
       "[Root]\n;Location=0\nA=1\nLocation=1\n\n; end\n"},
      {"the key joins the first of repeated sections", "[Root]\nA=1\n\n[Other]\n[Root]\nB=2\n", std::nullopt,
       "[Root]\nA=1\nLocation=1\n\n[Other]\n[Root]\nB=2\n"},
      {"missing section", "[Other]\r\nA=1\r\n; tail", std::nullopt, "[Other]\r\nA=1\r\n; tail\r\n\r\n[Root]\r\nLocation=1\r\n"},
      {"missing section after a blank line", "[Other]\nA=1\n\n", std::nullopt, "[Other]\nA=1\n\n[Root]\nLocation=1\n"},
      {"no final line end", "[Root]\nA=1", std::nullopt, "[Root]\nA=1\nLocation=1\n"},
      {"changed last line keeps having no line end", "[Root]\nLocation=0", "0", "[Root]\nLocation=1"},
      {"a header without line end", "[Root]", std::nullopt, "[Root]\nLocation=1\n"},
      {"empty text", "", std::nullopt, "[Root]\nLocation=1\n"},
      {"only lines before any section", "; nothing\nLocation=0\n", std::nullopt,
       "; nothing\nLocation=0\n\n[Root]\nLocation=1\n"},
      {"an entry without a value is no key", "[Root]\nLocation\n", std::nullopt, "[Root]\nLocation\nLocation=1\n"},
  };
  // Traced rules: the line found is rewritten as key=value in the key's own case, dropping its
  // spacing and any control characters before it. Every other byte stays. A new key goes after the
  // last entry of the first matching section, ahead of trailing blank lines and comments. A
  // missing section is added after a blank line, using the text's own line end ("\r\n" in "missing
  // section"), except in an empty text, which gets no blank line first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIniFile ini(c.before);
    // The read before the Set shows which entry the Set is meant to change, so each row checks
    // that read and write agree on it.
    EXPECT_EQ(ini.Value("Root", "Location"), c.read);
    ASSERT_TRUE(ini.Set("Root", "Location", "1"));
    EXPECT_EQ(ini.Text(), c.after);
    // Reading the new text back must find the new value, so the written line is one a read
    // accepts.
    EXPECT_EQ(TIniFile(ini.Text()).Value("Root", "Location"), "1");
    // The Set must leave the lines of [Other] exactly as they were.
    EXPECT_EQ(TIniFile(ini.Text()).Lines("Other"), TIniFile(c.before).Lines("Other"));
  }
}

// Set must refuse, returning false and leaving the text alone, whatever a read would not give back
// as written. That means an empty section or key, a CR or LF anywhere, or a key holding '='. It
// also means a key that starts with ';', or with '[' when the value ends in ']', so the line would
// read as a comment or a header. Blanks at either end of a name or value would be trimmed, and
// under Strip a quoted value would lose its quotes.
TEST(IniFile, SetRefusesWhatWouldNotReadBack) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
    TIniFile::TQuotes quotes;
  } refused[] = {
      {"", "K", "v", TIniFile::TQuotes::Keep},        {"Root", "", "v", TIniFile::TQuotes::Keep},
      {"Root", "K", "a\nb", TIniFile::TQuotes::Keep}, {"Root", "K", "a\rb", TIniFile::TQuotes::Keep},
      {"Ro\not", "K", "v", TIniFile::TQuotes::Keep},  {"Root", "K=", "v", TIniFile::TQuotes::Keep},
      {"Root", ";K", "v", TIniFile::TQuotes::Keep},   {"Root", "[K", "v]", TIniFile::TQuotes::Keep},
      {"Root", " K", "v", TIniFile::TQuotes::Keep},   {"Root", "K", "v ", TIniFile::TQuotes::Keep},
      {"Root", "K", "\tv", TIniFile::TQuotes::Keep},  {" Root", "K", "v", TIniFile::TQuotes::Keep},
      {"Root", "K", "\"v\"", TIniFile::TQuotes::Strip},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    // A fresh file per row, so one refused Set cannot hide another.
    TIniFile ini("[Root]\nK=old\n", c.quotes);
    EXPECT_FALSE(ini.Set(c.section, c.key, c.value));
    EXPECT_EQ(ini.Text(), "[Root]\nK=old\n");
  }
  // Under the default Keep mode the quotes of "\"v\"" survive a read, so the same value refused
  // above is accepted here.
  TIniFile ini("[Root]\nK=old\n");
  EXPECT_TRUE(ini.Set("Root", "K", "\"v\"")) << "quotes are kept where a read keeps them";
  EXPECT_TRUE(ini.Set("Root", "K2", "")) << "an empty value reads back";
  // The empty value is written as "K2=", which reads back as "" and not as a missing key.
  EXPECT_EQ(ini.Text(), "[Root]\nK=\"v\"\nK2=\n");
}

// Desktop entries and mimeapps.list: case-sensitive names, "#" comments, the last of a repeated key counts.
TEST(IniFile, KeyFileRules) {
  // Key-file rules: section and key names are case-sensitive, and only '#' starts a comment, so
  // ";Exec" is an ordinary key. A read takes the last of a repeated key across all sections of the
  // same name, and values keep their quotes.
  const std::string text =
      "# Name=commented\n"
      "[Desktop Entry]\n"
      "Name=first\n"
      "name=other key\n"
      ";Exec=not a comment here\n"
      "[desktop entry]\n"
      "Name=other group\n"
      "[Desktop Entry]\n"
      "Name=last\n"
      "Exec=\"x\" %f\n";
  TIniFile ini(text, TIniFile::kKeyFile);
  // "last" stands in the third section, the second one named exactly "Desktop Entry", and wins
  // over "first" in the first.
  EXPECT_EQ(ini.Value("Desktop Entry", "Name"), "last");
  EXPECT_EQ(ini.Value("Desktop Entry", "name"), "other key");
  EXPECT_EQ(ini.Value("desktop entry", "Name"), "other group");
  EXPECT_EQ(ini.Value("Desktop Entry", ";Exec"), "not a comment here");
  EXPECT_EQ(ini.Value("Desktop Entry", "Exec"), "\"x\" %f") << "no quoting in key files";
  // Sections() still shows the first section's own entry; only lookup by section name prefers the
  // last.
  EXPECT_EQ(*ini.Sections()[0].Find("Name"), "first");
  EXPECT_EQ(ini.Sections()[0].Find("NAME"), nullptr);

  // The Set changes the entry a read finds, which is "Name=last" in the last matching section. The
  // new Icon key joins the first matching section after its last entry.
  ASSERT_TRUE(ini.Set("Desktop Entry", "Name", "new"));
  ASSERT_TRUE(ini.Set("Desktop Entry", "Icon", "/x/apk.ico"));
  EXPECT_EQ(ini.Text(),
            "# Name=commented\n[Desktop Entry]\nName=first\nname=other key\n;Exec=not a comment here\nIcon=/x/apk.ico\n"
            "[desktop entry]\nName=other group\n[Desktop Entry]\nName=new\nExec=\"x\" %f\n");
  EXPECT_EQ(TIniFile(ini.Text(), TIniFile::kKeyFile).Value("Desktop Entry", "Name"), "new");
}

// Key files end their lines at LF (CR LF too) and nowhere else, as GLib reads them; other INI files end
// them at a lone CR as well.
TEST(IniFile, KeyFileLinesEndAtLineFeedOnly) {
  // The same text read both ways. Under key-file rules only LF ends a line, so "a"'s value runs on
  // through the lone CR and "[X]\rd=four" is one line that is no header. The default rules end
  // lines at the lone CR too.
  const std::string text = "[Default Applications]\r\n"
                           "a=one.desktop\rb=two.desktop\n"
                           "c=three\r\n"
                           "[X]\rd=four\n";
  TIniFile key(text, TIniFile::kKeyFile);
  EXPECT_EQ(key.Value("Default Applications", "a"), "one.desktop\rb=two.desktop");
  EXPECT_EQ(key.Value("Default Applications", "b"), std::nullopt);
  EXPECT_EQ(key.Value("Default Applications", "c"), "three");
  EXPECT_EQ(key.Value("X", "d"), std::nullopt) << "\"[X]\\rd=four\" is no header";
  TIniFile ini(text);
  EXPECT_EQ(ini.Value("Default Applications", "b"), "two.desktop");
  EXPECT_EQ(ini.Value("X", "d"), "four");

  // Lines added after a last line that ends in a lone CR start on a line of their own.
  for (const char* tail : {"[G]\nk=v\r", "[G]\nk=v\r\r", "[G]\n# note\r"}) {
    SCOPED_TRACE(tail);
    TIniFile file(tail, TIniFile::kKeyFile);
    ASSERT_TRUE(file.Set("G", "new", "1"));
    ASSERT_TRUE(file.Set("H", "other", "2"));
    const TIniFile reread(file.Text(), TIniFile::kKeyFile);
    EXPECT_EQ(reread.Value("G", "new"), "1") << file.Text();
    EXPECT_EQ(reread.Value("H", "other"), "2") << file.Text();
  }
}

// A Set through Section shows in Text as well, where comments survive, unlike Format. "Recv = 1"
// becomes "Recv=2", and the new section follows a blank line.
TEST(IniFile, SectionEditsShowInTextToo) {
  TIniFile ini("; kept\n[PART_1]\nRecv = 1\nKeep=me\n");
  ini.Section("part_1").Set("RECV", "2");
  ini.Section("PART_2").Set("Recv", "0");
  EXPECT_EQ(ini.Text(), "; kept\n[PART_1]\nRecv=2\nKeep=me\n\n[PART_2]\nRecv=0\n");
}

// ---- Files: what counts as bad, and the atomic write.

namespace {

namespace fs = std::filesystem;

// Sorted, so comparisons do not depend on the order the directory lists its entries in.
std::vector<std::string> Entries(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary name the tests expect Save to try first: a dot, the file name, the process id and
// ".tmp". For Config.ini in process 4242 that is ".Config.ini.4242.tmp".
std::string TempNameFor(const fs::path& File) {
  return "." + File.filename().string() + "." + std::to_string(getpid()) + ".tmp";
}

}  // namespace

// Only a file whose bytes were read can be bad; one that merely cannot be opened tells nothing about its
// content. Tests may run as root, who opens every file: a folder, a pipe and a loop of links stand in for
// the file a user may not read (and that, when not root, too).
TEST(IniFile, LoadTellsUnopenableFromBad) {
  // Load returns one of four outcomes and reads afresh in every case. Missing is no error and
  // leaves the error text empty. Unopenable and Bad both explain themselves in the error text. Bad
  // is kept for a file whose bytes were read: one holding a NUL, or one over the size limit.
  qztest::TempDir dir;
  const fs::path file = dir / "Config.ini";
  const struct {
    const char* name;
    std::function<void()> make;
    TIniFile::TLoad load;
  } cases[] = {
      {"missing", [] {}, TIniFile::TLoad::Missing},
      {"through a file", [&] { qztest::WriteFile(dir / "x", "x"); }, TIniFile::TLoad::Missing},
      {"read", [&] { qztest::WriteFile(file, "[Root]\nKey=1\n"); }, TIniFile::TLoad::Loaded},
      {"a folder", [&] { fs::create_directory(file); }, TIniFile::TLoad::Unopenable},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, TIniFile::TLoad::Unopenable},
      {"a loop of links", [&] { fs::create_symlink(file.filename(), file); }, TIniFile::TLoad::Unopenable},
      {"NUL bytes", [&] { qztest::WriteFile(file, std::string("[Root]\nKey=1\n\0", 14)); }, TIniFile::TLoad::Bad},
      {"too large", [&] { qztest::WriteFile(file, "[Root]\nKey=1\n" + std::string(100, ';')); }, TIniFile::TLoad::Bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a clean folder, since a row leaves a file, folder, pipe or link at the
    // same name.
    fs::remove_all(file);
    fs::remove_all(dir / "x");
    c.make();
    TIniFile ini("[Old]\nA=1\n");
    std::string error;
    // The "through a file" row reads a path whose parent is a regular file, which the test expects
    // to count as Missing and not Unopenable.
    const fs::path path = std::string(c.name) == "through a file" ? dir / "x" / "Config.ini" : file;
    // The limit is 64 bytes. "too large" writes 13 + 100 = 113 bytes, and the NUL row writes 14
    // bytes, under the limit but holding a NUL.
    EXPECT_EQ(ini.Load(path.string(), 64, &error), c.load);
    // Only a Loaded row may leave [Root] Key readable; every other outcome must leave the file
    // empty.
    EXPECT_EQ(ini.Value("Root", "Key"), c.load == TIniFile::TLoad::Loaded ? std::optional<std::string>("1") : std::nullopt);
    EXPECT_EQ(ini.Value("Old", "A"), std::nullopt) << "a load starts afresh";
    EXPECT_EQ(error.empty(), c.load != TIniFile::TLoad::Unopenable && c.load != TIniFile::TLoad::Bad);
  }
  // A file without read permission is unopenable only for a user other than root, so this case
  // runs only then.
  if (geteuid() != 0) {
    qztest::WriteFile(file.string() + "2", "[Root]\nKey=1\n");
    fs::permissions(file.string() + "2", fs::perms::none);
    TIniFile ini;
    EXPECT_EQ(ini.Load(file.string() + "2", 64), TIniFile::TLoad::Unopenable);
  }
}

TEST(IniFile, SaveReplacesTheFileAtomically) {
  qztest::TempDir dir;
  const fs::path file = dir / "Config.ini";
  qztest::WriteFile(file, "; mine\n[Root]\r\nLocation=0\r\n");
  // A mode unlike the usual default, so that carrying it over to the replacement can be seen.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  TIniFile ini;
  ASSERT_EQ(ini.Load(file.string(), 1024), TIniFile::TLoad::Loaded);
  ASSERT_TRUE(ini.Set("Root", "Location", "1"));
  std::string error;
  ASSERT_TRUE(ini.Save(file.string(), &error)) << error;
  // The mixed line ends of the original survive a load, a Set and a save unchanged.
  EXPECT_EQ(qztest::ReadFile(file), "; mine\n[Root]\r\nLocation=1\r\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the permissions carry over";
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Config.ini"}) << "no temporary file left";
}

// Each row plants a link at the file's name. Save must put a regular file in the link's place
// without writing, changing or creating anything the link points at, whether that is a file beside
// it, one elsewhere, a chain of links, a missing target or a loop.
TEST(IniFile, SaveReplacesALinkAndNeverItsTarget) {
  qztest::TempDir dir;
  qztest::TempDir elsewhere;
  const fs::path file = dir / "Config.ini";
  const fs::path victim = elsewhere / "victim";
  struct TCase {
    const char* name;
    std::function<void()> plant;
  };
  const TCase cases[] = {
      {"to a file beside it", [&] { fs::create_symlink("victim", file); }},
      {"to a file elsewhere", [&] { fs::create_symlink(victim, file); }},
      {"to a link to a file", [&] {
         fs::create_symlink(victim, dir / "hop");
         fs::create_symlink("hop", file);
       }},
      {"dangling", [&] { fs::create_symlink(elsewhere / "absent", file); }},
      {"a loop", [&] { fs::create_symlink("Config.ini", file); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row planted, then rewrites both targets so each row checks them
    // from a known state.
    fs::remove_all(file);
    fs::remove_all(dir / "hop");
    fs::remove_all(dir / "victim");
    qztest::WriteFile(victim, "root:x:0:0\n");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    // The relatively linked row points at this file beside Config.ini, so it must survive as well.
    qztest::WriteFile(dir / "victim", "beside\n");
    c.plant();

    TIniFile ini("[Root]\nLocation=1\n");
    std::string error;
    ASSERT_TRUE(ini.Save(file.string(), &error)) << error;
    EXPECT_FALSE(fs::is_symlink(file)) << "the link itself is replaced";
    EXPECT_EQ(qztest::ReadFile(file), "[Root]\nLocation=1\n");
    EXPECT_EQ(qztest::ReadFile(victim), "root:x:0:0\n");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(qztest::ReadFile(dir / "victim"), "beside\n");
    EXPECT_FALSE(fs::exists(elsewhere / "absent"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The replacement is owned by the saver and not by whoever owned the link's target.
    EXPECT_EQ(info.st_uid, ::geteuid()) << "the new file is the saver's own";
  }
}

// A user's environment handed to root (sudo -E) reaches that user's folders: root saves nothing there.
TEST(IniFile, RootSavesNothingIntoAnotherUsersFolder) {
  // Giving a folder to another user takes chown, which only root may do here, so the test is
  // skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  // A user id other than root's; the error message is expected to name it.
  constexpr uid_t kOtherUser = 65534;
  qztest::TempDir dir;
  const fs::path theirs = dir / "theirs";
  fs::create_directory(theirs);
  qztest::WriteFile(theirs / "Config.ini", "[Root]\nLocation=0\n");
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);

  TIniFile ini("[Root]\nLocation=1\n");
  std::string error;
  // The folder belongs to the other user, so both replacing an existing file and making a new one
  // are refused.
  EXPECT_FALSE(ini.Save((theirs / "Config.ini").string(), &error));
  EXPECT_NE(error.find("belongs to user 65534"), std::string::npos) << error;
  EXPECT_FALSE(ini.Save((theirs / "New.ini").string(), &error));
  EXPECT_EQ(qztest::ReadFile(theirs / "Config.ini"), "[Root]\nLocation=0\n");
  EXPECT_EQ(Entries(theirs), std::vector<std::string>{"Config.ini"}) << "nothing made, no temporary file";
  EXPECT_TRUE(qz::IsOtherUsersFolder(theirs.string()));
  // A path that does not exist yet still counts as that user's, by the folder it would be made in.
  EXPECT_TRUE(qz::IsOtherUsersFolder((theirs / "not" / "yet").string())) << "a folder that would be made there";
  EXPECT_FALSE(qz::IsOtherUsersFolder(dir.Path().string()));

  // Root's own folder, even one holding a file of that user, is written as before.
  const fs::path mine = dir / "Config.ini";
  // Root's own folder holding a file of the other user: Save goes ahead and gives the replacement
  // the old file's owner.
  qztest::WriteFile(mine, "[Root]\nLocation=0\n");
  ASSERT_EQ(::chown(mine.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_TRUE(ini.Save(mine.string(), &error)) << error;
  EXPECT_EQ(qztest::ReadFile(mine), "[Root]\nLocation=1\n");
  struct stat info {};
  ASSERT_EQ(::stat(mine.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser) << "the file keeps its owner";
}

// Save must not follow a link planted at its temporary name, and must not remove it. It goes on to
// another name, and the test expects the next candidate name to be passed over as well.
TEST(IniFile, SaveNeverFollowsWhatLiesAtTheTemporaryName) {
  qztest::TempDir dir;
  const fs::path file = dir / "Config.ini";
  const fs::path victim = dir / "victim";
  qztest::WriteFile(victim, "untouched");
  qztest::WriteFile(file, "[Root]\nLocation=0\n");
  // A link planted at the temporary name, and a dangling one at the next: neither is followed nor removed.
  const std::string temp = TempNameFor(file);
  fs::create_symlink(victim, dir / temp);
  // The next candidate name drops ".tmp" (four characters) and adds ".1.tmp", giving
  // ".Config.ini.4242.1.tmp" in process 4242. The link there is dangling, so following it would
  // create "made-by-link".
  fs::create_symlink(dir / "made-by-link", dir / (temp.substr(0, temp.size() - 4) + ".1.tmp"));

  TIniFile ini;
  ASSERT_EQ(ini.Load(file.string(), 1024), TIniFile::TLoad::Loaded);
  ASSERT_TRUE(ini.Set("Root", "Location", "1"));
  std::string error;
  ASSERT_TRUE(ini.Save(file.string(), &error)) << error;
  EXPECT_EQ(qztest::ReadFile(file), "[Root]\nLocation=1\n");
  EXPECT_EQ(qztest::ReadFile(victim), "untouched");
  EXPECT_FALSE(fs::exists(dir / "made-by-link"));
  EXPECT_TRUE(fs::is_symlink(dir / temp));
  // Four entries: the file, the victim and both planted links, so the temporary file Save did use
  // is gone.
  EXPECT_EQ(Entries(dir.Path()).size(), 4u) << "the file, the victim, the two planted links";
}

// A folder at the file's name is no regular file. Save refuses, says why, leaves the folder's
// content alone and leaves no temporary file behind.
TEST(IniFile, SaveLeavesWhatIsNoRegularFile) {
  qztest::TempDir dir;
  const fs::path file = dir / "Config.ini";
  qztest::WriteFile(file / "mine.txt", "keep");
  TIniFile ini("[Root]\nLocation=1\n");
  std::string error;
  EXPECT_FALSE(ini.Save(file.string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(qztest::ReadFile(file / "mine.txt"), "keep");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Config.ini"}) << "no temporary file left";

  EXPECT_FALSE(ini.Save((dir / "absent" / "Config.ini").string(), &error)) << "a missing folder is not made";
  // A path whose parent is a regular file, and one ending in a slash, both name no file that can
  // be replaced.
  EXPECT_FALSE(ini.Save((dir / "Config.ini" / "..").string(), &error));
  EXPECT_FALSE(ini.Save((dir / "Config.ini" / "").string(), &error)) << "a folder's name with a slash";
}
