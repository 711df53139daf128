// nimbrel's commands through a broker (remote_commands.h).
#include "cli/remote_commands.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/output.h"
#include "cli/password_prompt.h"
#include "core/text/address_text.h"
#include "remote/broker_connection.h"
#include "remote/broker_options.h"
#include "remote/client_settings.h"
#include "remote/credential_store.h"
#include "remote/site_client.h"
#include "remote/topics.h"

namespace nimbrel::cli {

namespace {

// Finds the broker options of whichever command the variant holds, with the choice made at compile
// time. A command with discovery options counts only when a broker URL was given or from_settings
// is set. A command with its own broker member always counts. Any other command gives nullptr,
// which IsRemote reads as local.
const BrokerOptions* BrokerOf(const Command& command) {
  return std::visit(
      [](const auto& order) -> const BrokerOptions* {
        if constexpr (requires { order.discovery.broker; })
          return order.discovery.broker.url.empty() && !order.discovery.broker.from_settings ? nullptr
                                                                                             : &order.discovery.broker;
        else if constexpr (requires { order.broker; })
          return &order.broker;
        else
          return nullptr;
      },
      command);
}

// wait is narrowed to int milliseconds; deadline is passed as its bare count, in
// options.deadline's own unit.
remote::SearchParameters SearchOf(const DiscoveryOptions& options) {
  return {.wait_ms = static_cast<int>(options.wait.count()),
          .deadline_seconds = options.deadline.count(),
          .rounds = options.rounds,
          .interfaces = options.interfaces};
}

// Elapsed time since an ISO timestamp, coarsened: below 120 s in seconds, below 7200 s in whole
// minutes, otherwise whole hours. Example: 150 s gives "2 min ago" and 7300 s gives "2 h ago". A
// time in the future is clamped to 0, and an unparsable one gives "unknown".
std::string Age(const std::string& iso) {
  const auto then = remote::ParseIsoTime(iso);
  if (!then) return "unknown";
  const auto seconds = std::max<std::int64_t>(0, remote::UnixNow() - *then);
  if (seconds < 120) return std::to_string(seconds) + " s ago";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min ago";
  return std::to_string(seconds / 3600) + " h ago";
}

// Prints the stations the site's agent last published, without asking the agent. Each record holds
// its station as JSON text, and records that do not parse to an object are skipped, so № counts
// only the printed rows. JSON adds the seen times and round counts to each object. The table reads
// string fields only, and any other type gives an empty cell. The closing note goes to err,
// leaving out with the listing alone.
int WriteCached(const DiscoverCommand& command, const remote::CachedSite& cached, std::ostream& out,
                std::ostream& err) {
  const std::string& site = command.discovery.broker.site;
  // With no agent known, nothing is written to out and exit_no_acknowledgement is returned.
  if (!cached.agent_known) {
    err << message_prefix << "no agent of site " << site << " has published anything on this broker.\n";
    return exit_no_acknowledgement;
  }
  if (command.format == Format::json) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& record : cached.stations) {
      // Parsing with exceptions off (false) yields a discarded value instead of throwing, and
      // is_object rejects it.
      auto station = nlohmann::ordered_json::parse(record.station_json, nullptr, false);
      if (!station.is_object()) continue;
      station["first_seen"] = record.first_seen;
      station["last_seen"] = record.last_seen;
      station["rounds_answered"] = record.rounds_answered;
      station["rounds"] = record.rounds;
      list.push_back(std::move(station));
    }
    out << list.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else {
    std::vector<std::vector<std::string>> rows{
        {"\u2116", "ID", "IP", "Gateway", "NetMask", "DNS", "MAC Addr", "Adapter", "Last seen"}};
    std::size_t number = 0;
    for (const auto& record : cached.stations) {
      const auto station = nlohmann::json::parse(record.station_json, nullptr, false);
      if (!station.is_object()) continue;
      const auto field = [&](const char* key) {
        return station.contains(key) && station[key].is_string() ? station[key].get<std::string>() : std::string();
      };
      rows.push_back({std::to_string(++number), field("id"), field("ip"), field("gateway"), field("netmask"),
                      field("dns"), field("mac"), field("adapter"), Age(record.last_seen)});
    }
    WriteTable(out, rows);
  }
  err << message_prefix << "note: as the agent of site " << site << " (" << remote::AgentState(cached.agent)
      << ") last saw them; its last search was "
      << (cached.agent.status.last_search.empty() ? std::string("never")
                                                  : cached.agent.status.last_search + ", " +
                                                        Age(cached.agent.status.last_search))
      << ".\n";
  return exit_ok;
}

// JSON keeps every status field; the table shows only the site, its state, the last search
// ("never" when empty) and the station count.
int WriteSites(const SitesCommand& command, const std::vector<remote::SiteSummary>& sites, std::ostream& out) {
  if (command.json) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& site : sites)
      list.push_back({{"site", site.site},
                      {"online", site.status.online},
                      {"state", remote::AgentState(site)},
                      {"since", site.status.since},
                      {"last_seen", site.seen},
                      {"last_search", site.status.last_search},
                      {"count", site.status.station_count},
                      {"version", site.status.version}});
    out << list.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return exit_ok;
  }
  std::vector<std::vector<std::string>> rows{{"Site", "Agent", "Last search", "Stations"}};
  for (const auto& site : sites)
    rows.push_back({site.site, remote::AgentState(site),
                    site.status.last_search.empty() ? "never" : site.status.last_search,
                    std::to_string(site.status.station_count)});
  WriteTable(out, rows);
  return exit_ok;
}

