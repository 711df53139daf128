// The name a broker password is kept under (credential_store.h).
#include "remote/credential_store.h"

namespace nimbrel::remote {

std::string CredentialKey(const std::string& user, const BrokerAddress& address) {
  return (user.empty() ? std::string() : user + "@") + BrokerText(address);
}

}  // namespace nimbrel::remote
