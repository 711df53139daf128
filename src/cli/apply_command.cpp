#include "cli/apply_command.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/discovery.h"
#include "cli/output.h"
#include "cli/plan.h"
#include "cli/terminal_text.h"
#include "core/address_text.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "core/findings.h"
#include "core/host_adapters.h"

namespace nimbrel::cli {

namespace {

constexpr std::size_t most_faults_shown = 50;

enum class Result {
  changed,             // acknowledged, and the verifying search shows the settings
  already_set,         // no request needed
  not_found,           // not in the first search
  no_acknowledgement,  // no "SETR" within the answer wait
  announces_other,     // acknowledged, but the verifying search shows something else or nothing
  would_change,        // a dry run's request not sent
  not_sent,            // the network failed before its turn
  not_verified,        // acknowledged, and the network failed before the verifying search ended
};

struct RowReport {
  Result result = Result::not_found;
  std::optional<Announcement> announced;  // what the station announced last
};

// The plan's bytes; a plan that cannot be read is a UsageError naming why.
std::variant<std::string, UsageError> ReadPlan(const std::string& path, const std::string& plan_name) {
  const auto unreadable = [&](int error) {
    return UsageError{"cannot read the plan " + plan_name + ": " + ErrorDescription({ErrorNumbering::posix, error})};
  };
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) return unreadable(errno);
  std::string text;
  char buffer[8192];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (file != stdin) std::fclose(file);
  if (failed) return unreadable(error);
  return text;
}

void ReportFaults(const std::string& plan_name, const PlanFaults& faults, std::ostream& err) {
  for (std::size_t i = 0; i < faults.size() && i < most_faults_shown; ++i) {
    const PlanFault& fault = faults[i];
    err << message_prefix << plan_name;
    if (fault.line != 0) err << " line " << fault.line;
    if (!fault.column.empty()) err << ", field " << fault.column;
    err << ": " << fault.message << '\n';
  }
  if (faults.size() > most_faults_shown)
    err << message_prefix << "and " << faults.size() - most_faults_shown << " more faults.\n";
  err << message_prefix << "no configuration request was sent.\n";
}

std::string AnnouncedId(const Announcement& station) {
  return EscapeBytes(std::string_view(reinterpret_cast<const char*>(station.id.data()), station.id.size()));
}

// The settings in the order the report's columns show them, as discover lists them.
constexpr SettingsField report_order[] = {SettingsField::ip, SettingsField::gateway, SettingsField::netmask,
                                          SettingsField::dns};

// The four settings a row asks for, in report_order; empty where the row
// keeps a setting of a station that was not found.
std::vector<std::optional<std::string>> TargetTexts(const PlanStep& step) {
  std::vector<std::optional<std::string>> texts;
  for (const SettingsField field : report_order) {
    const std::optional<IPv4Bytes> address = step.station ? step.target[field] : step.row->given[field];
    texts.push_back(address ? std::optional(IPv4Text(*address)) : std::nullopt);
  }
  return texts;
}

std::string ResultName(Result result) {
  switch (result) {
    case Result::changed:
      return "changed";
    case Result::already_set:
      return "already set";
    case Result::not_found:
      return "not found";
    case Result::no_acknowledgement:
      return "no acknowledgement";
    case Result::announces_other:
      return "announces something else";
    case Result::would_change:
      return "would change";
    case Result::not_sent:
      return "not sent";
    case Result::not_verified:
      return "not verified";
  }
  return "";
}

// The table's result column: the result, and what the station announces where that says more.
std::string ResultText(const PlanStep& step, const RowReport& report) {
  const auto describe = [](const Announcement& station) { return DescribeSettings(SettingsOf(station)); };
  switch (report.result) {
    case Result::changed:
      return "changed and verified";
    case Result::announces_other:
      return report.announced ? "acknowledged but announces " + describe(*report.announced)
                              : "acknowledged but did not answer the second search";
    case Result::no_acknowledgement:
      return report.announced && SettingsOf(*report.announced) == step.target
                 ? "no acknowledgement (announces the new settings)"
                 : "no acknowledgement";
    case Result::would_change: {
      const IPv4Settings now = SettingsOf(*step.station);
      std::string text;
      for (const SettingsField field : report_order) {
        if (now[field] == step.target[field]) continue;
        text += text.empty() ? "would change " : ", ";
        text += std::string(FactsOf(field).in_sentence) + " from " + IPv4Text(now[field]);
      }
      return text;
    }
    case Result::not_sent:
      return "not sent: the network failed";
    case Result::not_verified:
      return "acknowledged, not verified: the network failed";
    default:
      return ResultName(report.result);
  }
}

void WriteReport(std::ostream& out, const std::vector<PlanStep>& steps, const std::vector<RowReport>& reports,
                 bool json) {
  if (json) {
    auto list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const PlanStep& step = steps[i];
      const RowReport& report = reports[i];
      nlohmann::ordered_json row;
      row["line"] = step.row->line;
      row["mac"] = MacText(step.row->mac);
      const auto target = TargetTexts(step);
      for (std::size_t k = 0; k < target.size(); ++k)
        row[std::string(FactsOf(report_order[k]).key)] =
            target[k] ? nlohmann::ordered_json(*target[k]) : nlohmann::ordered_json(nullptr);
      row["result"] = ResultName(report.result);
      if (report.announced) {
        const Announcement& now = *report.announced;
        row["announced"] = {{"id", Utf8FromLatin1(std::string(now.id.begin(), now.id.end()))},
                            {"ip", IPv4Text(now.ip)},
                            {"gateway", IPv4Text(now.gateway)},
                            {"netmask", IPv4Text(now.netmask)},
                            {"dns", IPv4Text(now.dns)}};
      } else {
        row["announced"] = nullptr;
      }
      list.push_back(std::move(row));
    }
    // ASCII only, as discover --json writes.
    out << list.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return;
  }
  std::vector<std::vector<std::string>> rows{{"Line", "MAC Addr", "IP", "Gateway", "NetMask", "DNS", "Result"}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<std::string> row{std::to_string(steps[i].row->line), MacText(steps[i].row->mac)};
    for (const auto& text : TargetTexts(steps[i])) row.push_back(text.value_or("-"));
    row.push_back(ResultText(steps[i], reports[i]));
    rows.push_back(std::move(row));
  }
  WriteTable(out, rows);
}