// The path "-" reads all of standard input. Otherwise the file is read in binary mode, so its
// bytes are kept unchanged. Returns nullopt only when the file cannot be opened.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  text << file.rdbuf();
  return text.str();
}

// The broker password: from the password file, else the system's credential
// store, else asked on the terminal when the user said so. No password, with
// the store's reason when it has none; nullopt when asking failed (said on
// err).
std::optional<remote::StoredPassword> PasswordFor(const BrokerOptions& broker, std::ostream& err) {
  // A password file takes precedence over the store and the prompt, and it comes with an empty
  // reason.
  if (!broker.password_file.empty()) return remote::StoredPassword{remote::ReadPasswordFile(broker.password_file), {}};
  const auto address = std::get<remote::BrokerAddress>(remote::ParseBrokerUrl(broker.url));
  // The key is built from the user and the parsed broker address, so the same user on another
  // broker has a separate stored entry.
  const std::string key = remote::CredentialKey(broker.user, address);
  // Never the desktop's unlock prompt: a command may run where no one sees it.
  remote::StoredPassword stored = remote::LoadPassword(key, remote::Unlock::never);
  // A stored password, or no request to ask, ends here. The store's reason stays in `why`, where
  // RunRemote can show it if the broker refuses.
  if (stored.password || !broker.ask_password) return stored;
  // Asking needs a terminal, so in a script this returns nullopt at once instead of waiting for
  // input.
  if (!StandardInputIsTerminal()) {
    err << message_prefix << "--ask-password needs a terminal to ask on; name a file with --password-file.\n";
    return std::nullopt;
  }
  auto typed = AskHiddenLine("Broker password for " + key + ": ");
  if (!typed) {
    err << message_prefix << "no password was typed.\n";
    return std::nullopt;
  }
  return remote::StoredPassword{std::move(*typed), {}};
}

}  // namespace

bool IsRemote(const Command& command) { return BrokerOf(command) != nullptr; }

// Maps each command kind to a request. Discover and check both become searches and differ only in
// their report. Config carries the MAC and the address fields that were given, send carries the
// command bytes, and apply carries the plan text its caller read. Any other command gives a
// default Request.
remote::Request RequestFor(const Command& command, const std::string& plan_text) {
  remote::Request request;
  if (const auto* discover = std::get_if<DiscoverCommand>(&command)) {
    request.kind = remote::RequestKind::search;
    request.search = SearchOf(discover->discovery);
    request.report = discover->format == Format::json  ? remote::SearchReport::json
                     : discover->format == Format::csv ? remote::SearchReport::csv
                                                       : remote::SearchReport::table;
  } else if (const auto* check = std::get_if<CheckCommand>(&command)) {
    request.kind = remote::RequestKind::search;
    request.search = SearchOf(check->discovery);
    request.report = check->json ? remote::SearchReport::check_json : remote::SearchReport::check;
  } else if (const auto* config = std::get_if<ConfigCommand>(&command)) {
    request.kind = remote::RequestKind::configure;
    request.search = SearchOf(config->discovery);
    request.mac = MacText(config->mac);
    // A field that was not given stays nullopt in the request.
    const auto text = [](const std::optional<IPv4Bytes>& value) {
      return value ? std::optional<std::string>(IPv4Text(*value)) : std::nullopt;
    };
    request.ip = text(config->given.ip);
    request.gateway = text(config->given.gateway);
    request.netmask = text(config->given.netmask);
    request.dns = text(config->given.dns);
    request.verify = config->verify;
  } else if (const auto* send = std::get_if<SendCommand>(&command)) {
    request.kind = remote::RequestKind::command;
    request.search = SearchOf(send->discovery);
    request.mac = MacText(send->mac);
    request.command = std::string(send->command.begin(), send->command.end());
    request.show_answer = send->show_answer;
  } else if (const auto* apply = std::get_if<ApplyCommand>(&command)) {
    request.kind = remote::RequestKind::apply;
    request.search = SearchOf(apply->discovery);
    request.plan = plan_text;
    // "-" is shown in the plan's name as the words "standard input".
    request.plan_name = apply->plan == "-" ? "standard input" : apply->plan;
    request.dry_run = apply->dry_run;
    request.json = apply->json;
  }
  return request;
}

