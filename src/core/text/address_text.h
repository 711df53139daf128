// IPv4 addresses and MACs as bytes and as text: how the program writes them
// and the rules by which it reads them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

using IPv4Bytes = std::array<std::uint8_t, 4>;
using MacBytes = std::array<std::uint8_t, 6>;

std::u16string FormatIPv4(const IPv4Bytes& address);
std::u16string FormatMac(const MacBytes& mac);
// The same texts in 8 bits, as the command-line programs write them.
std::string IPv4Text(const IPv4Bytes& address);
std::string MacText(const MacBytes& mac);
// A MAC typed by hand: six pairs of hexadecimal digits of either case, joined
// throughout by one of '.', ':' or '-' (00.1A.2B.3C.4D.5E, 00:1a:2b:3c:4d:5e,
// 00-1A-2B-3C-4D-5E). A text that mixes separators is refused as a likely
// slip. nimbrel and nimbrel-sim both read a MAC with this one rule.
std::optional<MacBytes> ParseMac(std::string_view text);

// inet_addr rules: a.b.c.d, a.b.c, a.b or a, each part decimal, octal
// (leading 0) or hexadecimal (leading 0x). A rejected text, the empty one
// included, gives FF FF FF FF, exactly as inet_addr's failure value does.
// The text ends at its first NUL character, where inet_addr stops reading.
IPv4Bytes ParseIPv4(std::u16string_view text);

// Four decimal numbers 0 to 255 separated by dots and nothing else, not even
// white space. Leading zeros are decimal, as a person reads them, and any
// number of them is taken: "192.168.001.010" is 192.168.1.10 and
// "000255.0.0.1" is 255.0.0.1. The windows, nimbrel and nimbrel-sim all read
// an address typed by hand with this one rule.
std::optional<IPv4Bytes> ParseDottedDecimal(std::u16string_view text);
std::optional<IPv4Bytes> ParseDottedDecimal(std::string_view text);  // 8-bit text, as a command line gives it

// An address as one 32-bit number, its first octet in the high byte, and
// back: the form in which masks are applied.
std::uint32_t IPv4Bits(const IPv4Bytes& address);
IPv4Bytes IPv4FromBits(std::uint32_t bits);

// One bits from the left, then only zero bits (0.0.0.0 and 255.255.255.255
// included).
bool IsContiguousMask(const IPv4Bytes& mask);

// The mask's one bits from the left, up to its first zero bit: 24 for
// 255.255.255.0.
int PrefixLength(const IPv4Bytes& mask);

}  // namespace nimbrel
