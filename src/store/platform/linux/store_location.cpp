// Linux: the store under the XDG data folder, made with the user's modes.
#include "store/store_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace nimbrel::store {

namespace {

std::optional<std::filesystem::path> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

void MakeFolder(const std::filesystem::path& folder) {
  if (folder.empty() || std::filesystem::is_directory(folder)) return;
  MakeFolder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::system_error(errno, std::generic_category(), "cannot create its folder");
}

}  // namespace

std::optional<std::filesystem::path> DefaultStoreFile() {
  if (auto chosen = Variable("NIMBREL_STORE")) return chosen;
  auto data = Variable("XDG_DATA_HOME");
  if (!data || !data->is_absolute()) {
    const auto home = Variable("HOME");
    if (!home) return std::nullopt;
    data = *home / ".local" / "share";
  }
  return *data / "nimbrel" / "stations.sqlite3";
}

void PrepareStoreFile(const std::filesystem::path& file) {
  MakeFolder(file.parent_path());
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    const int error = errno;
    // A file that exists but cannot be written is still read by SQLite, and
    // told when a write fails.
    if (error == EACCES || error == EROFS)
      if (::access(file.c_str(), F_OK) == 0) return;
    throw std::system_error(error, std::generic_category(), "cannot create it");
  }
  ::close(descriptor);
}

}  // namespace nimbrel::store
