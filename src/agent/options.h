// nimbrel-agent's settings: its command line, and /etc/nimbrel/agent.conf
// (or --config FILE) for the same settings as "name = value" lines. The
// command line wins over the file. Nothing here touches the network.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace nimbrel::agent {

inline constexpr const char* default_config_path = "/etc/nimbrel/agent.conf";
inline constexpr const char* default_state_directory = "/var/lib/nimbrel-agent";

struct AgentOptions {
  std::string broker;  // mqtts://HOST[:PORT]
  std::string site;
  std::string user;
  std::string password_file;
  std::string cafile;
  std::string cert;
  std::string key;
  int interval_seconds = 60;  // between searches
  int keepalive_seconds = 30;
  bool home_assistant = false;
  bool insecure_plain_mqtt = false;
  std::string state_directory = default_state_directory;  // the record of requests carried out
};

struct ShowText {
  std::string text;
};

struct OptionsProblem {
  std::string message;
};

// `arguments` are the words after the program's name. The configuration file
// is read when --config names one, or when the default one exists.
std::variant<AgentOptions, ShowText, OptionsProblem> ParseAgentOptions(std::span<const std::string> arguments);

// The settings of a configuration file's text, over `options`; a problem
// names the line.
std::optional<OptionsProblem> ApplyConfigText(const std::string& text, const std::string& path, AgentOptions& options);

}  // namespace nimbrel::agent