// Callers must have checked IsRemote first, because the broker options are dereferenced without a
// null test. The settings file fills in first, so the URL and site checks accept values from it.
// Every usage check comes before any file is read or any connection is made. sites and a cached
// discover read retained data from the broker and return directly. Every other command asks the
// agent and relays its out, err and exit status.
int RunRemote(const Command& command, std::ostream& out, std::ostream& err) {
  BrokerOptions broker = *BrokerOf(command);
  // What the options leave out, the user's settings file gives.
  if (const auto why = remote::AddClientSettings(broker)) {
    err << message_prefix << *why << '\n';
    return exit_usage;
  }
  const std::string path = remote::ClientSettingsPath();
  const std::string file_name = path.empty() ? std::string("the settings file") : path;
  // Only sites, which lists every site, can run without a site name.
  const bool needs_site = !std::holds_alternative<SitesCommand>(command);
  if (broker.url.empty()) {
    err << message_prefix << "which broker? Give --broker URL, or keep it in " << file_name
        << " as broker = mqtts://HOST:PORT.\n";
    return exit_usage;
  }
  if (needs_site && broker.site.empty()) {
    err << message_prefix << "which site? Give --site NAME, or keep it in " << file_name << " as site = NAME.\n";
    return exit_usage;
  }
  if (const auto problem = remote::BrokerOptionsProblem(broker, needs_site)) {
    err << message_prefix << *problem << '\n';
    return exit_usage;
  }
  try {
    std::string plan_text;
    if (const auto* apply = std::get_if<ApplyCommand>(&command)) {
      const auto text = ReadWhole(apply->plan);
      if (!text) {
        err << message_prefix << "cannot read the plan " << apply->plan << ".\n";
        return exit_usage;
      }
      // The limit leaves 4096 bytes of largest_request for the request's other fields. The message
      // states largest_request in whole KiB.
      if (text->size() > remote::largest_request - 4096) {
        err << message_prefix << "the plan " << apply->plan << " is larger than a request to an agent may be ("
            << remote::largest_request / 1024 << " KiB).\n";
        return exit_usage;
      }
      plan_text = *text;
    }
    // This is only a warning: insecure_plain_mqtt allows a URL without TLS, and the user is told
    // so on each run.
    if (broker.insecure_plain_mqtt && !std::get<remote::BrokerAddress>(remote::ParseBrokerUrl(broker.url)).tls)
      err << message_prefix << "warning: plain mqtt:// without TLS: the password and the requests travel "
          << "unencrypted.\n";
    const auto password = PasswordFor(broker, err);
    if (!password) return exit_usage;
    remote::BrokerConnection connection(remote::SettingsOf(broker, "nimbrel", password->password));
    try {
      connection.Connect(std::chrono::seconds(10));
    } catch (const remote::RemoteError& failure) {
      // When no password exists at all and the store gave a reason, that reason is added as a
      // note. The failure is then rethrown to the outer handler, which prints it and returns
      // exit_network.
      if (failure.kind() == remote::FailureKind::refused && !password->password && !password->why.empty())
        err << message_prefix << "note: no password was given, and none is stored: " << password->why << '\n';
      throw;
    }
    if (const auto* sites = std::get_if<SitesCommand>(&command))
      return WriteSites(*sites, remote::ReadSites(connection), out);
    if (const auto* discover = std::get_if<DiscoverCommand>(&command); discover && discover->cached)
      return WriteCached(*discover, remote::ReadCachedStations(connection, broker.site), out, err);

    const remote::Response response = remote::AskAgent(connection, broker.site, RequestFor(command, plan_text),
                                                              static_cast<std::uint32_t>(broker.expiry_seconds));
    connection.Disconnect();
    // A refused request returns exit_network instead of an agent status, because no output or
    // status of a run came back.
    if (response.refused) {
      err << message_prefix << "the agent of site " << broker.site << " did not carry out the request: "
          << *response.refused << '\n';
      return exit_network;
    }
    // out is flushed before err is written, so the agent's two streams keep that order when both
    // go to one place.
    out << response.out;
    out.flush();
    err << response.err;
    return response.exit_status;
  } catch (const remote::RemoteError& failure) {
    err << message_prefix << failure.what() << '\n';
    return exit_network;
  }
}

}  // namespace nimbrel::cli
