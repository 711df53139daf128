// nimbrel-agent's command line and configuration file (options.h).
#include "agent/options.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "remote/broker_connection.h"
#include "remote/topics.h"

namespace nimbrel::agent {

namespace {

// Carriage returns are trimmed too, so files with CRLF line ends read the same; a line of only
// blanks becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Returns the first problem found, in this order; a key needs a certificate, but a certificate
// without a key is accepted.
std::optional<OptionsProblem> Check(const AgentOptions& options) {
  if (options.broker.empty()) return OptionsProblem{"--broker is missing: give mqtts://HOST[:PORT]."};
  const auto address = remote::ParseBrokerUrl(options.broker);
  if (const auto* why = std::get_if<std::string>(&address)) return OptionsProblem{*why};
  if (!std::get<remote::BrokerAddress>(address).tls && !options.insecure_plain_mqtt)
    return OptionsProblem{"plain mqtt:// sends the password and every request unencrypted; use mqtts://, or give "
                          "--insecure-plain-mqtt to accept that."};
  if (options.site.empty()) return OptionsProblem{"--site is missing: give the name of this site."};
  if (const auto why = remote::SiteNameProblem(options.site); !why.empty()) return OptionsProblem{why};
  if (!options.key.empty() && options.cert.empty()) return OptionsProblem{"--key needs --cert."};
  return std::nullopt;
}

}  // namespace

// Lines are numbered from 1, blank and comment lines included; the first problem ends the reading,
// and a name given twice takes its last value. A line is a comment only when # is its first
// non-blank character.
std::optional<OptionsProblem> ApplyConfigText(const std::string& text, const std::string& path, AgentOptions& options) {
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    const std::string where = path + " line " + std::to_string(number) + ": ";
    if (equals == std::string::npos) return OptionsProblem{where + "write name = value."};
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    // std::stoi must use the whole value, so "60s" is refused; a value that is not a number or
    // overflows int throws and is caught into the same message, for example "interval = 4" gives
    // "takes a whole number from 5 to 86400."
    const auto number_of = [&](int& into, int lowest, int highest) -> std::optional<OptionsProblem> {
      try {
        std::size_t used = 0;
        const int read = std::stoi(value, &used);
        if (used == value.size() && read >= lowest && read <= highest) {
          into = read;
          return std::nullopt;
        }
      } catch (const std::exception&) {
      }
      return OptionsProblem{where + name + " takes a whole number from " + std::to_string(lowest) + " to " +
                            std::to_string(highest) + "."};
    };
    const auto flag_of = [&](bool& into) -> std::optional<OptionsProblem> {
      // Only lowercase true or false, exactly, is taken.
      if (value != "true" && value != "false") return OptionsProblem{where + name + " takes true or false."};
      into = value == "true";
      return std::nullopt;
    };
    // A file named relative to the configuration file lies beside it, as
    // where systemd hands the unit its credentials.
    const auto file_of = [&](std::string& into) {
      // With the file at /etc/nimbrel/agent.conf, "pass" becomes /etc/nimbrel/pass; absolute and
      // empty values stay as given, as does every value when the path has no slash.
      // state-directory is never resolved this way.
      const auto slash = path.rfind('/');
      into = value.empty() || value.front() == '/' || slash == std::string::npos ? value
                                                                                 : path.substr(0, slash + 1) + value;
    };
    std::optional<OptionsProblem> problem;
    if (name == "broker") options.broker = value;
    else if (name == "site") options.site = value;
    else if (name == "user") options.user = value;
    else if (name == "password-file") file_of(options.password_file);
    else if (name == "cafile") file_of(options.cafile);
    else if (name == "cert") file_of(options.cert);
    else if (name == "key") file_of(options.key);
    else if (name == "state-directory") options.state_directory = value;
    else if (name == "interval") problem = number_of(options.interval_seconds, 5, 86400);
    else if (name == "keepalive") problem = number_of(options.keepalive_seconds, 5, 3600);
    else if (name == "home-assistant") problem = flag_of(options.home_assistant);
    else if (name == "insecure-plain-mqtt") problem = flag_of(options.insecure_plain_mqtt);
    else if (name == "password") problem = OptionsProblem{where + "a password is never written here: name a file "
                                                                  "that holds it with password-file."};
    else problem = OptionsProblem{where + "'" + name + "' is not a setting of nimbrel-agent."};
    if (problem) return problem;
  }
  return std::nullopt;
}

