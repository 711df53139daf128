// A build with no credential store (the arm64 programs, cross-built without
// libsecret): every password comes from a password file or is asked for.
#include "remote/credential_store.h"

namespace nimbrel::remote {

namespace {

constexpr const char* no_store =
    "There is no Secret Service in this build of the program: name a password file, or type the password each run.";

}  // namespace

std::string CredentialStoreUnavailable() { return no_store; }

CredentialResult StorePassword(const std::string&, const std::string&) { return {false, no_store}; }

StoredPassword LoadPassword(const std::string&, Unlock) { return {std::nullopt, no_store}; }

CredentialResult ForgetPassword(const std::string&) { return {false, no_store}; }

}  // namespace nimbrel::remote
