// What may be sent to a station as its new IPv4 settings
// (address_validation.h).
#include "core/protocol/address_validation.h"

#include <cstdint>
#include <utility>

#include "core/text/text_bytes.h"

namespace nimbrel {

std::variant<IPv4Bytes, SettingsProblem> ValidateField(SettingsField field, std::u16string_view text) {
  // Every problem built here carries the field and a copy of the text exactly as given, and leaves
  // context empty.
  const auto fault = [&](SettingsFault fault) { return SettingsProblem{field, fault, std::u16string(text)}; };
  const std::optional<IPv4Bytes> bytes = ParseDottedDecimal(text);
  if (!bytes) return fault(SettingsFault::not_dotted_decimal);
  // FactsOf decides which extra rule applies to the field. any_address accepts every text that
  // parsed as dotted decimal.
  switch (FactsOf(field).rule) {
    case SettingsRule::any_address:
      break;
    case SettingsRule::contiguous_mask:
      if (!IsContiguousMask(*bytes)) return fault(SettingsFault::mask_not_contiguous);
      break;
    case SettingsRule::station_address:
      if (*bytes == IPv4Bytes{0, 0, 0, 0} || *bytes == IPv4Bytes{255, 255, 255, 255})
        return fault(SettingsFault::address_not_usable);
      break;
  }
  return *bytes;
}

std::variant<IPv4Settings, SettingsProblem> ValidateSettings(const SettingsTexts& texts) {
  IPv4Settings settings;
  // The fields are checked in the order of settings_fields, and the loop returns at the first
  // problem. Later fields stay unchecked, so one call reports at most one fault.
  for (const SettingsFieldFacts& facts : settings_fields) {
    auto checked = ValidateField(facts.field, texts[facts.field]);
    if (auto* problem = std::get_if<SettingsProblem>(&checked)) return std::move(*problem);
    settings[facts.field] = std::get<IPv4Bytes>(checked);
  }
  return settings;
}

std::string DescribeProblem(const SettingsProblem& problem) {
  std::string sentence(FactsOf(problem.field).label);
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
    // This clause and the two after it name problem.context. It is left empty by ValidateField, so
    // a caller has to fill it in for these faults.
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
