// The broker settings the window connects with: the user's settings file
// (remote/client_settings.h) and the password, from the system's credential
// store when it keeps one, else the one given in this run, which lives in
// memory only and is written nowhere.
#pragma once

#include <QString>

#include <optional>
#include <string>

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

// The password given in this run for a credential key (remote::CredentialKey),
// kept until the program ends; none forgets it.
void KeepPasswordForThisRun(const std::string& key, std::optional<std::string> password);
std::optional<std::string> PasswordGivenThisRun(const std::string& key);

}  // namespace nimbrel::app
