// Plans for nimbrel apply: any bytes give rows or faults, never an exception,
// and rows hold only what the plan check promises: lines in order, each MAC
// once, each address given once. Matched to stations announcing the rows'
// addresses, no station is given one that another keeps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "core/plans/plan.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const auto parsed = ParsePlan(text);
  if (const auto* faults = std::get_if<PlanFaults>(&parsed)) {
    FUZZ_CHECK(!faults->empty(), "faults without a fault");
    for (const auto& fault : *faults)
      // Line 0: the file as a whole, such as an encoding it is not in.
      FUZZ_CHECK(fault.line <= lines && !fault.message.empty(), "fault on line %zu of %zu", fault.line, lines);
    return 0;
  }
  const auto& rows = std::get<std::vector<PlanRow>>(parsed);
  std::set<MacBytes> macs;
  std::set<IPv4Bytes> addresses;
  std::size_t previous = 1;
  for (const auto& row : rows) {
    FUZZ_CHECK(row.line > previous && row.line <= lines, "row on line %zu after line %zu", row.line, previous);
    previous = row.line;
    FUZZ_CHECK(macs.insert(row.mac).second, "a MAC twice");
    if (row.given.ip) FUZZ_CHECK(addresses.insert(*row.given.ip).second, "an address given twice");
  }

  // Each row's station announces the address the previous row gives, so some keep theirs.
  std::vector<Announcement> stations;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Announcement station;
    station.mac = rows[i].mac;
    if (i > 0 && rows[i - 1].given.ip) station.ip = *rows[i - 1].given.ip;
    stations.push_back(station);
  }
  const auto planned = PlanSteps(rows, stations);
  if (const auto* steps = std::get_if<std::vector<PlanStep>>(&planned)) {
    std::map<IPv4Bytes, MacBytes> final_address;
    for (const auto& step : *steps) {
      FUZZ_CHECK(step.station.has_value(), "a station announced but not found");
      const auto [where, fresh] = final_address.try_emplace(step.target.ip, step.row->mac);
      // Stations may share an address they already shared; a given one is never shared.
      FUZZ_CHECK(fresh || !step.row->given.ip || *step.row->given.ip == step.station->ip, "address given away");
    }
  }
  return 0;
}
