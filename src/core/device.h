// The device record, its two fixed tables and the text forms of addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel {

using IPv4Bytes = std::array<std::uint8_t, 4>;
using MacBytes = std::array<std::uint8_t, 6>;

// Text in the system's 8-bit code page, which is ISO-8859-1 here: every
// character up to U+00FF maps to its own byte, anything else becomes '?'.
std::string ToSystemCodePage(std::u16string_view text);
std::u16string FromSystemCodePage(std::string_view bytes);

// A length byte and room for 25 eight-bit characters. Storing keeps the
// first 25 characters and never fails.
class ShortText {
 public:
  static constexpr std::size_t capacity = 25;

  void Store(std::u16string_view text);
  void StoreBytes(std::string_view bytes);  // already 8-bit: copied as is
  std::u16string Read() const;
  std::string_view Bytes() const { return {chars_.data(), length_}; }
  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

  friend bool operator==(const ShortText&, const ShortText&) = default;

 private:
  std::uint8_t length_ = 0;
  std::array<char, capacity> chars_{};
};

struct TDevice {
  ShortText id;
  ShortText ip;
  ShortText gateway;
  ShortText mac_text;
  MacBytes mac{};
  ShortText netmask;
  ShortText dns_addr;

  friend bool operator==(const TDevice&, const TDevice&) = default;
};

// Capacity records indexed 1 to Capacity. Any other index throws
// std::out_of_range, so nothing can read or write outside the table.
template <int Capacity>
class RecordTable {
 public:
  static constexpr int first_index = 1;
  static constexpr int capacity = Capacity;

  TDevice& operator[](int index) { return entries_[Slot(index)]; }
  const TDevice& operator[](int index) const { return entries_[Slot(index)]; }

 private:
  static std::size_t Slot(int index) {
    if (index < first_index || index >= first_index + capacity)
      throw std::out_of_range("Device table index " + std::to_string(index) + " is outside 1 to " +
                              std::to_string(capacity) + ".");
    return static_cast<std::size_t>(index - first_index);
  }
  std::array<TDevice, capacity> entries_{};
};

// The window lists as many stations as nimbrel does; a PC has far fewer
// adapters.
using DeviceTable = RecordTable<4096>;
using AdapterTable = RecordTable<100>;

extern DeviceTable devices;
extern std::int32_t device_count;
extern AdapterTable adapters;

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
std::u16string FormatId(const std::array<std::uint8_t, 4>& id);

// inet_addr rules: a.b.c.d, a.b.c, a.b or a, each part decimal, octal
// (leading 0) or hexadecimal (leading 0x). A rejected text, the empty one
// included, gives FF FF FF FF, exactly as inet_addr's failure value does.
// The text ends at its first NUL character, where inet_addr stops reading.
IPv4Bytes ParseIPv4(std::u16string_view text);

}  // namespace nimbrel
