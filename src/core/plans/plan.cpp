/*
 * Reads a station plan in CSV form and turns it into steps against the stations that announced
 * themselves. ParsePlan reads the records with ReadCsv, maps the header's column names to
 * positions through ReadHeader, and reads each row into a PlanRow. It gathers every fault it
 * finds, each with its line and column key, instead of stopping at the first. PlanSteps then
 * matches each row to an announced station by MAC. It overlays the row's given settings on the
 * announced ones with TargetSettings and checks for taken addresses, invalid kept settings and
 * addresses off the PC's networks. Both return their result only when no fault was found, and
 * otherwise all the faults.
 */
#include "core/plans/plan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/text/csv_reader.h"
#include "core/text/address_text.h"
#include "core/text/text_bytes.h"
#include "core/stations/findings.h"

namespace nimbrel {

namespace {

// The ip column's key, used to name the column in faults about addresses from any field.
constexpr std::string_view ip_column = FactsOf(SettingsField::ip).key;

// Each optional holds the column's position, or nothing when the header lacks it; settings maps
// each setting's field to its column.
struct Header {
  std::optional<std::size_t> id, mac, label;
  std::map<SettingsField, std::size_t> settings;
};

// The match is exact, so the caller lowercases the name first.
std::optional<SettingsField> SettingsColumn(std::string_view name) {
  for (const SettingsFieldFacts& facts : settings_fields)
    if (name == facts.key) return facts.field;
  return std::nullopt;
}

std::variant<Header, PlanFaults> ReadHeader(const CsvReadRecord& record) {
  Header header;
  PlanFaults faults;
  for (std::size_t at = 0; at < record.fields.size(); ++at) {
    std::string name = record.fields[at];
    // Only ASCII A–Z are lowered, so "MAC" and "Mac" both name the mac column, while other bytes
    // stay as they are.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    bool fresh = true;
    if (name == "id" || name == "mac" || name == "label") {
      // The first column of a name wins; a later one only adds the "named twice" fault.
      auto& slot = name == "id" ? header.id : name == "mac" ? header.mac : header.label;
      fresh = !slot;
      if (fresh) slot = at;
    } else if (const auto field = SettingsColumn(name)) {
      fresh = header.settings.try_emplace(*field, at).second;
    } else if (name == "adapter") {
      // Skipping here also skips the duplicate check, so adapter may appear more than once.
      continue;  // where discover heard the station: nothing to plan
    } else {
      faults.push_back({record.line, "",
                        QuotedBytes(record.fields[at]) +
                            " is not a column of a plan. The columns are id, ip, gateway, "
                            "netmask, dns, mac, label and adapter (ignored), as `nimbrel discover --csv` "
                            "writes them."});
      continue;
    }
    if (!fresh) faults.push_back({record.line, "", "the column " + name + " is named twice."});
  }
  // The mac column is required; rows rely on header.mac being set once this returns a Header.
  if (!header.mac) faults.push_back({record.line, "", "the header row has no mac column; every row needs a MAC."});
  if (!faults.empty()) return faults;
  return header;
}

}  // namespace

std::optional<std::string> LabelProblem(std::string_view label) {
  // The limit is in bytes, not characters, so a multi-byte UTF-8 label reaches it sooner.
  if (label.size() > longest_label)
    return "the label is " + std::to_string(label.size()) + " bytes long; at most " + std::to_string(longest_label) +
           " are kept.";
  // Bytes below 0x20 (tab included) and DEL are refused; bytes of 0x80 and above pass, so UTF-8
  // text is allowed.
  if (std::any_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::string("a label is one line of text, without tabs or control characters.");
  return std::nullopt;
}

// Starts from what the station announces and replaces only the fields the row gives, so a blank
// field keeps the station's value.
IPv4Settings TargetSettings(const PlanSettings& given, const Announcement& station) {
  IPv4Settings target = SettingsOf(station);
  for (const SettingsFieldFacts& facts : settings_fields)
    if (const auto& address = given[facts.field]) target[facts.field] = *address;
  return target;
}

// Only the fields the row left blank are checked, since ParsePlan already validated the given
// ones; the first problem in settings_fields order is returned.
std::optional<SettingsProblem> KeptSettingProblem(const PlanSettings& given, const IPv4Settings& target) {
  for (const SettingsFieldFacts& facts : settings_fields) {
    if (given[facts.field]) continue;
    auto checked = ValidateField(facts.field, FormatIPv4(target[facts.field]));
    if (auto* problem = std::get_if<SettingsProblem>(&checked)) return std::move(*problem);
  }
  return std::nullopt;
}

std::variant<std::vector<PlanRow>, PlanFaults> ParsePlan(std::string_view text) {
  const auto read = ReadCsv(text);
  if (const auto* fault = std::get_if<CsvFault>(&read)) return PlanFaults{{fault->line, "", fault->message}};
  const auto& records = std::get<std::vector<CsvReadRecord>>(read);
  if (records.empty())
    return PlanFaults{{1, "", "the plan is empty; it begins with a header row such as id,ip,gateway,netmask,dns,mac."}};
  const auto header_read = ReadHeader(records.front());
  if (const auto* faults = std::get_if<PlanFaults>(&header_read)) return *faults;
  const Header& header = std::get<Header>(header_read);

  std::vector<PlanRow> rows;
  PlanFaults faults;
  std::map<MacBytes, std::size_t> mac_lines;
  std::map<IPv4Bytes, std::size_t> ip_lines;
  const std::size_t columns = records.front().fields.size();
  for (auto record = records.begin() + 1; record != records.end(); ++record) {
    const std::size_t line = record->line;
    // A row whose field count differs from the header's is reported and dropped, with none of its
    // other fields checked.
    if (record->fields.size() != columns) {
      faults.push_back({line, "",
                        "the row has " + std::to_string(record->fields.size()) + " fields; the header row has " +
                            std::to_string(columns) + "."});
      continue;
    }
    PlanRow row;
    row.line = line;
    if (header.id) row.id = record->fields[*header.id];
    if (header.label) {
      row.label = record->fields[*header.label];
      if (const auto problem = LabelProblem(*row.label)) faults.push_back({line, "label", *problem});
    }

    const std::string& mac_text = record->fields[*header.mac];
    if (mac_text.empty()) {
      faults.push_back({line, "mac", "a MAC is needed on every row."});
    } else if (const auto mac = ParseMac(mac_text); !mac) {
      faults.push_back({line, "mac", QuotedBytes(mac_text) + " is not a MAC address. Write it as 00.1A.2B.3C.4D.5E."});
    } else if (const auto [where, fresh] = mac_lines.try_emplace(*mac, line); !fresh) {
      faults.push_back({line, "mac",
                        "the station " + MacText(*mac) + " is already on line " + std::to_string(where->second) +
                            "; each station once."});
    } else {
      // On a MAC fault row.mac stays unset, which is harmless because any fault makes ParsePlan
      // return only the faults.
      row.mac = *mac;
    }

    for (const auto& [field, at] : header.settings) {
      const std::string& given = record->fields[at];
      if (given.empty()) continue;  // kept as the station announces it
      // ValidateField takes UTF-16 text, so the UTF-8 field is converted first.
      const auto checked = ValidateField(field, Utf16FromUtf8(given));
      if (const auto* problem = std::get_if<SettingsProblem>(&checked)) {
        faults.push_back({line, std::string(FactsOf(field).key), DescribeProblem(*problem)});
        continue;
      }
      const IPv4Bytes address = std::get<IPv4Bytes>(checked);
      row.given[field] = address;
      // Only ip is checked for repeats across rows; gateway, netmask or dns may be shared.
      if (field != SettingsField::ip) continue;
      if (const auto [where, fresh] = ip_lines.try_emplace(address, line); !fresh)
        faults.push_back({line, std::string(ip_column),
                          IPv4Text(address) + " is given to the station on line " + std::to_string(where->second) +
                              " as well; each address once."});
    }
    rows.push_back(std::move(row));
  }
  if (!faults.empty()) return faults;
  return rows;
}

std::variant<std::vector<PlanStep>, PlanFaults> PlanSteps(const std::vector<PlanRow>& rows,
                                                          const std::vector<Announcement>& stations,
                                                          std::span<const HostAdapter> adapters) {
  std::map<MacBytes, const PlanRow*> row_of;
  // Rows come from ParsePlan, so each MAC maps to one row.
  for (const PlanRow& row : rows) row_of[row.mac] = &row;

  // Who keeps the address they announce: every station but one whose row gives it another.
  std::multimap<IPv4Bytes, const Announcement*> kept;
  for (const Announcement& station : stations) {
    const auto row = row_of.find(station.mac);
    // A station whose row gives its own announced ip again still keeps it.
    const bool moves = row != row_of.end() && row->second->given.ip && *row->second->given.ip != station.ip;
    if (!moves) kept.emplace(station.ip, &station);
  }

  std::vector<PlanStep> steps;
  PlanFaults faults;
  for (const PlanRow& row : rows) {
    if (row.given.ip) {
      const auto [first, last] = kept.equal_range(*row.given.ip);
      const auto other = std::find_if(first, last, [&](const auto& keeper) { return keeper.second->mac != row.mac; });
      if (other != last) {
        const auto other_row = row_of.find(other->second->mac);
        faults.push_back(
            {row.line, std::string(ip_column),
             IPv4Text(*row.given.ip) + " is the address of the station " + MacText(other->second->mac) +
                 ", which keeps it" +
                 (other_row != row_of.end() ? " (line " + std::to_string(other_row->second->line) + ")" : "") + "."});
      }
    }

    PlanStep step;
    step.row = &row;
    // The first announced station with the row's MAC.
    const auto station =
        std::find_if(stations.begin(), stations.end(), [&](const Announcement& found) { return found.mac == row.mac; });
    // A station not heard from gets a step without a station; only a given ip is checked against
    // the adapters, with the given netmask if any.
    if (station == stations.end()) {
      if (row.given.ip)
        if (const auto problem = CheckAddressOnNetwork(*row.given.ip, row.given.netmask, adapters))
          faults.push_back({row.line, std::string(ip_column), DescribeProblem(*problem)});
      steps.push_back(step);
      continue;
    }
    step.station = *station;
    step.target = TargetSettings(row.given, *station);
    // When merging changes nothing, the station is already as planned and no kept-setting or
    // network check runs.
    step.kind = step.target == SettingsOf(*station) ? StepKind::already_set : StepKind::change;
    if (step.kind == StepKind::change) {
      if (const auto problem = KeptSettingProblem(row.given, step.target)) {
        faults.push_back({row.line, std::string(FactsOf(problem->field).key),
                          "the station's current " + DescribeProblem(*problem) + " Give a new one in this field."});
      } else if (const auto problem = CheckAddressOnNetwork(step.target.ip, step.target.netmask, adapters)) {
        faults.push_back(
            {row.line, std::string(ip_column),
             row.given.ip ? DescribeProblem(*problem)
                          : "the station's current " + DescribeProblem(*problem) + " Give a new one in this field."});
      }
    }
    steps.push_back(step);
  }
  // No step is returned when any row has a fault.
  if (!faults.empty()) return faults;
  return steps;
}

}  // namespace nimbrel
