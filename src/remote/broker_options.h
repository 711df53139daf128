// The options that reach a far site through a broker, as nimbrel and
// nimbrel-config take them: what is wrong with them, what the user's
// settings file adds, and the connection settings they make.
#pragma once

#include <optional>
#include <string>

#include "remote/broker_connection.h"

namespace nimbrel::remote {

// A site reached through an MQTT broker, instead of this PC's own segment:
// the request goes to that site's agent. Empty url and not from_settings:
// this PC's segment.
struct BrokerOptions {
  std::string url;  // mqtts://HOST[:PORT], or mqtt:// with insecure_plain_mqtt
  std::string site;
  // The user's settings file (client_settings.h) gives the url or the site,
  // which the options left out: checked once it has filled them in.
  bool from_settings = false;
  std::string user;
  std::string password_file;  // a password is never taken from the command line itself
  // Without a password file or a stored password: ask on the terminal.
  bool ask_password = false;
  std::string cafile;
  std::string cert;
  std::string key;
  bool insecure_plain_mqtt = false;
  int expiry_seconds = 60;  // a request not taken by the agent within this is dropped by the broker
};

// What is wrong with the options, in a sentence that names them as the
// command line does; `needs_site`: they are to reach one site.
std::optional<std::string> BrokerOptionsProblem(const BrokerOptions& options, bool needs_site);

// Fills what the options leave out from the user's settings file
// (client_settings.h), when there is one; otherwise why it cannot be used.
std::optional<std::string> AddClientSettings(BrokerOptions& options);

// The connection's settings, with a client id of `client_prefix` and a
// random part. Throws RemoteError when the password file cannot be read.
BrokerSettings SettingsOf(const BrokerOptions& options, const std::string& client_prefix);
// The same with the password found already (file, credential store, asked).
BrokerSettings SettingsOf(const BrokerOptions& options, const std::string& client_prefix,
                          std::optional<std::string> password);

}  // namespace nimbrel::remote
