#include "uIniFile.h"

#include "TextUtils.h"
#include "uWholeFile.h"

namespace qz {

namespace {

struct TRawLine {
  std::string_view Text;
  std::string_view End;
};

// Lines end at "\r\n", "\n" and "\r"; with LfOnly a lone "\r" is part of its line.
std::vector<TRawLine> SplitLines(std::string_view Text, bool LfOnly) {
  std::vector<TRawLine> lines;
  size_t start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const bool crlf = Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n';
    if (Text[i] == '\n' || (Text[i] == '\r' && (crlf || !LfOnly))) {
      const size_t endLength = crlf ? 2 : 1;
      lines.push_back({Text.substr(start, i - start), Text.substr(i, endLength)});
      i += endLength - 1;
      start = i + 1;
    }
  }
  if (start < Text.size()) lines.push_back({Text.substr(start), {}});
  return lines;
}

std::string_view DropQuotes(std::string_view Value) {
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
    return Value.substr(1, Value.size() - 2);
  return Value;
}

bool EndsLine(const std::string& Text, bool LfOnly) {
  return Text.empty() || Text.back() == '\n' || (!LfOnly && Text.back() == '\r');
}

// Whether Text ends with an empty line (two line ends in a row), or is empty.
bool EndsWithBlankLine(const std::string& Text, bool LfOnly) {
  const size_t last = Text.find_last_not_of("\r\n");
  const std::string_view ends = std::string_view(Text).substr(last == std::string::npos ? 0 : last + 1);
  if (last == std::string::npos) return true;
  size_t breaks = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const bool loneCr = ends[i] == '\r' && (i + 1 == ends.size() || ends[i + 1] != '\n');
    if (ends[i] == '\n' || (loneCr && !LfOnly)) ++breaks;
  }
  return breaks >= 2;
}

// Whether a read gives Text back as a name or value: no line break, nothing a read trims.
bool SurvivesARead(std::string_view Text) {
  if (Text.find_first_of("\r\n") != std::string_view::npos) return false;
  return Text == TrimBlanks(Text);
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view Text) {
  std::string_view text = Text;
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


namespace {

bool SameNameIn(const TIniFile::TSyntax& Syntax, std::string_view A, std::string_view B) {
  return Syntax.CaseSensitive ? A == B : SameTextAscii(A, B);
}

// The entry of Section named Key that counts, or nullptr.
template <typename TSectionType>
auto* EntryOf(TSectionType& Section, std::string_view Key) {
  decltype(&Section.Entries.front()) found = nullptr;
  for (auto& entry : Section.Entries) {
    if (!entry.HasValue || !SameNameIn(Section.Syntax, entry.Key, Key)) continue;
    found = &entry;
    if (!Section.Syntax.LastWins) break;
  }
  return found;
}

TIniFile::TEntry& AddEntry(TIniFile::TSection& Section, std::string_view Key, std::string_view Value) {
  TIniFile::TEntry& added = Section.Entries.emplace_back();
  added.Key = Key;
  added.Value = Value;
  added.HasValue = true;
  return added;
}

}  // namespace

const std::string* TIniFile::TSection::Find(std::string_view Key) const {
  const TEntry* entry = EntryOf(*this, Key);
  return entry ? &entry->Value : nullptr;
}

void TIniFile::TSection::Set(std::string_view Key, std::string_view Value) {
  if (TEntry* entry = EntryOf(*this, Key)) entry->Value = Value;
  else AddEntry(*this, Key, Value);
}

TIniFile::TIniFile(std::string_view Utf8Text, TQuotes Quotes) : TIniFile(Utf8Text, TSyntax{.Quotes = Quotes}) {}

TIniFile::TIniFile(std::string_view Utf8Text, const TSyntax& Syntax) : m_Syntax(Syntax) {
  std::string pending;  // lines that are neither entry nor header, kept for the next one that is
  bool endChosen = false;
  for (const TRawLine& raw : SplitLines(Utf8Text, m_Syntax.LfLines)) {
    if (!endChosen && !raw.End.empty() && raw.End.back() == '\n') {
      m_End = raw.End;
      endChosen = true;
    }
    const std::string_view line = TrimBlanks(raw.Text);
    const bool header = line.size() >= 2 && line.front() == '[' && line.back() == ']';
    if (line.empty() || line.front() == m_Syntax.Comment || (!header && m_Sections.empty())) {
      pending.append(raw.Text).append(raw.End);
      continue;
    }
    TSource source;
    source.Read = true;
    source.Before = std::move(pending);
    pending.clear();
    source.Line = raw.Text;
    source.End = raw.End;
    if (header) {
      TSection& section = m_Sections.emplace_back();
      section.Name = TrimBlanks(line.substr(1, line.size() - 2));
      section.Syntax = m_Syntax;
      source.Key = section.Name;
      section.Source = std::move(source);
      continue;
    }
    TEntry& entry = m_Sections.back().Entries.emplace_back();
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      entry.Key = line;
    } else {
      entry.Key = TrimBlanks(line.substr(0, eq));
      const std::string_view value = TrimBlanks(line.substr(eq + 1));
      entry.Value = m_Syntax.Quotes == TQuotes::Strip ? DropQuotes(value) : value;
      entry.HasValue = true;
    }
    source.Key = entry.Key;
    source.Value = entry.Value;
    source.HasValue = entry.HasValue;
    entry.Source = std::move(source);
  }
  m_Tail = std::move(pending);
}

