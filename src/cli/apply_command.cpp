/*
 * Runs the apply command: reads the plan from a file or standard input and parses it, discovers
 * the stations, and turns each row into a step matched to a station. It warns of id and gateway
 * mismatches, then sends and verifies unless it is a dry run. Plan problems end early with the
 * usage exit. After sending, the plan's labels go to the memory when there is one, the report goes
 * to out as a table or JSON, and the exit status separates network failure from rows that failed.
 */
#include "cli/apply_command.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/discovery.h"
#include "cli/output.h"
#include "core/plans/plan.h"
#include "core/plans/plan_apply.h"
#include "cli/terminal_text.h"
#include "core/text/address_text.h"
#include "core/net/errors.h"
#include "core/text/text_bytes.h"
#include "core/stations/findings.h"
#include "core/net/host_adapters.h"
#include "store/memory.h"

namespace nimbrel::cli {

namespace {

// The plan's bytes; a plan that cannot be read is a UsageError naming why.
std::variant<std::string, UsageError> ReadPlan(const std::string& path, const std::string& plan_name) {
  // Takes the errno it is given rather than the live one, so the reason is captured before fclose
  // can change errno.
  const auto unreadable = [&](int error) {
    return UsageError{"cannot read the plan " + plan_name + ": " + ErrorDescription({ErrorNumbering::posix, error})};
  };
  // "-" reads stdin, which is never closed here; binary mode keeps the bytes as they are.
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
  for (const std::string& line : PlanFaultLines(plan_name, faults)) err << message_prefix << line << '\n';
}

std::string AnnouncedId(const Announcement& station) {
  // The raw id bytes are escaped for text; this form is what a plan row's id is compared with.
  return EscapeBytes(std::string_view(reinterpret_cast<const char*>(station.id.data()), station.id.size()));
}

void WriteReport(std::ostream& out, const std::vector<PlanStep>& steps, const std::vector<RowReport>& reports,
                 bool json) {
  if (json) {
    auto list = nlohmann::ordered_json::array();
    // Steps and reports are paired by index, so reports must hold at least as many entries as
    // steps.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const PlanStep& step = steps[i];
      const RowReport& report = reports[i];
      nlohmann::ordered_json row;
      row["line"] = step.row->line;
      row["mac"] = MacText(step.row->mac);
      const auto target = TargetTexts(step);
      // Target fields are keyed in report_order; a field the step leaves unset becomes JSON null,
      // as it becomes "-" in the table.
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
  // An empty plan only warns, and discovery is then skipped.
  if (rows.empty()) err << message_prefix << "warning: the plan " << plan_name << " has no rows; nothing to do.\n";

  const DiscoveryResult found = rows.empty() ? DiscoveryResult{} : DiscoverAndWarn(command.discovery, err);
  // Rows are matched against the discovered stations and this host's adapters; a plan that cannot
  // be carried out is reported like a parse fault.
  const auto planned = PlanSteps(rows, found.stations, ReadHostAdapters());
  if (const auto* faults = std::get_if<PlanFaults>(&planned)) {
    ReportFaults(plan_name, *faults, err);
    return exit_usage;
  }
  const auto& steps = std::get<std::vector<PlanStep>>(planned);

  // Reports start from what is known before sending; in a dry run they are the final result.
  std::vector<RowReport> reports = ReportsBeforeSending(steps, command.dry_run);
  for (const PlanStep& step : steps) {
    if (!step.station) continue;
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
    // A NetworkError stops the sending, but labels, notes and the report are still written, and
    // the network exit takes precedence over the row count.
    try {
      SendAndVerify(steps, reports,
                    {.configure =
                         [&](const PlanStep& step) {
                           // Each change is sent with what HeardVia finds for the MAC in the first
                           // discovery, while search runs a fresh discovery whenever SendAndVerify
                           // asks.
                           return SendConfiguration(step.row->mac, step.target, HeardVia(found, step.row->mac),
                                                    command.discovery, err);
                         },
                     .search = [&] { return DiscoverAndWarn(command.discovery, err).stations; },
                     .before_request = {}});
    } catch (const NetworkError& failure) {
      err << message_prefix << failure.what() << '\n';
      status = exit_network;
    }
    // Labels are stored for every row that carries one, whatever its result and even after a
    // network failure.
    if (command.discovery.memory)
      for (const PlanRow& row : rows)
        if (row.label)
          command.discovery.memory->Use([&](store::Store& store) { store.SetLabel(row.mac, *row.label); });
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (reports[i].acknowledgement_lost)
        err << message_prefix << "note: " << plan_name << " line " << steps[i].row->line << ": the station "
            << MacText(steps[i].row->mac) << " announces the new settings; its acknowledgement was lost.\n";
  }
  WriteReport(out, steps, reports, command.json);
  if (status != exit_ok) return status;

  // Only changed, already_set and would_change count as success; every other result counts as
  // failed.
  std::size_t failed = 0;
  for (const RowReport& report : reports)
    if (report.result != ApplyResult::changed && report.result != ApplyResult::already_set &&
        report.result != ApplyResult::would_change)
      ++failed;
  if (failed == 0) return exit_ok;
  if (command.dry_run) {
    err << message_prefix << failed << " of " << reports.size()
        << " rows name a station that did not answer the search.\n";
  } else {
    err << message_prefix << failed << " of " << reports.size() << " rows did not end changed or already set.\n";
  }
  // For example, 2 failed rows out of 5 print "2 of 5 rows did not end changed or already set."
  // and return exit_no_acknowledgement.
  return exit_no_acknowledgement;
}

}  // namespace nimbrel::cli
