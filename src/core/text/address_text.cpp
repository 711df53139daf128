// IPv4 addresses and MACs as bytes and as text (address_text.h).
#include "core/text/address_text.h"

#include <algorithm>
#include <bit>
#include <string>

#include "core/text/text_bytes.h"

namespace nimbrel {

std::u16string FormatIPv4(const IPv4Bytes& address) {
  std::u16string text;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text.push_back(u'.');
    for (char digit : std::to_string(address[i])) text.push_back(static_cast<char16_t>(digit));
  }
  return text;
}

std::u16string FormatMac(const MacBytes& mac) { return Utf16FromAscii(HexText(mac, ".")); }

std::string IPv4Text(const IPv4Bytes& address) { return AsciiFromUtf16(FormatIPv4(address)); }

std::string MacText(const MacBytes& mac) { return HexText(mac, "."); }

std::optional<MacBytes> ParseMac(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  const char separator = text[2];
  if (separator != '.' && separator != ':' && separator != '-') return std::nullopt;
  MacBytes mac{};
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != separator) return std::nullopt;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return mac;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of a digit of `base` (8, 10 or 16), or -1.
int DigitIn(char c, int base) {
  const int value = HexDigitValue(c);
  return value < base ? value : -1;
}

// One part at `pos`: 0x/0X hexadecimal, leading 0 octal, else decimal; as
// strtoul with base 0 reads it, stopping at the first character that is not
// a digit of the base. Empty when no digit is there or the value exceeds 32 bits.
bool ReadPart(std::string_view text, std::size_t& pos, std::uint64_t& value) {
  if (pos >= text.size() || !IsDigit(text[pos])) return false;
  int base = 10;
  if (text[pos] == '0') {
    base = 8;
    if (pos + 2 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X') && DigitIn(text[pos + 2], 16) >= 0) {
      base = 16;
      pos += 2;
    }
  }
  value = 0;
  while (pos < text.size()) {
    const int digit = DigitIn(text[pos], base);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return false;
    ++pos;
  }
  return true;
}

template <typename Char>
std::optional<IPv4Bytes> DottedDecimal(std::basic_string_view<Char> text) {
  IPv4Bytes bytes{};
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned value = 0;
  for (const Char c : text) {
    if (c == Char{'.'}) {
      if (digits == 0 || part == 3) return std::nullopt;
      bytes[part++] = static_cast<std::uint8_t>(value);
      digits = 0;
      value = 0;
    } else if (c >= Char{'0'} && c <= Char{'9'}) {
      value = value * 10 + static_cast<unsigned>(c - Char{'0'});
      if (value > 255) return std::nullopt;
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || part != 3) return std::nullopt;
  bytes[3] = static_cast<std::uint8_t>(value);
  return bytes;
}

}  // namespace

IPv4Bytes ParseIPv4(std::u16string_view text16) {
  static constexpr IPv4Bytes rejected{0xFF, 0xFF, 0xFF, 0xFF};
  // The 8-bit text reaches inet_addr as a C string, so a NUL character (one
  // pasted with the address, say) ends it, as white space ends the address.
  std::string text = ToSystemCodePage(text16);
  text.resize(std::min(text.size(), text.find('\0')));
  std::uint64_t parts[4]{};
  std::size_t count = 0;
  std::size_t pos = 0;
  while (true) {
    if (count == 4 || !ReadPart(text, pos, parts[count])) return rejected;
    ++count;
    if (pos < text.size() && text[pos] == '.') {
      if (count == 4 || parts[count - 1] > 0xFF) return rejected;
      ++pos;
      continue;
    }
    break;
  }
  // Like inet_addr, white space ends the address and what follows is ignored.
  if (pos < text.size() && !IsSpace(text[pos])) return rejected;

  static constexpr std::uint64_t last_part_limit[] = {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
  const std::uint64_t last = parts[count - 1];
  if (last > last_part_limit[count - 1]) return rejected;
  std::uint32_t value = static_cast<std::uint32_t>(last);
  for (std::size_t i = 0; i + 1 < count; ++i) value |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  return IPv4FromBits(value);
}

std::optional<IPv4Bytes> ParseDottedDecimal(std::u16string_view text) { return DottedDecimal(text); }
std::optional<IPv4Bytes> ParseDottedDecimal(std::string_view text) { return DottedDecimal(text); }

std::uint32_t IPv4Bits(const IPv4Bytes& address) {
  return (std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) | (std::uint32_t{address[2]} << 8) |
         std::uint32_t{address[3]};
}

IPv4Bytes IPv4FromBits(std::uint32_t bits) {
  return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

bool IsContiguousMask(const IPv4Bytes& mask) {
  // The inverted mask of a contiguous one is 2^n - 1: adding one clears it.
  const std::uint32_t host_bits = ~IPv4Bits(mask);
  return (host_bits & (host_bits + 1)) == 0;
}

int PrefixLength(const IPv4Bytes& mask) { return std::countl_one(IPv4Bits(mask)); }

}  // namespace nimbrel
