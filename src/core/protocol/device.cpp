// The device record and the program's fixed tables (device.h).
#include "core/protocol/device.h"

#include <algorithm>
#include <stdexcept>

#include "core/text/text_bytes.h"

namespace nimbrel {

void ShortText::Store(std::u16string_view text) {
  // Each UTF-16 unit is one 8-bit character, so cutting first converts less.
  StoreBytes(ToSystemCodePage(text.substr(0, std::min(text.size(), capacity))));
}

void ShortText::StoreBytes(std::string_view bytes) {
  length_ = static_cast<std::uint8_t>(std::min(bytes.size(), capacity));
  std::copy_n(bytes.begin(), length_, chars_.begin());
  std::fill(chars_.begin() + length_, chars_.end(), '\0');
}

std::u16string ShortText::Read() const { return FromSystemCodePage(Bytes()); }

std::u16string FormatId(const std::array<std::uint8_t, 4>& id) {
  std::u16string text;
  for (std::uint8_t b : id) text.push_back(static_cast<char16_t>(b));
  return text;
}

}  // namespace nimbrel
