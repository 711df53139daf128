// The broker settings the window connects with (broker_settings.h).
#include "broker_settings.h"

#include <map>
#include <mutex>
#include <variant>

#include "remote/broker_connection.h"
#include "remote/credential_store.h"

namespace nimbrel::app {

namespace {

// Passwords given in this run, by credential key; the mutex guards the map, which PasswordFor may
// read off the GUI thread while the dialog writes it.
struct GivenPasswords {
  std::mutex mutex;
  std::map<std::string, std::string> by_key;
};

GivenPasswords& Given() {
  // A function-local static, built on first use; C++ makes that first construction thread-safe.
  static GivenPasswords given;
  return given;
}

}  // namespace

void KeepPasswordForThisRun(const std::string& key, std::optional<std::string> password) {
  GivenPasswords& given = Given();
  const std::lock_guard lock(given.mutex);
  // A password replaces any earlier one for the key; none erases it.
  if (password)
    given.by_key[key] = std::move(*password);
  else
    given.by_key.erase(key);
}

std::optional<std::string> PasswordGivenThisRun(const std::string& key) {
  GivenPasswords& given = Given();
  const std::lock_guard lock(given.mutex);
  const auto found = given.by_key.find(key);
  if (found == given.by_key.end()) return std::nullopt;
  // A copy is returned, so the caller still holds it after the lock is released.
  return found->second;
}

BrokerSettingsInUse LoadBrokerSettings() {
  BrokerSettingsInUse in_use;
  const auto read = remote::ReadClientSettings(remote::ClientSettingsPath());
  if (const auto* why = std::get_if<std::string>(&read)) {
    in_use.problem = QString::fromStdString(*why);
    return in_use;
  }
  in_use.settings = std::get<remote::ClientSettings>(read);
  // A password file takes precedence: the store and this run's passwords are not consulted, and a
  // file that cannot be read leaves no password and sets the problem.
  if (!in_use.settings.password_file.empty()) {
    try {
      in_use.password = remote::ReadPasswordFile(in_use.settings.password_file);
    } catch (const remote::RemoteError& failure) {
      in_use.problem = QString::fromStdString(failure.what());
    }
    return in_use;
  }
  const auto address = remote::ParseBrokerUrl(in_use.settings.broker);
  // A broker address that does not parse leaves no password and no problem.
  if (!std::holds_alternative<remote::BrokerAddress>(address)) return in_use;
  const std::string key = remote::CredentialKey(in_use.settings.user, std::get<remote::BrokerAddress>(address));
  in_use.password = remote::LoadPassword(key).password;
  // The store is asked first, then this run's password.
  if (!in_use.password) in_use.password = PasswordGivenThisRun(key);
  return in_use;
}

remote::BrokerOptions BrokerOptionsOf(const remote::ClientSettings& settings) {
  remote::BrokerOptions broker;
  broker.url = settings.broker;
  broker.user = settings.user;
  broker.password_file = settings.password_file;
  broker.cafile = settings.cafile;
  broker.cert = settings.cert;
  broker.key = settings.key;
  return broker;
}

std::optional<std::string> PasswordFor(const remote::BrokerOptions& broker) {
  // Here the order is the password file, then this run's password, then the store, unlike
  // LoadBrokerSettings.
  if (!broker.password_file.empty()) return remote::ReadPasswordFile(broker.password_file);
  const auto address = remote::ParseBrokerUrl(broker.url);
  if (!std::holds_alternative<remote::BrokerAddress>(address)) return std::nullopt;
  const std::string key = remote::CredentialKey(broker.user, std::get<remote::BrokerAddress>(address));
  if (auto given = PasswordGivenThisRun(key)) return given;
  return remote::LoadPassword(key).password;
}

}  // namespace nimbrel::app
