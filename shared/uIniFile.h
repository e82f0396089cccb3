#pragma once
// INI text as every INI file of the suite reads and writes it (a package's Config.ini, the installer's
// Config.ini, Endpoints.ini, the programs' registration records, the downloaders' state files, and with the
// key-file rules the desktop entries and mimeapps.list). UTF-8 in, UTF-8 out; callers decode other code
// pages (GBK) and convert to Qt texts at their edge.
//
// Reading: the text is split at "\r\n", "\n" and "\r" (key files: at "\r\n" and "\n" only); each line loses its blanks and control characters
// (code 32 and below) at both ends; empty lines and comment lines (starting with ";", or "#" for key files)
// are skipped; "[name]" starts a section (name stripped); in a line holding "=" the blanks around the first
// "=" go; any other line in a section is an entry without a value. Lines before the first section belong to
// none. Sections keep their file order, repeated names included; a look-up by name searches every section of
// that name in file order, so the first occurrence of a key counts (the last for key files). Names compare
// ignoring A-Z case (exactly for key files).
//
// Writing: Set changes the one entry a read finds, or adds one, and Text gives the file back with every
// other byte as it was read: comments, blank lines, lines before the first section, entries without a value,
// repeated keys and sections, odd spacing and control characters, line ends. A changed entry is written as
// "key=value" with its key as the file spelled it; an added entry ends the last entry of the first section of
// that name; an added section comes at the end, after a blank line. New lines end as the file's first line
// that ends with LF, "\n" when none does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// Decimal, or hexadecimal after "0x"/"0X" or "$", with an optional "+" or "-" in front; nothing for any
// other text (blanks included). Decimal must fit int32; hexadecimal covers all 32 bits, so "$FFFFFFFF" is -1.
std::optional<int32_t> ParseIniInteger(std::string_view Text);

class TIniFile {
 public:
  // The Windows profile functions drop one pair of enclosing quotes ('"' or "'") from a value; a file read
  // through them asks for that.
  enum class TQuotes { Keep, Strip };

  // The rules a kind of INI file is read by; the default ones are the Windows profile functions'.
  struct TSyntax {
    bool CaseSensitive = false;  // names compare exactly, not ignoring A-Z case
    char Comment = ';';          // a line starting with it is a comment
    bool LastWins = false;       // of a repeated key (across repeated sections too) the last counts
    TQuotes Quotes = TQuotes::Keep;
    bool LfLines = false;  // lines end at "\n" (or "\r\n") only: a lone "\r" is part of its line
  };
  // freedesktop key files (desktop entries, mimeapps.list) as GLib reads them, lines ending at LF only.
  // Their values are taken as they stand: escapes ("\s", "\n", "\\") and ";"-lists are the caller's.
  static constexpr TSyntax kKeyFile{true, '#', true, TQuotes::Keep, true};

  // Where an entry or section header came from, so that Text can give unchanged ones back byte for byte.
  struct TSource {
    bool Read = false;   // false: added since the text was read
    std::string Before;  // the lines before it that are no entry nor header, with their line ends
    std::string Line;    // its own line as read, without the line end
    std::string End;     // its line end as read ("" at the end of a text without a final line end)
    std::string Key, Value;  // what the line said (the key or section name, and the value)
    bool HasValue = false;
  };

  struct TEntry {
    std::string Key;  // the whole line for an entry without "="
    std::string Value;
    bool HasValue = false;
    TSource Source;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
    TSource Source;
    TSyntax Syntax;

    // The value of the entry named key that counts (the first, or the last for LastWins), or nullptr.
    const std::string* Find(std::string_view Key) const;
    // Sets the entry that Find reads, or adds it at the end of the section.
    void Set(std::string_view Key, std::string_view Value);
  };

  // How a file was loaded.
  enum class TLoad {
    Loaded,
    Missing,     // no file: the object is empty
    Unopenable,  // there but not opened or read (see ReadWholeFile): its content is unknown, leave it alone
    Bad,         // read, but larger than allowed or holding NUL bytes: no INI text
  };

  TIniFile() = default;
  explicit TIniFile(const TSyntax& Syntax) : m_Syntax(Syntax) {}
  explicit TIniFile(std::string_view Utf8Text, TQuotes Quotes = TQuotes::Keep);
  TIniFile(std::string_view Utf8Text, const TSyntax& Syntax);

  // Reads the file Path (UTF-8) of at most MaxBytes with this object's syntax; anything but Loaded leaves
  // the object empty. Error receives the reason for Unopenable and Bad.
  TLoad Load(const std::string& Path, size_t MaxBytes, std::string* Error = nullptr);
  // Writes Text() to Path atomically (WriteFileAtomically). False with Error when the file was not replaced.
  bool Save(const std::string& Path, std::string* Error = nullptr) const;

  // The value of key in the sections named section, or nothing when there is none.
  std::optional<std::string> Value(std::string_view Section, std::string_view Key) const;
  // Value read by ParseIniInteger; DefaultValue when missing or not an integer.
  int32_t Integer(std::string_view Section, std::string_view Key, int32_t DefaultValue) const;
  // Every entry of the sections named section, in file order: "key=value", or the line itself.
  std::vector<std::string> Lines(std::string_view Section) const;

  // Sets the entry that Value reads, or adds Key to the first section named Section (added when there is
  // none). False, changing nothing, when a read would not give the same names and value back: an empty
  // section name or key, a key holding "=" or starting with the comment character or "[", a line break in
  // any of them, blanks or control characters at either end, or a value that a read strips quotes from.
  bool Set(std::string_view Section, std::string_view Key, std::string_view Value);

  const std::vector<TSection>& Sections() const { return m_Sections; }
  // The first section named name, added at the end when there is none.
  TSection& Section(std::string_view Name);

  // The text as read, with the changes made since (see the top of this file).
  std::string Text() const;
  // "[name]" and "key=value" lines, each ending with "\n", in order; comments and blank lines are not kept.
  std::string Format() const;

 private:
  bool SameName(std::string_view A, std::string_view B) const;
  const TEntry* Find(std::string_view Section, std::string_view Key) const;

  TSyntax m_Syntax;
  std::vector<TSection> m_Sections;
  std::string m_Tail;       // the lines after the last entry or header that was read
  std::string m_End = "\n";  // the line end of added lines
};

}  // namespace qz
