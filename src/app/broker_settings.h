// The broker settings the window connects with: the user's settings file
// (remote/client_settings.h) and the password, from the system's credential
// store when it keeps one, else the one given in this run, which lives in
// memory only and is written nowhere.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "remote/broker_options.h"
#include "remote/client_settings.h"

namespace nimbrel::app {

struct BrokerSettingsInUse {
  remote::ClientSettings settings;  // empty when the file cannot be read
  // The password file's, the stored one, or the one given in this run; none
  // when there is none of them (asked for once, by BrokerSettingsDialog).
  std::optional<std::string> password;
  QString problem;  // why the settings file or the password file cannot be used, in a sentence
};

BrokerSettingsInUse LoadBrokerSettings();

// The broker options the settings file gives, without its site: the broker
// the window offers the sites of when none was named on the command line.
remote::BrokerOptions BrokerOptionsOf(const remote::ClientSettings& settings);

// The password to connect with these options: the password file's, the one
// given in this run, or the credential store's; none when none has one. The
// store may take a moment to answer: never asked on the GUI thread. Throws
// RemoteError when the password file cannot be read.
std::optional<std::string> PasswordFor(const remote::BrokerOptions& broker);

// The password given in this run for a credential key (remote::CredentialKey),
// kept until the program ends; none forgets it.
void KeepPasswordForThisRun(const std::string& key, std::optional<std::string> password);
std::optional<std::string> PasswordGivenThisRun(const std::string& key);

}  // namespace nimbrel::app
