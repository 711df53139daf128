// Text and bytes in the forms the program writes and reads them: UTF-8,
// UTF-16, the system's code page, hexadecimal digits, \xNN escapes and a
// long text quoted in a message. Where Windows differs, text_bytes_win.cpp
// adds its own conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
std::string HexText(std::span<const std::uint8_t> bytes, std::string_view separator, HexCase letters = HexCase::upper);

// "\x1B": how a byte that must not reach a terminal as it is gets shown.
void AppendByteEscape(std::string& out, std::uint8_t byte);

// One code point (up to U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The code point that starts at `at` in UTF-16 text, and `at` moved past it:
// a surrogate pair gives one code point, a lone surrogate U+FFFD.
char32_t NextCodePoint(std::u16string_view text, std::size_t& at);

// The code point of the UTF-8 sequence that starts at `at`, and `at` moved
// past it; nothing, and `at` moved one byte on, where the sequence is
// malformed (overlong, a surrogate, past U+10FFFF, cut short).
std::optional<char32_t> NextUtf8CodePoint(std::string_view text, std::size_t& at);

// UTF-8 to UTF-16; each byte of a malformed sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

// Each byte taken as the character of the same code (ISO-8859-1), as UTF-8.
std::string Utf8FromLatin1(std::string_view bytes);

// Text whose characters are all below 128 (addresses) between its UTF-16
// and its 8-bit form; a character from 128 up becomes '?'.
std::string AsciiFromUtf16(std::u16string_view text);
std::u16string Utf16FromAscii(std::string_view text);

// Text in the system's 8-bit code page, which is ISO-8859-1 here: every
// character up to U+00FF maps to its own byte, anything else becomes '?'.
std::string ToSystemCodePage(std::u16string_view text);
std::u16string FromSystemCodePage(std::string_view bytes);

// A station's text answer, one character per byte: below 128 its own code
// (zero included), 128 or more U+FFFD.
std::u16string DecodeAnswerText(std::span<const std::uint8_t> bytes);

// Bytes fit for a terminal: printable ASCII as it is, '\' as "\\", every
// other byte as \xNN. Nothing the terminal could act on gets through.
std::string EscapeBytes(std::string_view bytes);

// How a text from outside (a typed field, a file, a station) is quoted in a
// message: between double quotes, and past its first quote_limit characters
// only their number told, so that a pasted page or a stray binary file does
// not flood the screen.
inline constexpr std::size_t quote_limit = 64;
// UTF-16 text as UTF-8, C0 and C1 controls as \xNN, a lone surrogate as U+FFFD.
std::string QuotedText(std::u16string_view text);
// Bytes escaped as EscapeBytes does.
std::string QuotedBytes(std::string_view bytes);

#ifdef _WIN32
// Text in a Windows code page (CP_ACP: the system's ANSI code page, in which
// GetAdaptersInfo writes descriptions) as UTF-8; empty when it cannot be
// converted.
std::string CodePageToUtf8(std::string_view bytes, unsigned code_page);
// A text of the Windows API as UTF-8.
std::string Utf8FromWide(const wchar_t* text);
#endif

}  // namespace nimbrel
