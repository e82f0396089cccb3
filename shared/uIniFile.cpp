#include "uIniFile.h"

#include "TextUtils.h"

namespace qz {

namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view DropQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 10) {
    if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  }
  int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(value));
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
}

const std::string* TIniFile::TSection::Find(std::string_view key) const {
  for (const TEntry& entry : m_Entries)
    if (entry.m_HasValue && SameTextAscii(entry.m_Key, key)) return &entry.m_Value;
  return nullptr;
}

void TIniFile::TSection::Set(std::string_view key, std::string_view value) {
  for (TEntry& entry : m_Entries) {
    if (entry.m_HasValue && SameTextAscii(entry.m_Key, key)) {
      entry.m_Value = value;
      return;
    }
  }
  TEntry& added = m_Entries.emplace_back();
  added.m_Key = key;
  added.m_Value = value;
  added.m_HasValue = true;
}

TIniFile::TIniFile(std::string_view utf8Text, TQuotes quotes) {
  TSection* current = nullptr;
  for (std::string_view raw : SplitLines(utf8Text)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = &m_Sections.emplace_back();
      current->m_Name = TrimBlanks(line.substr(1, line.size() - 2));
      continue;
    }
    if (!current) continue;
    TEntry& entry = current->m_Entries.emplace_back();
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      entry.m_Key = line;
      continue;
    }
    entry.m_Key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
    entry.m_Value = quotes == TQuotes::Strip ? DropQuotes(value) : value;
    entry.m_HasValue = true;
  }
}

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const {
  for (const TSection& s : m_Sections) {
    if (!SameTextAscii(s.m_Name, section)) continue;
    if (const std::string* value = s.Find(key)) return *value;
  }
  return std::nullopt;
}

int32_t TIniFile::Integer(std::string_view section, std::string_view key, int32_t defaultValue) const {
  const std::optional<std::string> text = Value(section, key);
  if (!text) return defaultValue;
  return ParseIniInteger(*text).value_or(defaultValue);
}

std::vector<std::string> TIniFile::Lines(std::string_view section) const {
  std::vector<std::string> lines;
  for (const TSection& s : m_Sections) {
    if (!SameTextAscii(s.m_Name, section)) continue;
    for (const TEntry& entry : s.m_Entries)
      lines.push_back(entry.m_HasValue ? entry.m_Key + '=' + entry.m_Value : entry.m_Key);
  }
  return lines;
}

TIniFile::TSection& TIniFile::Section(std::string_view name) {
  for (TSection& s : m_Sections)
    if (SameTextAscii(s.m_Name, name)) return s;
  TSection& added = m_Sections.emplace_back();
  added.m_Name = name;
  return added;
}

std::string TIniFile::Format() const {
  std::string out;
  for (const TSection& s : m_Sections) {
    out += '[' + s.m_Name + "]\n";
    for (const TEntry& entry : s.m_Entries) {
      out += entry.m_Key;
      if (entry.m_HasValue) out += '=' + entry.m_Value;
      out += '\n';
    }
  }
  return out;
}

}  // namespace qz
