// The broker settings a user keeps in a settings file of their own, so that
// commands and the window need no options for them: "name = value" lines in
// $XDG_CONFIG_HOME/nimbrel/broker.conf (~/.config/nimbrel/broker.conf) on
// Linux, %APPDATA%\Nimbrel\broker.conf on Windows, with broker, site, user,
// password-file, cafile, cert and key. A file named by a relative path lies
// beside the settings file. Options given win. A password itself is never
// written here: it lives in the system's credential store
// (credential_store.h), in a file of the user's (password-file), or only in
// memory for one run.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace nimbrel::remote {

struct ClientSettings {
  std::string broker{};  // mqtts://HOST[:PORT]
  std::string site{};    // the site last reached
  std::string user{};
  std::string password_file{};
  std::string cafile{};
  std::string cert{};
  std::string key{};

  friend bool operator==(const ClientSettings&, const ClientSettings&) = default;
};

// Where the file is looked for (platform/linux, platform/windows); empty
// when the variables that name the user's folder are not set.
std::string ClientSettingsPath();

// The settings, or why not (naming the file and line).
std::variant<ClientSettings, std::string> ParseClientSettings(std::string_view text, const std::string& path);

// The settings as the file holds them, with a comment line at the top; the
// empty ones are left out. Why not, when a value cannot be written (a line
// break in it).
std::variant<std::string, std::string> FormatClientSettings(const ClientSettings& settings);

// The settings file read: its settings, none when there is no file, or why
// it cannot be used (naming the file).
std::variant<ClientSettings, std::string> ReadClientSettings(const std::string& path);

// Writes the settings in place of the file at `path`, creating its folder:
// a new file beside it, flushed to the disk, then renamed over it, so that
// a failure leaves the old one whole. Only the user may read it (mode 0600
// on Linux). Empty when saved, otherwise why not.
std::string SaveClientSettings(const ClientSettings& settings, const std::string& path);

}  // namespace nimbrel::remote