// The command line is read into given, the file into options, then the options given on the
// command line are laid over the file's, and only the merged result is checked.
std::variant<AgentOptions, ShowText, OptionsProblem> ParseAgentOptions(std::span<const std::string> arguments) {
  CLI::App tool("nimbrel-agent: searches the Nimbrel stations on this computer's segment, publishes them through an "
                "MQTT broker and carries out the requests sent there for this site.",
                "nimbrel-agent");
  // Turned off so that an argument starting with '/', such as a path, is never taken as an option.
  tool.allow_windows_style_options(false);
  tool.set_version_flag("--version", std::string("nimbrel-agent ") + NIMBREL_VERSION, "Show the version and exit");
  AgentOptions given;
  std::string config_path;
  tool.add_option("--config", config_path,
                  std::string("Read the settings from this file (default ") + default_config_path +
                      " when it exists): name = value lines, names as the options without their dashes")
      ->type_name("FILE");
  tool.add_option("--broker", given.broker, "The broker, mqtts://HOST[:PORT] (port 8883 by default)")->type_name("URL");
  tool.add_option("--site", given.site, "This site's name: 1 to 64 of A-Z, a-z, 0-9, _ and -")->type_name("NAME");
  tool.add_option("--user", given.user, "User name at the broker")->type_name("NAME");
  tool.add_option("--password-file", given.password_file, "File whose first line is the password")->type_name("FILE");
  tool.add_option("--cafile", given.cafile, "The authority that signed the broker's certificate (PEM)")
      ->type_name("FILE");
  tool.add_option("--cert", given.cert, "Client certificate (PEM)")->type_name("FILE");
  tool.add_option("--key", given.key, "Its private key (PEM)")->type_name("FILE");
  tool.add_option("--interval", given.interval_seconds, "Seconds between searches (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Range(5, 86400));
  tool.add_option("--keepalive", given.keepalive_seconds,
                  "Seconds of silence after which the broker takes this agent for gone (default 30)")
      ->type_name("SECONDS")
      ->check(CLI::Range(5, 3600));
  tool.add_flag("--home-assistant", given.home_assistant,
                "Also publish Home Assistant's MQTT discovery: each station a device with a connectivity sensor");
  tool.add_flag("--insecure-plain-mqtt", given.insecure_plain_mqtt,
                "Allow mqtt:// without TLS: the password and the requests travel unencrypted");
  tool.add_option("--state-directory", given.state_directory,
                  std::string("Where the record of requests carried out is kept (default ") +
                      default_state_directory + ")")
      ->type_name("DIR");
  // CLI11's parse of a vector takes the arguments in reverse order.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    tool.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ShowText{tool.help()};
  } catch (const CLI::CallForVersion& version) {
    return ShowText{std::string(version.what()) + "\n"};
  } catch (const CLI::Error& error) {
    return OptionsProblem{error.what()};
  }

  AgentOptions options;
  // The default file may be missing without complaint, but a file named with --config must be
  // readable.
  const std::string path = config_path.empty() ? default_config_path : config_path;
  std::ifstream file(path);
  if (file) {
    // Refused only when others may read it; group reading is allowed, and a failing stat skips the
    // check.
    struct stat about{};
    if (::stat(path.c_str(), &about) == 0 && (about.st_mode & S_IROTH))
      return OptionsProblem{path + " can be read by every user, and it may name the password's file: make it "
                                   "readable by its owner and group alone (chmod o-rwx " + path + ")."};
    std::ostringstream text;
    text << file.rdbuf();
    // A problem in the file is returned before the command line is laid over it.
    if (const auto problem = ApplyConfigText(text.str(), path, options)) return *problem;
  } else if (!config_path.empty()) {
    return OptionsProblem{"the configuration file " + config_path + " cannot be read."};
  }
  // The command line wins over the file.
  for (const auto& [option, value, from] :
       {std::tuple{"--broker", &options.broker, &given.broker}, std::tuple{"--site", &options.site, &given.site},
        std::tuple{"--user", &options.user, &given.user},
        std::tuple{"--password-file", &options.password_file, &given.password_file},
        std::tuple{"--cafile", &options.cafile, &given.cafile}, std::tuple{"--cert", &options.cert, &given.cert},
        std::tuple{"--key", &options.key, &given.key},
        std::tuple{"--state-directory", &options.state_directory, &given.state_directory}})
    if (tool.count(option) > 0) *value = *from;
  // count is used, not a comparison with the default, so an option given with its default value
  // still overrides the file.
  if (tool.count("--interval") > 0) options.interval_seconds = given.interval_seconds;
  if (tool.count("--keepalive") > 0) options.keepalive_seconds = given.keepalive_seconds;
  // The flags can only turn a setting on, so true in the file cannot be undone from the command
  // line.
  if (given.home_assistant) options.home_assistant = true;
  if (given.insecure_plain_mqtt) options.insecure_plain_mqtt = true;
  if (const auto problem = Check(options)) return *problem;
  return options;
}

}  // namespace nimbrel::agent
