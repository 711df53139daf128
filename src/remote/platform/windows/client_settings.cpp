// Where a Windows user keeps the broker settings: the roaming application
// data folder, %APPDATA%\Nimbrel\broker.conf, where Windows programs keep a
// user's settings (client_settings.h). The path stays in the system's code
// page, as the C runtime and OpenSSL open files by it.
#include "remote/client_settings.h"

#include <cstdlib>

namespace nimbrel::remote {

std::string ClientSettingsPath() {
  if (const char* roaming = std::getenv("APPDATA"); roaming && *roaming)
    return std::string(roaming) + "\\Nimbrel\\broker.conf";
  return {};
}

}  // namespace nimbrel::remote
