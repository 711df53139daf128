// Windows: the store under the user's local application data folder.
#include "store/store_location.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace nimbrel::store {

namespace {

std::optional<std::filesystem::path> Variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

// Asks the shell for the known folder first, falling back to LOCALAPPDATA; the returned buffer is
// freed whether or not the call succeeded.
std::optional<std::filesystem::path> LocalAppData() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) found = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  if (!found) found = Variable(L"LOCALAPPDATA");
  return found;
}

}  // namespace

std::optional<std::filesystem::path> DefaultStoreFile() {
  // NIMBREL_STORE, when set and not empty, names the file outright.
  if (auto chosen = Variable(L"NIMBREL_STORE")) return chosen;
  const auto data = LocalAppData();
  if (!data) return std::nullopt;
  return *data / L"Nimbrel" / L"stations.sqlite3";
}

void PrepareStoreFile(const std::filesystem::path& file) {
  // The user's profile folder is the user's alone already.
  if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path());
  if (std::filesystem::exists(file)) return;
  // Appending never truncates, and the file is made empty when missing; an existing file has
  // already returned above untouched.
  std::ofstream created(file, std::ios::binary | std::ios::app);
  // Any failure to create is reported as permission denied, whatever its cause.
  if (!created)
    throw std::system_error(std::make_error_code(std::errc::permission_denied),
                            "cannot create it");
}

}  // namespace nimbrel::store
