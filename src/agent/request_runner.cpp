// A request carried out through nimbrel's own commands (request_runner.h).
#include "agent/request_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "cli/commands.h"
#include "core/protocol/settings.h"

namespace nimbrel::agent {

namespace {

void AddSearchWords(const remote::SearchParameters& search, std::vector<std::string>& words) {
  words.insert(words.end(), {"--wait", std::to_string(search.wait_ms), "--rounds", std::to_string(search.rounds),
                             "--deadline", std::to_string(search.deadline_seconds)});
  for (const auto& name : search.interfaces) words.insert(words.end(), {"--interface", name});
}

// The plan in a file only this process can read, removed when it goes.
class PlanFile {
 public:
  PlanFile(const std::string& directory, const std::string& text) {
    std::string name = directory + "/plan-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    path_ = name;
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
      if (got <= 0) break;
      written += static_cast<std::size_t>(got);
    }
    ::close(fd);
  }
  ~PlanFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PlanFile(const PlanFile&) = delete;
  PlanFile& operator=(const PlanFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::vector<std::string> CommandWords(const remote::Request& request, const std::string& plan_path) {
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
      words = {"apply", plan_path};
      if (request.dry_run) words.push_back("--dry-run");
      if (request.json) words.push_back("--json");
      break;
  }
  AddSearchWords(request.search, words);
  return words;
}

remote::Response RunRequest(const remote::Request& request, const std::string& scratch_directory) {
  remote::Response response;
  response.id = request.id;
  std::optional<PlanFile> plan;
  if (request.kind == remote::RequestKind::apply) {
    plan.emplace(scratch_directory, request.plan);
    if (plan->path().empty()) {
      response.refused = "The agent could not keep the plan in " + scratch_directory + ": nothing was sent.";
      return response;
    }
  }
  const auto words = CommandWords(request, plan ? plan->path() : std::string());
  std::ostringstream out;
  std::ostringstream err;
  response.exit_status = cli::RunTool(words, out, err);
  response.out = out.str();
  response.err = err.str();
  return response;
}

}  // namespace nimbrel::agent
