// Applying a plan row by row, and the words of its report (plan_apply.h).
#include "core/plans/plan_apply.h"

#include <algorithm>

#include "core/text/address_text.h"
#include "core/protocol/settings.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

// For a found station the target already joins the row's addresses with the station's own, so
// every column has text; for one not found only the row's given addresses exist, and a setting it
// keeps shows as empty.
std::vector<std::optional<std::string>> TargetTexts(const PlanStep& step) {
  std::vector<std::optional<std::string>> texts;
  for (const SettingsField field : report_order) {
    const std::optional<IPv4Bytes> address = step.station ? step.target[field] : step.row->given[field];
    texts.push_back(address ? std::optional(IPv4Text(*address)) : std::nullopt);
  }
  return texts;
}

// Each report starts as not_found, so a row without a station is left as it is. Rows with a
// station copy what the first search announced. The not_sent given here stands until SendAndVerify
// reaches the row, so rows it never reaches, because the network failed, keep it.
std::vector<RowReport> ReportsBeforeSending(const std::vector<PlanStep>& steps, bool dry_run) {
  std::vector<RowReport> reports(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    reports[i].announced = step.station;
    if (!step.station) continue;
    // For example, a change row gives would_change on a dry run and not_sent otherwise, while an
    // already_set row gives already_set either way.
    reports[i].result = step.kind == StepKind::already_set ? ApplyResult::already_set
                        : dry_run                          ? ApplyResult::would_change
                                                           : ApplyResult::not_sent;
  }
  return reports;
}

std::string ResultName(ApplyResult result) {
  switch (result) {
    case ApplyResult::changed:
      return "changed";
    case ApplyResult::already_set:
      return "already set";
    case ApplyResult::not_found:
      return "not found";
    case ApplyResult::no_acknowledgement:
      return "no acknowledgement";
    case ApplyResult::announces_other:
      return "announces something else";
    case ApplyResult::would_change:
      return "would change";
    case ApplyResult::not_sent:
      return "not sent";
    case ApplyResult::not_verified:
      return "not verified";
    case ApplyResult::stopped:
      return "stopped";
  }
  // Reached only for a value outside the enumerators, since every one returns above.
  return "";
}

std::string ResultText(const PlanStep& step, const RowReport& report) {
  const auto describe = [](const Announcement& station) { return DescribeSettings(SettingsOf(station)); };
  switch (report.result) {
    case ApplyResult::changed:
      return report.acknowledgement_lost ? "changed and verified (its acknowledgement was lost)"
                                         : "changed and verified";
    case ApplyResult::announces_other:
      return report.announced ? "acknowledged but announces " + describe(*report.announced)
                              : "acknowledged but did not answer the second search";
    // SendAndVerify turns a silent station that took the settings into changed, so this case is
    // reached only when some answer came that was not a configuration reply and yet the station
    // now announces the target.
    case ApplyResult::no_acknowledgement:
      return report.announced && SettingsOf(*report.announced) == step.target
                 ? "no acknowledgement (announces the new settings)"
                 : "no acknowledgement";
    // would_change is set only for rows that have a station, so the station can be read. Only the
    // fields that differ are named, in report order: a station whose ip alone differs from the
    // target gives one clause, with ip's sentence word and its present address after "from".
    case ApplyResult::would_change: {
      const IPv4Settings now = SettingsOf(*step.station);
      std::string text;
      for (const SettingsField field : report_order) {
        if (now[field] == step.target[field]) continue;
        text += text.empty() ? "would change " : ", ";
        text += std::string(FactsOf(field).in_sentence) + " from " + IPv4Text(now[field]);
      }
      return text;
    }
    case ApplyResult::not_sent:
      return "not sent: the network failed";
    case ApplyResult::not_verified:
      return "acknowledged, not verified: the network failed";
    case ApplyResult::stopped:
      return "not sent: stopped";
    // already_set and not_found add nothing to their name.
    default:
      return ResultName(report.result);
  }
}

std::string PlanFaultText(const std::string& plan_name, const PlanFault& fault) {
  std::string text = plan_name;
  if (fault.line != 0) text += " line " + std::to_string(fault.line);
  if (!fault.column.empty()) text += ", field " + fault.column;
  return text + ": " + fault.message;
}

std::vector<std::string> PlanFaultLines(const std::string& plan_name, const PlanFaults& faults) {
  std::vector<std::string> lines;
  // With 53 faults, 50 lines are told, then "and 3 more faults.", then the closing line, which
  // comes even when there are no faults.
  for (std::size_t i = 0; i < faults.size() && i < most_faults_told; ++i)
    lines.push_back(PlanFaultText(plan_name, faults[i]));
  if (faults.size() > most_faults_told)
    lines.push_back("and " + std::to_string(faults.size() - most_faults_told) + " more faults.");
  lines.push_back("no configuration request was sent.");
  return lines;
}

std::size_t RequestsOf(const std::vector<PlanStep>& steps) {
  return static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [](const PlanStep& step) { return step.kind == StepKind::change; }));
}

void SendAndVerify(const std::vector<PlanStep>& steps, std::vector<RowReport>& reports,
                   const PlanExchanges& exchanges) {
  // The total that before_request is told, counting only change rows.
  const std::size_t requests = RequestsOf(steps);
  std::vector<bool> acknowledged(steps.size(), false);
  std::vector<bool> silent(steps.size(), false);
  std::size_t sent = 0;
  bool stopped = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::change) continue;
    // Once before_request answers false it is not asked again, and every later change row is
    // marked stopped.
    if (!stopped && exchanges.before_request && !exchanges.before_request(sent, requests)) stopped = true;
    if (stopped) {
      reports[i].result = ApplyResult::stopped;
      continue;
    }
    // configure may throw; rows already reached then hold not_verified or no_acknowledgement, and
    // the rest keep not_sent.
    const auto answer = exchanges.configure(steps[i]);
    ++sent;
    // An answer that is non-empty but not a configuration reply counts as neither acknowledged nor
    // silent.
    acknowledged[i] = IsConfigurationReply(DecodeAnswerText(answer));
    silent[i] = answer.empty();
    reports[i].result = acknowledged[i] ? ApplyResult::not_verified : ApplyResult::no_acknowledgement;
  }
  // With nothing sent, because no row needed a change or the user stopped before the first, no
  // verifying search is made.
  if (sent == 0) return;
  const std::vector<Announcement> after = exchanges.search();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::change || reports[i].result == ApplyResult::stopped) continue;
    // The station is found again by its MAC; the first match in the new search is used.
    const auto now = std::find_if(after.begin(), after.end(),
                                  [&](const Announcement& station) { return station.mac == steps[i].row->mac; });
    reports[i].announced = now != after.end() ? std::optional(*now) : std::nullopt;
    // took needs all four settings to equal the target, not just those the row gave.
    const bool took = now != after.end() && SettingsOf(*now) == steps[i].target;
    if (acknowledged[i]) {
      reports[i].result = took ? ApplyResult::changed : ApplyResult::announces_other;
    } else if (silent[i] && took) {
      reports[i].result = ApplyResult::changed;
      reports[i].acknowledgement_lost = true;
    }
  }
}

}  // namespace nimbrel
