// The broker password in the Windows Credential Manager, as a generic
// credential named "Nimbrel broker user@host:port" kept for this user on
// this PC (credential_store.h). The password is kept as its UTF-8 bytes.
#include "remote/credential_store.h"

#include <windows.h>
#include <wincred.h>

#include "remote/platform/windows/system_error_text.h"

namespace nimbrel::remote {

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::wstring Target(const std::string& key) { return L"Nimbrel broker " + Wide(key); }

std::string Why(const char* what, DWORD error) {
  return std::string(what) + " (" + SystemErrorText(error) + ").";
}

}  // namespace

std::string CredentialStoreUnavailable() { return {}; }

CredentialResult StorePassword(const std::string& key, const std::string& password) {
  std::wstring target = Target(key);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.CredentialBlobSize = static_cast<DWORD>(password.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  std::wstring user = Wide(key.substr(0, key.rfind('@') == std::string::npos ? 0 : key.rfind('@')));
  if (!user.empty()) credential.UserName = user.data();
  if (!::CredWriteW(&credential, 0))
    return {false, Why("The Credential Manager did not keep the password", ::GetLastError())};
  return {true, {}};
}

// The Credential Manager is open while the user is logged on: nothing to unlock.
StoredPassword LoadPassword(const std::string& key, Unlock) {
  PCREDENTIALW found = nullptr;
  if (!::CredReadW(Target(key).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return {};
    return {std::nullopt, Why("The Credential Manager did not give the password", error)};
  }
  StoredPassword stored{std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize),
                        {}};
  ::CredFree(found);
  return stored;
}

CredentialResult ForgetPassword(const std::string& key) {
  if (!::CredDeleteW(Target(key).c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND)
    return {false, Why("The Credential Manager did not forget the password", ::GetLastError())};
  return {true, {}};
}

}  // namespace nimbrel::remote
