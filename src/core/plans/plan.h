// A plan for re-addressing many stations, as `nimbrel apply` and the
// window's "Apply plan" read it: CSV rows of stations, each named by its MAC,
// with the IPv4 settings it is to have. Reading and checking a plan, and
// matching it to the stations a search found, touch no network.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/protocol/address_validation.h"
#include "core/net/host_adapters.h"
#include "core/protocol/messages.h"

namespace nimbrel {

// An address of a row: given in the plan, or empty to keep the station's own.
using PlanSettings = PerSetting<std::optional<IPv4Bytes>>;

struct PlanRow {
  std::size_t line = 0;
  MacBytes mac{};
  std::string id;  // as written; never sent
  PlanSettings given;
  // The label column's field, when the plan has one: the label to keep for
  // the MAC, an empty one cleared.
  std::optional<std::string> label;
};

// The longest label kept, in bytes of UTF-8.
inline constexpr std::size_t longest_label = 256;

// What is wrong with a label, in a sentence; none when it can be kept: one
// line of at most longest_label bytes, without control characters.
std::optional<std::string> LabelProblem(std::string_view label);

// A fault names the line and, when it is one field's, the column.
struct PlanFault {
  std::size_t line = 0;
  std::string column;
  std::string message;
};

using PlanFaults = std::vector<PlanFault>;

// The plan's columns in any order: mac always, any of id, ip, gateway,
// netmask, dns. Every row and field is checked; all faults are returned.
std::variant<std::vector<PlanRow>, PlanFaults> ParsePlan(std::string_view text);

// The settings a station is to have: those given, its own for the rest.
IPv4Settings TargetSettings(const PlanSettings& given, const Announcement& station);

// A request carries all four settings, so those kept from the station must
// be fit to send back: the first that is not, in the order ip, mask,
// gateway, DNS.
std::optional<SettingsProblem> KeptSettingProblem(const PlanSettings& given, const IPv4Settings& target);

enum class StepKind { not_found, already_set, change };

// What is to be done for one row, once the search has run.
struct PlanStep {
  const PlanRow* row = nullptr;
  std::optional<Announcement> station;  // as it announced itself; none when not found
  IPv4Settings target{};                // when found: the given settings, the station's own for the rest
  StepKind kind = StepKind::not_found;
};

// Matches the rows to the stations found; faults when a row would give a
// station an address another station announces and keeps, or one of this
// PC's own (adapters), or its subnet's network or broadcast address, or
// would send back a kept address that is not fit to send.
std::variant<std::vector<PlanStep>, PlanFaults> PlanSteps(const std::vector<PlanRow>& rows,
                                                          const std::vector<Announcement>& stations,
                                                          std::span<const HostAdapter> adapters = {});

}  // namespace nimbrel
