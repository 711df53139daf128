// The user's broker settings file (client_settings.h).
#include "remote/client_settings.h"

#include <filesystem>
#include <sstream>

namespace nimbrel::remote {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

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
    const auto equals = line.find('=');
    if (equals == std::string::npos) return where + "write name = value.";
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    const auto file = [&](std::string& into) {
      const std::filesystem::path named(value);
      into = value.empty() || named.is_absolute() || named.has_root_directory() || folder.empty()
                 ? value
                 : (folder / named).string();
    };
    if (name == "user") settings.user = value;
    else if (name == "password-file") file(settings.password_file);
    else if (name == "cafile") file(settings.cafile);
    else if (name == "cert") file(settings.cert);
    else if (name == "key") file(settings.key);
    else if (name == "password") return where + "a password is never written here: name a file that holds it with password-file.";
    else return where + "'" + name + "' is not a broker setting (user, password-file, cafile, cert, key).";
  }
  return settings;
}

}  // namespace nimbrel::remote
