#include "core/address_validation.h"

#include <cstdint>
#include <utility>

#include "core/text_bytes.h"

namespace nimbrel {

namespace {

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

std::optional<IPv4Bytes> ParseDottedDecimal(std::u16string_view text) { return DottedDecimal(text); }
std::optional<IPv4Bytes> ParseDottedDecimal(std::string_view text) { return DottedDecimal(text); }

bool IsContiguousMask(const IPv4Bytes& mask) {
  const std::uint32_t bits = (std::uint32_t{mask[0]} << 24) | (std::uint32_t{mask[1]} << 16) |
                             (std::uint32_t{mask[2]} << 8) | std::uint32_t{mask[3]};
  // The inverted mask of a contiguous one is 2^n - 1: adding one clears it.
  const std::uint32_t host_bits = ~bits;
  return (host_bits & (host_bits + 1)) == 0;
}

std::variant<IPv4Bytes, SettingsProblem> ValidateField(SettingsField field, std::u16string_view text) {
  const std::optional<IPv4Bytes> bytes = ParseDottedDecimal(text);
  if (!bytes) return SettingsProblem{field, SettingsFault::not_dotted_decimal, std::u16string(text)};
  if (field == SettingsField::netmask && !IsContiguousMask(*bytes))
    return SettingsProblem{field, SettingsFault::mask_not_contiguous, std::u16string(text)};
  if (field == SettingsField::ip && (*bytes == IPv4Bytes{0, 0, 0, 0} || *bytes == IPv4Bytes{255, 255, 255, 255}))
    return SettingsProblem{field, SettingsFault::address_not_usable, std::u16string(text)};
  return *bytes;
}

std::variant<IPv4Settings, SettingsProblem> ValidateSettings(const SettingsTexts& texts) {
  IPv4Settings settings;
  const struct {
    SettingsField field;
    const std::u16string& text;
    IPv4Bytes& bytes;
  } fields[] = {{SettingsField::ip, texts.ip, settings.ip},
                {SettingsField::netmask, texts.netmask, settings.netmask},
                {SettingsField::gateway, texts.gateway, settings.gateway},
                {SettingsField::dns, texts.dns, settings.dns}};
  for (const auto& [field, text, bytes] : fields) {
    auto checked = ValidateField(field, text);
    if (auto* problem = std::get_if<SettingsProblem>(&checked)) return std::move(*problem);
    bytes = std::get<IPv4Bytes>(checked);
  }
  return settings;
}

std::string_view SettingsFieldName(SettingsField field) {
  switch (field) {
    case SettingsField::ip: return "IP Address";
    case SettingsField::netmask: return "Network mask";
    case SettingsField::gateway: return "Gateway";
    case SettingsField::dns: return "DNS";
  }
  return "Address";
}

namespace {

// The text between double quotes as UTF-8: control characters escaped, a
// lone surrogate shown as U+FFFD. Past its first 64 characters only their
// number is told, so a paste of a whole page does not fill the screen.
std::string Quoted(std::u16string_view text) {
  constexpr std::size_t shown = 64;
  std::string out = "\"";
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const char32_t c = NextCodePoint(text, i);
    if (characters >= shown) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {  // C0 and C1 controls: a terminal acts on both
      AppendByteEscape(out, static_cast<std::uint8_t>(c));
    } else {
      AppendUtf8(out, c);
    }
  }
  out += "\"";
  if (characters > shown)
    out += " (the first " + std::to_string(shown) + " of " + std::to_string(characters) + " characters)";
  return out;
}

}  // namespace

std::string DescribeProblem(const SettingsProblem& problem) {
  std::string sentence(SettingsFieldName(problem.field));
  sentence += " " + Quoted(problem.text) + " ";
  switch (problem.fault) {
    case SettingsFault::not_dotted_decimal:
      sentence += "is not an IPv4 address. Type four numbers from 0 to 255 separated by dots, such as 192.168.1.20.";
      break;
    case SettingsFault::mask_not_contiguous:
      sentence += "is not a network mask. Its one bits must run unbroken from the left, such as 255.255.255.0.";
      break;
    case SettingsFault::address_not_usable:
      sentence += "cannot be a station's address. Type the address the station is to have, such as 192.168.1.20.";
      break;
    case SettingsFault::address_of_this_pc:
      sentence += "is this PC's own address (adapter " + problem.context +
                  "). Change the last number to one that no other device uses.";
      break;
    case SettingsFault::network_address:
      sentence += "is the network address of the subnet " + problem.context +
                  ", which no device can have. Change the last number.";
      break;
    case SettingsFault::broadcast_address:
      sentence += "is the broadcast address of the subnet " + problem.context +
                  ", which no device can have. Change the last number.";
      break;
  }
  return sentence;
}

}  // namespace nimbrel
