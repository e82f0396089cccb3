#pragma once
// INI text as every INI file of the suite reads it (a package's Config.ini, the installer's Config.ini, the
// downloaders' state files). UTF-8 in, UTF-8 out; callers decode other code pages (GBK) and convert to Qt
// texts at their edge.
//
// Reading: the text is split at "\r\n", "\n" and "\r"; each line loses its blanks and control characters
// (code 32 and below) at both ends; empty lines and lines starting with ";" are skipped; "[name]" starts a
// section (name stripped); in a line holding "=" the blanks around the first "=" go; any other line in a
// section is an entry without a value. Lines before the first section belong to none and are dropped.
// Sections keep their file order, repeated names included; a look-up by name searches every section of
// that name in file order, so the first occurrence of a key counts. Names compare ignoring A-Z case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// Decimal, or hexadecimal after "0x"/"0X" or "$", with an optional "+" or "-" in front; nothing for any
// other text (blanks included). Decimal must fit int32; hexadecimal covers all 32 bits, so "$FFFFFFFF" is -1.
std::optional<int32_t> ParseIniInteger(std::string_view text);

class TIniFile {
 public:
  // The Windows profile functions drop one pair of enclosing quotes ('"' or "'") from a value; a file read
  // through them asks for that.
  enum class TQuotes { Keep, Strip };

  struct TEntry {
    std::string m_Key;  // the whole line for an entry without "="
    std::string m_Value;
    bool m_HasValue = false;
  };
  struct TSection {
    std::string m_Name;
    std::vector<TEntry> m_Entries;

    // The value of the first entry named key, or nullptr.
    const std::string* Find(std::string_view key) const;
    // Sets the first entry named key, or adds it at the end of the section.
    void Set(std::string_view key, std::string_view value);
  };

  TIniFile() = default;
  explicit TIniFile(std::string_view utf8Text, TQuotes quotes = TQuotes::Keep);

  // The value of key in the sections named section, or nothing when there is none.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // Value read by ParseIniInteger; defaultValue when missing or not an integer.
  int32_t Integer(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // Every entry of the sections named section, in file order: "key=value", or the line itself.
  std::vector<std::string> Lines(std::string_view section) const;

  const std::vector<TSection>& Sections() const { return m_Sections; }
  // The first section named name, added at the end when there is none.
  TSection& Section(std::string_view name);

  // "[name]" and "key=value" lines, each ending with "\n", in order; comments and blank lines are not kept.
  std::string Format() const;

 private:
  std::vector<TSection> m_Sections;
};

}  // namespace qz
