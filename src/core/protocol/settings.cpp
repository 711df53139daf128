// The four IPv4 settings of a station and their names (settings.h).
#include "core/protocol/settings.h"

namespace nimbrel {

static_assert(
    [] {
      for (std::size_t i = 0; i < settings_fields.size(); ++i)
        if (static_cast<std::size_t>(settings_fields[i].field) != i) return false;
      return true;
    }(),
    "settings_fields is indexed by SettingsField");

std::string DescribeSettings(const IPv4Settings& settings) {
  std::string sentence;
  for (const SettingsFieldFacts& facts : settings_fields) {
    if (!sentence.empty()) sentence += ", ";
    sentence += std::string(facts.in_sentence) + " " + IPv4Text(settings[facts.field]);
  }
  return sentence;
}

}  // namespace nimbrel
