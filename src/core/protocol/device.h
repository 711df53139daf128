// The device record, and the fixed tables the program keeps records in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/text/address_text.h"

namespace nimbrel {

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

// The identifier as the station sends it, one character per byte.
std::u16string FormatId(const std::array<std::uint8_t, 4>& id);

}  // namespace nimbrel
