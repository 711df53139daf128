// The user's broker settings file (client_settings.h).
#include "remote/client_settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "remote/broker_connection.h"
#include "remote/private_file.h"
#include "remote/topics.h"

namespace nimbrel::remote {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so "  a b \r" becomes "a b" and an
// all-blank line becomes empty; getline leaves the carriage return on lines of a CRLF file.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// Stops at the first bad line and returns "PATH line N: why" instead of partial settings. N counts
// every line from 1, blank and comment lines included, so it matches an editor's numbering. A name
// given twice keeps its last value, and a '#' counts only as the first non-blank character.
std::variant<ClientSettings, std::string> ParseClientSettings(std::string_view text, const std::string& path) {
  ClientSettings settings;
  std::istringstream lines{std::string(text)};
  int number = 0;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (std::string line; std::getline(lines, line);) {
    ++number;
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = path + " line " + std::to_string(number) + ": ";
    // Splits at the first '=', so "key = a=b" gives the name "key" and the value "a=b".
    const auto equals = line.find('=');
    if (equals == std::string::npos) return where + "write name = value.";
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    // A relative file name is joined to the settings file's folder. With path
    // "/home/u/.config/nimbrel/broker.conf" and value "ca.pem" the setting becomes
    // "/home/u/.config/nimbrel/ca.pem". Empty, absolute and rooted names are kept as written, and
    // so is any name when the path has no folder.
    const auto file = [&](std::string& into) {
      const std::filesystem::path named(value);
      into = value.empty() || named.is_absolute() || named.has_root_directory() || folder.empty()
                 ? value
                 : (folder / named).string();
    };
    if (name == "broker") {
      if (const auto address = ParseBrokerUrl(value); const auto* why = std::get_if<std::string>(&address))
        return where + *why;
      settings.broker = value;
    } else if (name == "site") {
      if (const std::string why = SiteNameProblem(value); !why.empty()) return where + why;
      settings.site = value;
    } else if (name == "user")
      settings.user = value;
    else if (name == "password-file")
      file(settings.password_file);
    else if (name == "cafile")
      file(settings.cafile);
    else if (name == "cert")
      file(settings.cert);
    else if (name == "key")
      file(settings.key);
    else if (name == "password")
      return where + "a password is never written here: name a file that holds it with password-file.";
    else
      return where + "'" + name + "' is not a broker setting (broker, site, user, password-file, cafile, cert, key).";
  }
  return settings;
}

// Writes the fields in a fixed order, one "name = value" line each. It refuses a value that would
// not read back the same: a line break would split it, and the parser would trim away blanks at
// either end.
std::variant<std::string, std::string> FormatClientSettings(const ClientSettings& settings) {
  std::string text = "# Nimbrel's broker settings. The password is never kept here.\n";
  for (const auto& [name, value] :
       {std::pair{"broker", &settings.broker}, std::pair{"site", &settings.site}, std::pair{"user", &settings.user},
        std::pair{"password-file", &settings.password_file}, std::pair{"cafile", &settings.cafile},
        std::pair{"cert", &settings.cert}, std::pair{"key", &settings.key}}) {
    if (value->empty()) continue;
    if (value->find_first_of("\r\n") != std::string::npos)
      return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                    std::string("the ") + name + " cannot hold a line break.");
    if (Trim(*value) != *value)
      return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                    std::string("the ") + name + " cannot begin or end with a space.");
    text += std::string(name) + " = " + *value + "\n";
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, text);
}

std::variant<ClientSettings, std::string> ReadClientSettings(const std::string& path) {
  if (path.empty()) return ClientSettings{};
  // Opened by the name as it is, as the system's own calls take it; no file
  // at all means nothing is kept.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // Only a missing file counts as no settings. Any other failure to open is reported with the
    // system's message for errno.
    if (errno == ENOENT) return ClientSettings{};
    return "cannot read " + path + ": " + std::strerror(errno) + ".";
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return "cannot read " + path + ".";
  return ParseClientSettings(text, path);
}

std::string SaveClientSettings(const ClientSettings& settings, const std::string& path) {
  if (path.empty()) return "there is no folder for the settings: set XDG_CONFIG_HOME or HOME (APPDATA on Windows).";
  // Formatting comes first, so a value that cannot be written means nothing is written at all.
  const auto text = FormatClientSettings(settings);
  if (text.index() == 1) return std::get<1>(text);
  return WritePrivateFile(path, std::get<0>(text));
}

}  // namespace nimbrel::remote
