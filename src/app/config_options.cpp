// nimbrel-config's command line (config_options.h).
#include "config_options.h"

#include <array>
#include <string_view>
#include <utility>

namespace nimbrel::app {

// Each option this program knows is removed from argv, and the other words move to the front in
// their order, so Qt sees only its own. A valued option takes the next word or the text after "=":
// "--site=north" and "--site north" both set the site to "north", while a bare "--site" as the
// last word returns "--site needs a value."
std::variant<ConfigOptions, std::string> TakeConfigOptions(int& argc, char** argv) {
  ConfigOptions options;
  remote::BrokerOptions& broker = options.broker;
  const std::array<std::pair<std::string_view, std::string*>, 7> valued{{{"--broker", &broker.url},
                                                                         {"--site", &broker.site},
                                                                         {"--user", &broker.user},
                                                                         {"--password-file", &broker.password_file},
                                                                         {"--cafile", &broker.cafile},
                                                                         {"--cert", &broker.cert},
                                                                         {"--key", &broker.key}}};
  // argv[0] is never examined or moved; kept counts the words left, so it starts past the program
  // name.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help") {
      options.help = true;
      continue;
    }
    if (word == "--version") {
      options.version = true;
      continue;
    }
    if (word == "--insecure-plain-mqtt") {
      broker.insecure_plain_mqtt = true;
      continue;
    }
    bool taken = false;
    for (const auto& [name, value] : valued) {
      if (word == name) {
        if (i + 1 >= argc) return std::string(name) + " needs a value.";
        *value = argv[++i];
        taken = true;
      } else if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
        *value = std::string(word.substr(name.size() + 1));
        taken = true;
      }
      // Stop at the first match so that the next option's check does not run.
      if (taken) break;
    }
    if (!taken) argv[kept++] = argv[i];
  }
  // Keeps argv ending in a null after argc words, as it did on entry.
  argv[kept] = nullptr;
  argc = kept;
  // Help and version return before the settings file is read, so a broken file cannot keep them
  // from working.
  if (options.help || options.version) return options;
  const bool site_given = !broker.site.empty();
  // Only a valued broker option counts as asking for a broker; --insecure-plain-mqtt alone does
  // not.
  const bool asked = !broker.url.empty() || site_given || !broker.user.empty() || !broker.password_file.empty() ||
                     !broker.cafile.empty() || !broker.cert.empty() || !broker.key.empty();
  // What the options leave out, the settings file gives; its site (the one
  // last reached) only where the window is to open on a site.
  if (auto why = remote::AddClientSettings(broker)) {
    // A settings file that fails is an error only when the command line asked for a broker;
    // otherwise its reason is kept and every broker field is cleared.
    if (asked) return std::move(*why);
    options.unused_settings = std::move(*why);
    broker = {};
    return options;
  }
  if (!site_given) broker.site.clear();
  // Nothing asked and no broker in the settings: the window opens on this PC without a check.
  if (!asked && broker.url.empty()) return options;
  if (auto problem = remote::BrokerOptionsProblem(broker, false)) {
    if (asked) return std::move(*problem);
    // Not asked for on the command line: the window opens on this PC.
    options.unused_settings = std::move(*problem);
    broker = {};
  }
  return options;
}

}  // namespace nimbrel::app
