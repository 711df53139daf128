// The broker credentials a user keeps in a settings file of their own, so
// that commands need no options for them: "name = value" lines in
// $XDG_CONFIG_HOME/nimbrel/broker.conf (~/.config/nimbrel/broker.conf) on
// Linux, %APPDATA%\Nimbrel\broker.conf on Windows, with user,
// password-file, cafile, cert and key. A file named by a relative path lies
// beside the settings file. Options given win.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace nimbrel::remote {

struct ClientSettings {
  std::string user;
  std::string password_file;
  std::string cafile;
  std::string cert;
  std::string key;
};

// Where the file is looked for (platform/linux, platform/windows); empty
// when the variables that name the user's folder are not set.
std::string ClientSettingsPath();

// The settings, or why not (naming the file and line).
std::variant<ClientSettings, std::string> ParseClientSettings(std::string_view text, const std::string& path);

}  // namespace nimbrel::remote
