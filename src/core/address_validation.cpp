/*
 * Checks the four IPv4 settings typed for a station and turns a failed check into a sentence for
 * the user. Each field's text is parsed as dotted decimal and then given the check its kind needs.
 * ValidateSettings runs the fields in a fixed order and stops at the first problem.
 * DescribeProblem words that problem from SettingsFieldName, the quoted text and, for some faults,
 * the problem's context.
 */
#include "core/address_validation.h"

#include <cstdint>
#include <utility>

#include "core/text_bytes.h"

namespace nimbrel {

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
  // Each entry binds a field's text to a reference into settings, so the loop fills settings in
  // place. The order ip, netmask, gateway, dns decides which problem is reported when several
  // fields are bad.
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
    case SettingsField::ip:
      return "IP Address";
    case SettingsField::netmask:
      return "Network mask";
    case SettingsField::gateway:
      return "Gateway";
    case SettingsField::dns:
      return "DNS";
  }
  // Reached only for a value outside the four enumerators.
  return "Address";
}

std::string DescribeProblem(const SettingsProblem& problem) {
  std::string sentence(SettingsFieldName(problem.field));
  sentence += " " + QuotedText(problem.text) + " ";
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
    // These three faults use problem.context, the adapter or subnet text, which neither
    // ValidateField nor ValidateSettings sets.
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
