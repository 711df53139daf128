// The options that reach a far site (broker_options.h).
#include "remote/broker_options.h"

#include <utility>
#include <variant>

#include "remote/client_settings.h"
#include "remote/site_client.h"
#include "remote/topics.h"

namespace nimbrel::remote {

std::optional<std::string> BrokerOptionsProblem(const BrokerOptions& options, bool needs_site) {
  if (options.url.empty()) {
    if (!options.site.empty() || !options.user.empty() || !options.password_file.empty() || !options.cafile.empty() ||
        !options.cert.empty() || !options.key.empty())
      return std::string("--site, --user, --password-file, --cafile, --cert and --key need --broker.");
    return std::nullopt;
  }
  const auto address = ParseBrokerUrl(options.url);
  if (const auto* why = std::get_if<std::string>(&address)) return *why;
  if (!std::get<BrokerAddress>(address).tls && !options.insecure_plain_mqtt)
    return std::string(
        "plain mqtt:// sends the password and the requests unencrypted: use mqtts://, or give "
        "--insecure-plain-mqtt to accept that.");
  if (needs_site && options.site.empty()) return std::string("--broker needs --site NAME: the site to reach.");
  if (!options.site.empty()) {
    const std::string why = SiteNameProblem(options.site);
    if (!why.empty()) return why;
  }
  if (!options.key.empty() && options.cert.empty()) return std::string("--key needs --cert.");
  return std::nullopt;
}

// Fills only empty options, so the command line wins over the file: with --site given and the
// broker only in the file, the result uses the file's broker and the given site. A read failure's
// sentence is returned unchanged.
std::optional<std::string> AddClientSettings(BrokerOptions& options) {
  const auto read = ReadClientSettings(ClientSettingsPath());
  if (const auto* why = std::get_if<std::string>(&read)) return *why;
  const auto& kept = std::get<ClientSettings>(read);
  for (const auto& [given, from] :
       {std::pair{&options.url, &kept.broker}, std::pair{&options.site, &kept.site},
        std::pair{&options.user, &kept.user}, std::pair{&options.password_file, &kept.password_file},
        std::pair{&options.cafile, &kept.cafile}, std::pair{&options.cert, &kept.cert},
        std::pair{&options.key, &kept.key}})
    if (given->empty()) *given = *from;
  return std::nullopt;
}

// The password file is read while the arguments are built, before the url is parsed, so an
// unreadable file throws RemoteError first.
BrokerSettings SettingsOf(const BrokerOptions& options, const std::string& client_prefix) {
  return SettingsOf(options, client_prefix,
                    options.password_file.empty() ? std::nullopt
                                                  : std::optional(ReadPasswordFile(options.password_file)));
}

// Expects options that passed BrokerOptionsProblem, since std::get throws on a url that does not
// parse. Keepalive is fixed at 30 s, and each call gives the client id a new random part.
BrokerSettings SettingsOf(const BrokerOptions& options, const std::string& client_prefix,
                          std::optional<std::string> password) {
  BrokerSettings settings;
  settings.address = std::get<BrokerAddress>(ParseBrokerUrl(options.url));
  settings.user = options.user;
  settings.password = std::move(password);
  settings.cafile = options.cafile;
  settings.cert = options.cert;
  settings.key = options.key;
  settings.client_id = client_prefix + "-" + NewRandomId();
  settings.keepalive_seconds = 30;
  return settings;
}

}  // namespace nimbrel::remote
