#pragma once
// Text helpers every library of the suite needs: UTF-16 (char16_t, the texts of the C ABI) to and from
// UTF-8, GBK for the Windows "ANSI" code page, trimming, and ASCII case-insensitive comparison.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

// Ill-formed input (lone surrogates, bad UTF-8 sequences) becomes U+FFFD; nothing throws.
std::string Utf16ToUtf8(std::u16string_view Text);
std::u16string Utf8ToUtf16(std::string_view Text);

// A NUL-terminated UTF-16 text handed across the ABI; nullptr reads as empty.
std::u16string FromPWideChar(const char16_t* Text);
std::string Utf8FromPWideChar(const char16_t* Text);

// At most MaxUnits UTF-16 code units of text, never ending in half a surrogate pair.
std::u16string_view CutUnits(std::u16string_view Text, size_t MaxUnits);

// Copies text into a fixed array of ArrayLen units, cut so that a NUL always fits, and NUL-fills the rest.
void CopyToFixed(char16_t* Array, size_t ArrayLen, std::u16string_view Text);
template <size_t N>
void CopyToFixed(char16_t (&Array)[N], std::u16string_view Text) {
  CopyToFixed(Array, N, Text);
}
// Reads a fixed array up to its first NUL (or its whole length when none).
template <size_t N>
std::u16string_view FixedText(const char16_t (&Array)[N]) {
  size_t n = 0;
  while (n < N && Array[n] != 0) ++n;
  return std::u16string_view(Array, n);
}

// Packed records can put a text at an odd address (TADBDeviceInfo is 589 bytes, so every second record of
// a list starts at one), where no char16_t pointer or reference may go: such fields are read and written
// byte-wise through their offsets.
std::u16string ReadPackedText(const void* Field, size_t ArrayLen);
void WritePackedText(void* Field, size_t ArrayLen, std::u16string_view Text);
#define QZ_PACKED_TEXT(record, Type, Field)                                                        \
  ::qz::ReadPackedText(reinterpret_cast<const char*>(&(record)) + offsetof(Type, Field),           \
                       sizeof(Type::Field) / sizeof(char16_t))
#define QZ_SET_PACKED_TEXT(record, Type, Field, text)                                              \
  ::qz::WritePackedText(reinterpret_cast<char*>(&(record)) + offsetof(Type, Field),                \
                        sizeof(Type::Field) / sizeof(char16_t), (text))

// GBK (code page 936, the "ANSI" code page of the original platform). Undecodable bytes become
// U+FFFD; characters GBK lacks become "?", as the original platform's conversion does.
std::string GbkToUtf8(std::string_view Gbk);
std::string Utf8ToGbk(std::string_view Utf8);

// Removes blanks and control characters (code 32 and below) at both ends.
std::string_view TrimBlanks(std::string_view Text);
std::u16string_view TrimBlanks(std::u16string_view Text);

// Comparison that ignores the letter case of A-Z only.
char AsciiLower(char C);
char16_t AsciiLower(char16_t C);
std::string AsciiLowered(std::string_view Text);
bool SameTextAscii(std::string_view A, std::string_view B);
bool SameTextAscii(std::u16string_view A, std::u16string_view B);

}  // namespace qz
