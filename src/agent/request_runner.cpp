// A request carried out through nimbrel's own commands (request_runner.h).
#include "agent/request_runner.h"

#include <sstream>

#include "cli/commands.h"
#include "cli/output.h"
#include "core/protocol/settings.h"

namespace nimbrel::agent {

namespace {

// Appended for every kind, not only searches, because the search behind a configure, send or apply
// uses them too. Wait 500, rounds 3, deadline 10 and interface eth0 give --wait 500 --rounds 3
// --deadline 10 --interface eth0.
void AddSearchWords(const remote::SearchParameters& search, std::vector<std::string>& words) {
  words.insert(words.end(), {"--wait", std::to_string(search.wait_ms), "--rounds", std::to_string(search.rounds),
                             "--deadline", std::to_string(search.deadline_seconds)});
  for (const auto& name : search.interfaces) words.insert(words.end(), {"--interface", name});
}

}  // namespace

std::vector<std::string> CommandWords(const remote::Request& request) {
  std::vector<std::string> words;
  switch (request.kind) {
    case remote::RequestKind::search:
      switch (request.report) {
        case remote::SearchReport::table: words = {"discover"}; break;
        case remote::SearchReport::json: words = {"discover", "--json"}; break;
        case remote::SearchReport::csv: words = {"discover", "--csv"}; break;
        case remote::SearchReport::check: words = {"check"}; break;
        case remote::SearchReport::check_json: words = {"check", "--json"}; break;
      }
      break;
    case remote::RequestKind::configure:
      words = {"config", request.mac};
      // Each field comes with a pointer to its optional member. Only the fields that are set add
      // their option and value, so an ip alone gives config, the MAC, the ip's option and the
      // address.
      for (const auto& [field, value] :
           {std::pair{SettingsField::ip, &request.ip}, std::pair{SettingsField::gateway, &request.gateway},
            std::pair{SettingsField::netmask, &request.netmask}, std::pair{SettingsField::dns, &request.dns}})
        if (*value) words.insert(words.end(), {std::string(FactsOf(field).option), **value});
      if (request.verify) words.push_back("--verify");
      break;
    case remote::RequestKind::command:
      words = {"send", request.mac, request.command};
      if (request.show_answer) words.push_back("--show-answer");
      break;
    case remote::RequestKind::apply:
      // The plan travels as text, not as a file: RunRequest puts it into the parsed command.
      words = {"apply", "-"};
      if (request.dry_run) words.push_back("--dry-run");
      if (request.json) words.push_back("--json");
      break;
  }
  AddSearchWords(request.search, words);
  return words;
}

remote::Response RunRequest(const remote::Request& request) {
  remote::Response response;
  response.id = request.id;
  std::ostringstream out;
  std::ostringstream err;
  auto parsed = cli::ParseCommandLine(CommandWords(request));
  // The inner get_if is null when parsing gave no Command, and get_if on a null pointer yields
  // null, so a usage error skips this step.
  if (auto* apply = std::get_if<cli::ApplyCommand>(std::get_if<cli::Command>(&parsed))) {
    apply->plan_text = request.plan;
    apply->plan_name = request.plan_name.empty() ? "the plan" : request.plan_name;
  }
  // A usage error is reported as a local run would report it: the prefixed message on err,
  // exit_usage, and nothing carried out.
  if (const auto* usage = std::get_if<cli::UsageError>(&parsed)) {
    err << cli::message_prefix << usage->message << '\n';
    response.exit_status = cli::exit_usage;
  } else {
    response.exit_status = cli::RunCommand(std::get<cli::Command>(parsed), out, err);
  }
  // Everything the command wrote is returned whole, alongside its exit status.
  response.out = out.str();
  response.err = err.str();
  return response;
}

}  // namespace nimbrel::agent
