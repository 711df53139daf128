// Text and bytes in the forms the program writes and reads them
// (text_bytes.h).
#include "core/text/text_bytes.h"

#include <algorithm>

namespace nimbrel {

namespace {

// Indexed by a nibble from 0 to 15; the final NUL of each array is never read.
constexpr char upper_digits[] = "0123456789ABCDEF";
constexpr char lower_digits[] = "0123456789abcdef";

// U+FFFD, put in place of a code unit or byte that does not decode.
constexpr char32_t replacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The quoted text, and what it leaves out when it has more than it shows.
std::string Quote(std::string_view shown, std::size_t count, std::string_view unit) {
  std::string out = "\"";
  out += shown;
  out += "\"";
  // Only a text longer than the limit gets the note: 70 characters show 64 and add "(the first 64
  // of 70 characters)".
  if (count > quote_limit)
    out +=
        " (the first " + std::to_string(quote_limit) + " of " + std::to_string(count) + " " + std::string(unit) + ")";
  return out;
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, std::uint8_t byte, HexCase letters) {
  const char* digits = letters == HexCase::upper ? upper_digits : lower_digits;
  // byte >> 4 is the high nibble and byte & 0x0F the low one: 0x1B gives "1B".
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

std::string HexText(std::span<const std::uint8_t> bytes, std::string_view separator, HexCase letters) {
  std::string text;
  // Two digits and one separator per byte is a little more than needed, so the string is allocated
  // once.
  text.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += separator;
    AppendHex(text, bytes[i], letters);
  }
  return text;
}

void AppendByteEscape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  AppendHex(out, byte);
}

// The byte count is chosen by range: U+00E9 gives 0xC0|(0xE9>>6) = C3, then 0x80|(0xE9&0x3F) = A9.
// The value is not checked here, so callers must pass a code point as the header describes.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// `at` must be below text.size(). D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; a
// high surrogate at the end, or one not followed by a low surrogate, becomes U+FFFD with only one
// unit consumed.
char32_t NextCodePoint(std::u16string_view text, std::size_t& at) {
  const char32_t c = text[at++];
  if (IsHighSurrogate(c) && at < text.size() && IsLowSurrogate(text[at]))
    return 0x10000 + ((c - 0xD800) << 10) + (text[at++] - 0xDC00);
  return IsHighSurrogate(c) || IsLowSurrogate(c) ? replacement : c;
}

// `at` must be below text.size(). A continuation byte or a lead of F8 or more leaves length 0 and
// so fails; moving one byte on after any failure lets callers resume at the next byte.
std::optional<char32_t> NextUtf8CodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    length = 1;
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
    least = 0x10000;
  }
  bool valid = length > 0 && at + length <= text.size();
  for (std::size_t k = 1; valid && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) valid = false;
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed too.
  valid = valid && c >= least && c <= 0x10FFFF && !IsHighSurrogate(c) && !IsLowSurrogate(c);
  // C0 80 decodes to 0, which is below its least of 0x80, so the overlong form fails here.
  if (!valid) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return c;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::optional<char32_t> decoded = NextUtf8CodePoint(text, i);
    char32_t c = decoded.value_or(replacement);
    // A code point from U+10000 becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // D800+0x3D = D83D and DC00+0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf8FromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes 0x80 to 0xFF become two UTF-8 bytes each, so the reserve is only a lower bound.
  for (const char byte : bytes) AppendUtf8(out, static_cast<unsigned char>(byte));
  return out;
}

std::string AsciiFromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string Utf16FromAscii(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
  return out;
}

std::string ToSystemCodePage(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  // Code units up to 0xFF become the byte of the same value, NUL included; a surrogate pair gives
  // two '?'.
  for (char16_t c : text) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return bytes;
}

std::u16string FromSystemCodePage(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char b : bytes) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
  return text;
}

std::u16string DecodeAnswerText(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  // Zero bytes are kept as U+0000 and do not end the text.
  for (std::uint8_t b : bytes) text.push_back(b < 128 ? static_cast<char16_t>(b) : u'\uFFFD');
  return text;
}

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    // The backslash is doubled so that a literal \x in the input cannot be read as an escape; DEL
    // (0x7F) and every byte from 0x80 up are escaped.
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendByteEscape(out, c);
    }
  }
  return out;
}

std::string QuotedText(std::u16string_view text) {
  std::string shown;
  std::size_t characters = 0;
  // `characters` counts code points, a surrogate pair as one, and keeps counting past the limit,
  // so the note gives the true total while nothing more is shown.
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const char32_t c = NextCodePoint(text, i);
    if (characters >= quote_limit) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {  // C0 and C1 controls: a terminal acts on both
      AppendByteEscape(shown, static_cast<std::uint8_t>(c));
    } else {
      AppendUtf8(shown, c);
    }
  }
  return Quote(shown, characters, "characters");
}

std::string QuotedBytes(std::string_view bytes) {
  // Only the first quote_limit bytes are escaped, yet the note counts all of them; an escaped byte
  // takes up to four characters, so the shown text can be longer than 64.
  return Quote(EscapeBytes(bytes.substr(0, std::min(bytes.size(), quote_limit))), bytes.size(), "bytes");
}

}  // namespace nimbrel
