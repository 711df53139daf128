// What may be sent to a station as its new IPv4 settings. Nothing reaches the
// wire that the user did not type: each text must be exactly four decimal
// numbers 0 to 255 joined by dots, the mask contiguous, the address usable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/text/address_text.h"
#include "core/protocol/settings.h"

namespace nimbrel {

enum class SettingsFault {
  not_dotted_decimal,
  mask_not_contiguous,
  address_not_usable,
  address_of_this_pc,  // context: the adapter that has it
  network_address,     // context: the subnet, such as 192.168.1.0/24
  broadcast_address,   // context: the subnet
};

struct SettingsProblem {
  SettingsField field;
  SettingsFault fault;
  std::u16string text;       // the field's text as given
  std::string context = {};  // UTF-8, what the sentence names besides the text

  friend bool operator==(const SettingsProblem&, const SettingsProblem&) = default;
};

// One field on its own: its bytes, or what is wrong with its text. Lets a
// caller check the fields it was given before it learns the others.
std::variant<IPv4Bytes, SettingsProblem> ValidateField(SettingsField field, std::u16string_view text);

// The settings as bytes, or the first field at fault in the order address,
// mask, gateway, DNS.
std::variant<IPv4Settings, SettingsProblem> ValidateSettings(const SettingsTexts& texts);

// A sentence for the user (UTF-8) that names the field and quotes its text;
// control characters (C0 and C1) in the quote are shown as \xNN.
std::string DescribeProblem(const SettingsProblem& problem);

}  // namespace nimbrel
