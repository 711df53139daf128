// nimbrel-config's own command line: the far site to open on, with the
// broker options nimbrel takes, in nimbrel's words; Qt's own options are
// left for Qt.
#pragma once

#include <string>
#include <variant>

#include "remote/broker_options.h"

namespace nimbrel::app {

struct ConfigOptions {
  bool help = false;
  bool version = false;
  remote::BrokerOptions broker;  // empty url: this PC's segment
  // Why the settings file's broker is not used, when no broker option asked
  // for it: the window opens on this PC all the same.
  std::string unused_settings;
};

// Takes the program's options out of argv, leaving Qt's; what the settings
// file of the broker's credentials adds is filled in. Otherwise why not, in
// a sentence.
std::variant<ConfigOptions, std::string> TakeConfigOptions(int& argc, char** argv);

}  // namespace nimbrel::app
