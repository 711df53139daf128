// The broker password kept in the system's credential store, never in a
// file of ours: the Secret Service (a keyring such as GNOME Keyring or
// KWallet, through libsecret) on Linux, the Credential Manager on Windows
// (platform/linux, platform/windows). Where there is none, the caller asks
// for the password once a run and keeps it in memory only.
#pragma once

#include <optional>
#include <string>

#include "remote/broker_connection.h"

namespace nimbrel::remote {

// The name a password is kept under: "user@host:port" (the broker's
// address without the user when there is none).
std::string CredentialKey(const std::string& user, const BrokerAddress& address);

// Empty when the system has a credential store to use; otherwise why not,
// in a sentence. Quick also when there is none: it never waits more than a
// few seconds for a store that does not answer.
std::string CredentialStoreUnavailable();

struct CredentialResult {
  bool ok = false;
  std::string why;  // when not ok
};

struct StoredPassword {
  std::optional<std::string> password;  // none: nothing kept under the key, or `why`
  std::string why;                      // the store failed or there is none
};

// Whether reading may ask the user to unlock a locked keyring (a desktop's
// own prompt), as a window may; a command never does.
enum class Unlock { may_ask, never };

CredentialResult StorePassword(const std::string& key, const std::string& password);
StoredPassword LoadPassword(const std::string& key, Unlock unlock = Unlock::may_ask);
// Also ok when nothing was kept under the key.
CredentialResult ForgetPassword(const std::string& key);

}  // namespace nimbrel::remote
