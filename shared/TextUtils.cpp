#include "TextUtils.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qz {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out.push_back(static_cast<char>(Cp));
  } else if (Cp < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
  } else if (Cp < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& Out, char32_t Cp) {
  if (Cp < 0x10000) {
    Out.push_back(static_cast<char16_t>(Cp));
  } else {
    Cp -= 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
  }
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Runs iconv over the whole input; an undecodable byte is skipped and `Bad` appended in its place.
std::string Convert(const char* To, const char* From, std::string_view In, std::string_view Bad) {
  std::string out;
  iconv_t cd = iconv_open(To, From);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::vector<char> buf(4096);
  char* src = const_cast<char*>(In.data());
  size_t srcLeft = In.size();
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or a truncated sequence at the end (EINVAL): skip one input byte or character.
      if (std::strcmp(From, "UTF-8") == 0) {
        // Skip a whole UTF-8 character so one unmappable character gives one replacement.
        size_t n = 1;
        while (n < srcLeft && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) ++n;
        src += n;
        srcLeft -= n;
      } else {
        ++src;
        --srcLeft;
      }
      out.append(Bad);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    char16_t c = Text[i];
    if (IsHighSurrogate(c) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
      char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  size_t i = 0;
  const size_t n = Text.size();
  auto byte = [&](size_t K) { return static_cast<unsigned char>(Text[K]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

std::u16string FromPWideChar(const char16_t* Text) {
  if (!Text) return {};
  return std::u16string(Text);
}

std::string Utf8FromPWideChar(const char16_t* Text) {
  if (!Text) return {};
  return Utf16ToUtf8(std::u16string_view(Text));
}

std::u16string_view CutUnits(std::u16string_view Text, size_t MaxUnits) {
  if (Text.size() <= MaxUnits) return Text;
  size_t n = MaxUnits;
  if (n > 0 && IsHighSurrogate(Text[n - 1])) --n;
  return Text.substr(0, n);
}

void CopyToFixed(char16_t* Array, size_t ArrayLen, std::u16string_view Text) {
  if (ArrayLen == 0) return;
  std::u16string_view cut = CutUnits(Text, ArrayLen - 1);
  std::memcpy(Array, cut.data(), cut.size() * sizeof(char16_t));
  for (size_t i = cut.size(); i < ArrayLen; ++i) Array[i] = 0;
}

std::u16string ReadPackedText(const void* Field, size_t ArrayLen) {
  std::u16string out;
  const auto* bytes = static_cast<const unsigned char*>(Field);
  for (size_t i = 0; i < ArrayLen; ++i) {
    char16_t c;
    std::memcpy(&c, bytes + i * sizeof c, sizeof c);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

void WritePackedText(void* Field, size_t ArrayLen, std::u16string_view Text) {
  if (ArrayLen == 0) return;
  std::u16string units(ArrayLen, u'\0');
  CopyToFixed(units.data(), ArrayLen, Text);
  std::memcpy(Field, units.data(), ArrayLen * sizeof(char16_t));
}

std::string GbkToUtf8(std::string_view Gbk) { return Convert("UTF-8", "GBK", Gbk, "\xEF\xBF\xBD"); }

std::string Utf8ToGbk(std::string_view Utf8) { return Convert("GBK", "UTF-8", Utf8, "?"); }

template <typename View>
static View TrimView(View Text) {
  size_t b = 0, e = Text.size();
  // Compared unsigned, so the bytes of UTF-8 sequences (0x80 and above) are never trimmed.
  auto blank = [&](size_t K) { return static_cast<std::make_unsigned_t<typename View::value_type>>(Text[K]) <= 32; };
  while (b < e && blank(b)) ++b;
  while (e > b && blank(e - 1)) --e;
  return Text.substr(b, e - b);
}

std::string_view TrimBlanks(std::string_view Text) { return TrimView(Text); }

std::u16string_view TrimBlanks(std::u16string_view Text) { return TrimView(Text); }

char AsciiLower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; }
char16_t AsciiLower(char16_t C) { return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + 32) : C; }

std::string AsciiLowered(std::string_view Text) {
  std::string out(Text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
  return true;
}

bool SameTextAscii(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
  return true;
}

}  // namespace qz
