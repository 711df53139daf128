/*
 * Writes station-memory events as an indented JSON array, one object per event with its settings
 * before and after, or as a text table. Labels come from the given map, an empty string for a MAC
 * without one.
 */
#include "cli/history_output.h"

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "store/event_text.h"

namespace nimbrel::cli {

namespace {

nlohmann::ordered_json SettingsJson(const std::optional<Announcement>& station) {
  // An absent announcement becomes JSON null, so before and after keep their keys in every object.
  if (!station) return nullptr;
  // The station id bytes are converted from Latin-1 to UTF-8 before going into the JSON.
  return {{"id", Utf8FromLatin1(std::string(station->id.begin(), station->id.end()))},
          {"ip", IPv4Text(station->ip)},
          {"gateway", IPv4Text(station->gateway)},
          {"netmask", IPv4Text(station->netmask)},
          {"dns", IPv4Text(station->dns)}};
}

}  // namespace

void WriteEvents(std::ostream& out, const std::vector<store::StationEvent>& events,
                 const std::map<MacBytes, std::string>& labels, bool json, TerminalCharset terminal) {
  const auto label_of = [&](const MacBytes& mac) {
    const auto found = labels.find(mac);
    return found == labels.end() ? std::string() : found->second;
  };
  if (json) {
    auto list = nlohmann::ordered_json::array();
    for (const store::StationEvent& event : events)
      list.push_back({{"time", store::TimeText(event.at)},
                      {"mac", MacText(event.mac)},
                      {"label", label_of(event.mac)},
                      {"event", store::EventKindName(event.kind)},
                      {"text", store::DescribeEvent(event)},
                      {"here", event.here},
                      {"other", event.other ? nlohmann::ordered_json(MacText(*event.other)) : nullptr},
                      {"before", SettingsJson(event.before)},
                      {"after", SettingsJson(event.after)}});
    // ASCII only, as discover --json writes.
    out << list.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return;
  }
  std::vector<std::vector<std::string>> rows{{"Time", "MAC Addr", "Label", "Event"}};
  // Here label and description are adapted to the terminal's charset by TerminalText; the JSON
  // path has no such step.
  for (const store::StationEvent& event : events)
    rows.push_back({store::TimeText(event.at), MacText(event.mac), TerminalText(label_of(event.mac), terminal),
                    TerminalText(store::DescribeEvent(event), terminal)});
  WriteTable(out, rows);
}

}  // namespace nimbrel::cli