TIniFile::TLoad TIniFile::Load(const std::string& Path, size_t MaxBytes, std::string* Error) {
  *this = TIniFile(m_Syntax);
  std::string bytes;
  switch (ReadWholeFile(Path, MaxBytes, bytes, Error)) {
    case TFileRead::Missing:
      return TLoad::Missing;
    case TFileRead::Unopenable:
      return TLoad::Unopenable;
    case TFileRead::TooLarge:
      return TLoad::Bad;
    case TFileRead::Ok:
      break;
  }
  if (bytes.find('\0') != std::string::npos) {
    if (Error) *Error = Path + " holds NUL bytes";
    return TLoad::Bad;
  }
  *this = TIniFile(bytes, m_Syntax);
  return TLoad::Loaded;
}

bool TIniFile::Save(const std::string& Path, std::string* Error) const { return WriteFileAtomically(Path, Text(), Error); }

bool TIniFile::SameName(std::string_view A, std::string_view B) const { return SameNameIn(m_Syntax, A, B); }

const TIniFile::TEntry* TIniFile::Find(std::string_view Section, std::string_view Key) const {
  const TEntry* found = nullptr;
  for (const TSection& s : m_Sections) {
    if (!SameName(s.Name, Section)) continue;
    if (const TEntry* entry = EntryOf(s, Key)) {
      found = entry;
      if (!m_Syntax.LastWins) break;
    }
  }
  return found;
}

std::optional<std::string> TIniFile::Value(std::string_view Section, std::string_view Key) const {
  if (const TEntry* entry = Find(Section, Key)) return entry->Value;
  return std::nullopt;
}

int32_t TIniFile::Integer(std::string_view Section, std::string_view Key, int32_t DefaultValue) const {
  const std::optional<std::string> text = Value(Section, Key);
  if (!text) return DefaultValue;
  return ParseIniInteger(*text).value_or(DefaultValue);
}

std::vector<std::string> TIniFile::Lines(std::string_view Section) const {
  std::vector<std::string> lines;
  for (const TSection& s : m_Sections) {
    if (!SameName(s.Name, Section)) continue;
    for (const TEntry& entry : s.Entries)
      lines.push_back(entry.HasValue ? entry.Key + '=' + entry.Value : entry.Key);
  }
  return lines;
}

bool TIniFile::Set(std::string_view Section, std::string_view Key, std::string_view Value) {
  if (Section.empty() || Key.empty() || !SurvivesARead(Section) || !SurvivesARead(Key) || !SurvivesARead(Value))
    return false;
  if (Key.find('=') != std::string_view::npos || Key.front() == m_Syntax.Comment || Key.front() == '[') return false;
  if (m_Syntax.Quotes == TQuotes::Strip && DropQuotes(Value).size() != Value.size()) return false;
  if (const TEntry* entry = Find(Section, Key)) const_cast<TEntry*>(entry)->Value = Value;
  else AddEntry(this->Section(Section), Key, Value);
  return true;
}

TIniFile::TSection& TIniFile::Section(std::string_view Name) {
  for (TSection& s : m_Sections)
    if (SameName(s.Name, Name)) return s;
  TSection& added = m_Sections.emplace_back();
  added.Name = Name;
  added.Syntax = m_Syntax;
  return added;
}

std::string TIniFile::Text() const {
  std::string out;
  const auto endLine = [&] {
    if (!EndsLine(out, m_Syntax.LfLines)) out += m_End;
  };
  const auto put = [&](const TSource& Source, bool Unchanged, const std::string& Line) {
    if (!Source.Before.empty()) {
      endLine();
      out += Source.Before;
    }
    endLine();
    out += Unchanged ? Source.Line : Line;
    out += Source.Read ? Source.End : m_End;
  };
  const auto putTail = [&] {
    if (m_Tail.empty()) return;
    endLine();
    out += m_Tail;
  };
  bool tailDone = false;
  for (const TSection& s : m_Sections) {
    if (!s.Source.Read) {
      // Sections added since reading follow everything that was read, each after a blank line.
      if (!tailDone) putTail();
      tailDone = true;
      endLine();
      if (!EndsWithBlankLine(out, m_Syntax.LfLines)) out += m_End;
    }
    put(s.Source, s.Source.Read && s.Name == s.Source.Key, '[' + s.Name + ']');
    for (const TEntry& e : s.Entries) {
      const bool unchanged = e.Source.Read && e.Key == e.Source.Key && e.Value == e.Source.Value &&
                             e.HasValue == e.Source.HasValue;
      put(e.Source, unchanged, e.HasValue ? e.Key + '=' + e.Value : e.Key);
    }
  }
  if (!tailDone) putTail();
  return out;
}

std::string TIniFile::Format() const {
  std::string out;
  for (const TSection& s : m_Sections) {
    out += '[' + s.Name + "]\n";
    for (const TEntry& entry : s.Entries) {
      out += entry.Key;
      if (entry.HasValue) out += '=' + entry.Value;
      out += '\n';
    }
  }
  return out;
}

}  // namespace qz
