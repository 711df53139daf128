// Text and bytes in the forms the program writes and reads them: UTF-8,
// UTF-16, the 8-bit character of a byte, hexadecimal digits and \xNN escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nimbrel {

enum class HexCase { upper, lower };

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);

// The two hexadecimal digits of a byte, high digit first.
void AppendHex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::upper);

// Each byte as two digits, `separator` between bytes: "53 45 54 52",
// "00.1A.2B.3C.4D.5E", "53524348".
std::string HexText(std::span<const std::uint8_t> bytes, std::string_view separator,
                    HexCase letters = HexCase::upper);

// "\x1B": how a byte that must not reach a terminal as it is gets shown.
void AppendByteEscape(std::string& out, std::uint8_t byte);

// One code point (up to U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The code point that starts at `at` in UTF-16 text, and `at` moved past it:
// a surrogate pair gives one code point, a lone surrogate U+FFFD.
char32_t NextCodePoint(std::u16string_view text, std::size_t& at);

// UTF-8 to UTF-16; each byte of a malformed sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

// Each byte taken as the character of the same code (ISO-8859-1), as UTF-8.
std::string Utf8FromLatin1(std::string_view bytes);

// Text whose characters are all below 128 (addresses) between its UTF-16
// and its 8-bit form; a character from 128 up becomes '?'.
std::string AsciiFromUtf16(std::u16string_view text);
std::u16string Utf16FromAscii(std::string_view text);

}  // namespace nimbrel
