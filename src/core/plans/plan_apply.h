// Applying a plan: what happens to each row, told in the words of `nimbrel
// apply`'s report, and the requests and verifying search that carry it out.
// The window's "Apply plan" and nimbrel apply both go through here; each
// supplies the exchanges and says what to do between stations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/messages.h"
#include "core/plans/plan.h"

namespace nimbrel {

enum class ApplyResult {
  changed,             // the verifying search shows the settings, acknowledged or not
  already_set,         // no request needed
  not_found,           // not in the first search
  no_acknowledgement,  // no "SETR" within the answer wait
  announces_other,     // acknowledged, but the verifying search shows something else or nothing
  would_change,        // a dry run's request not sent
  not_sent,            // the network failed before its turn
  not_verified,        // acknowledged, and the network failed before the verifying search ended
  stopped,             // the user stopped before its turn
};

struct RowReport {
  ApplyResult result = ApplyResult::not_found;
  bool acknowledgement_lost = false;      // changed, though no reply came
  std::optional<Announcement> announced;  // what the station announced last
};

// The settings in the order a report's columns show them, as discover lists them.
inline constexpr SettingsField report_order[] = {SettingsField::ip, SettingsField::gateway, SettingsField::netmask,
                                                 SettingsField::dns};

// The four settings a row asks for, in report_order; empty where the row
// keeps a setting of a station that was not found.
std::vector<std::optional<std::string>> TargetTexts(const PlanStep& step);

// Each row before anything is sent: already set, not found, or (dry_run)
// would change or (otherwise) not sent yet.
std::vector<RowReport> ReportsBeforeSending(const std::vector<PlanStep>& steps, bool dry_run);

// "changed", "not found"...: the JSON report's word for a result.
std::string ResultName(ApplyResult result);

// The table's result column: the result, and what the station announces
// where that says more.
std::string ResultText(const PlanStep& step, const RowReport& report);

// Where a fault is and what it is: "site.csv line 3, field ip: MESSAGE".
std::string PlanFaultText(const std::string& plan_name, const PlanFault& fault);

// The faults as `nimbrel apply` tells them, one a line: the first
// most_faults_told, how many more, and that nothing was sent.
inline constexpr std::size_t most_faults_told = 50;
std::vector<std::string> PlanFaultLines(const std::string& plan_name, const PlanFaults& faults);

// How a plan's requests and its verifying search go out.
struct PlanExchanges {
  // Sends the row's station its configuration request (again while no reply
  // comes); the answer, empty when none came. Throws NetworkError.
  std::function<std::vector<std::uint8_t>(const PlanStep&)> configure;
  // The verifying search: the stations that answer it. Throws NetworkError.
  std::function<std::vector<Announcement>()> search;
  // Before each request, with how many requests went out already and how
  // many there are in all; false stops there. May be empty.
  std::function<bool(std::size_t sent, std::size_t requests)> before_request;
};

// How many rows need a request.
std::size_t RequestsOf(const std::vector<PlanStep>& steps);

// Sends the requests and verifies them. A network failure part way is
// thrown, with the rows so far reported: those still "not sent", those
// acknowledged "not verified". Stopped, the rows not reached say so and
// those sent are verified. A station that announces the new settings in the
// verifying search is changed though no reply came: its acknowledgement was
// lost, which is no failure.
void SendAndVerify(const std::vector<PlanStep>& steps, std::vector<RowReport>& reports, const PlanExchanges& exchanges);

}  // namespace nimbrel