// Sends the requests and verifies them. A network failure part way is
// thrown, with the rows so far reported: those still "not sent", those
// acknowledged "not verified".
void SendAndVerify(const std::vector<PlanStep>& steps, std::vector<RowReport>& reports, const DiscoveryOptions& options,
                   std::ostream& err) {
  std::vector<bool> acknowledged(steps.size(), false);
  bool sent = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::change) continue;
    const auto answer = SendConfiguration(steps[i].row->mac, steps[i].target, options);
    sent = true;
    acknowledged[i] = IsConfigurationReply(DecodeAnswerText(answer));
    reports[i].result = acknowledged[i] ? Result::not_verified : Result::no_acknowledgement;
  }
  if (!sent) return;
  const DiscoveryResult after = DiscoverAndWarn(options, err);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::change) continue;
    const Announcement* now = FindStation(after, steps[i].row->mac);
    reports[i].announced = now ? std::optional(*now) : std::nullopt;
    if (acknowledged[i])
      reports[i].result = now && SettingsOf(*now) == steps[i].target ? Result::changed : Result::announces_other;
  }
}

}  // namespace

int RunApply(const ApplyCommand& command, std::ostream& out, std::ostream& err) {
  const std::string plan_name = command.plan == "-" ? "standard input" : command.plan;
  const auto read = ReadPlan(command.plan, plan_name);
  if (const auto* usage = std::get_if<UsageError>(&read)) {
    err << message_prefix << usage->message << '\n';
    return exit_usage;
  }
  const auto parsed = ParsePlan(std::get<std::string>(read));
  if (const auto* faults = std::get_if<PlanFaults>(&parsed)) {
    ReportFaults(plan_name, *faults, err);
    return exit_usage;
  }
  const auto& rows = std::get<std::vector<PlanRow>>(parsed);
  if (rows.empty()) err << message_prefix << "warning: the plan " << plan_name << " has no rows; nothing to do.\n";

  const DiscoveryResult found = rows.empty() ? DiscoveryResult{} : DiscoverAndWarn(command.discovery, err);
  const auto planned = PlanSteps(rows, found.stations, ReadHostAdapters());
  if (const auto* faults = std::get_if<PlanFaults>(&planned)) {
    ReportFaults(plan_name, *faults, err);
    return exit_usage;
  }
  const auto& steps = std::get<std::vector<PlanStep>>(planned);

  std::vector<RowReport> reports(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    reports[i].announced = step.station;
    if (!step.station) continue;
    reports[i].result = step.kind == StepKind::already_set ? Result::already_set
                        : command.dry_run                  ? Result::would_change
                                                           : Result::not_sent;
    if (!step.row->id.empty() && step.row->id != AnnouncedId(*step.station))
      err << message_prefix << "warning: " << plan_name << " line " << step.row->line << ": the station "
          << MacText(step.row->mac) << " announces the id \"" << AnnouncedId(*step.station) << "\", not "
          << QuotedBytes(step.row->id) << "; ids are not sent.\n";
    if (step.kind == StepKind::change)
      if (const auto warning = GatewayWarning(step.target))
        err << message_prefix << "warning: " << plan_name << " line " << step.row->line << ": " << *warning
            << " It is sent as given.\n";
  }

  int status = exit_ok;
  if (!command.dry_run) {
    try {
      SendAndVerify(steps, reports, command.discovery, err);
    } catch (const NetworkError& failure) {
      err << message_prefix << failure.what() << '\n';
      status = exit_network;
    }
  }
  WriteReport(out, steps, reports, command.json);
  if (status != exit_ok) return status;

  std::size_t failed = 0;
  for (const RowReport& report : reports)
    if (report.result != Result::changed && report.result != Result::already_set &&
        report.result != Result::would_change)
      ++failed;
  if (failed == 0) return exit_ok;
  if (command.dry_run) {
    err << message_prefix << failed << " of " << reports.size()
        << " rows name a station that did not answer the search.\n";
  } else {
    err << message_prefix << failed << " of " << reports.size() << " rows did not end changed or already set.\n";
  }
  return exit_no_acknowledgement;
}

}  // namespace nimbrel::cli
