// Where a Linux user keeps the broker settings: $XDG_CONFIG_HOME/nimbrel,
// else ~/.config/nimbrel (client_settings.h).
#include "remote/client_settings.h"

#include <cstdlib>

namespace nimbrel::remote {

std::string ClientSettingsPath() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/nimbrel/broker.conf";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.config/nimbrel/broker.conf";
  return {};
}

}  // namespace nimbrel::remote
