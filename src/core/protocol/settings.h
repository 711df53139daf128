// The four IPv4 settings of a station (address, mask, gateway, DNS): where
// each is kept and what each is called, once for every part of the program
// that lists, reads or checks them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/address_text.h"

namespace nimbrel {

enum class SettingsField { ip, netmask, gateway, dns };

// One T for each setting, the members named alike wherever the program keeps
// the four.
template <typename T>
struct PerSetting {
  T ip{};
  T netmask{};
  T gateway{};
  T dns{};

  T& operator[](SettingsField field) {
    T* const members[] = {&ip, &netmask, &gateway, &dns};
    return *members[static_cast<std::size_t>(field)];
  }
  const T& operator[](SettingsField field) const {
    const T* const members[] = {&ip, &netmask, &gateway, &dns};
    return *members[static_cast<std::size_t>(field)];
  }

  friend bool operator==(const PerSetting&, const PerSetting&) = default;
};

using SettingsTexts = PerSetting<std::u16string>;
using IPv4Settings = PerSetting<IPv4Bytes>;

// What a setting must be beyond four numbers from 0 to 255.
enum class SettingsRule {
  any_address,
  contiguous_mask,
  station_address,  // neither 0.0.0.0 nor 255.255.255.255
};

struct SettingsFieldFacts {
  SettingsField field;
  std::string_view label;        // as the IP dialog labels its box: "IP Address"
  std::string_view in_sentence;  // as a sentence lists the settings: "IP", "mask"
  std::string_view key;          // nimbrel's JSON key and plan column: "ip"
  std::string_view option;       // nimbrel config's option: "--ip"
  SettingsRule rule;
};

// In the order the settings are checked, and the first fault told: address,
// mask, gateway, DNS.
inline constexpr std::array<SettingsFieldFacts, 4> settings_fields{{
    {SettingsField::ip, "IP Address", "IP", "ip", "--ip", SettingsRule::station_address},
    {SettingsField::netmask, "Network mask", "mask", "netmask", "--mask", SettingsRule::contiguous_mask},
    {SettingsField::gateway, "Gateway", "gateway", "gateway", "--gateway", SettingsRule::any_address},
    {SettingsField::dns, "DNS", "DNS", "dns", "--dns", SettingsRule::any_address},
}};

constexpr const SettingsFieldFacts& FactsOf(SettingsField field) {
  return settings_fields[static_cast<std::size_t>(field)];
}

// "IP 10.0.0.101, mask 255.0.0.0, gateway 10.0.0.1, DNS 10.0.0.1", for
// messages (UTF-8).
std::string DescribeSettings(const IPv4Settings& settings);

}  // namespace nimbrel
