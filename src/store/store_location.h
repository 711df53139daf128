// Where the store lives and how its file is made: one file per user, the
// user's alone. One file per platform implements it.
#pragma once

#include <filesystem>
#include <optional>

namespace nimbrel::store {

// NIMBREL_STORE when set; otherwise on Linux
// $XDG_DATA_HOME/nimbrel/stations.sqlite3 (~/.local/share when unset), on
// Windows %LOCALAPPDATA%\Nimbrel\stations.sqlite3. None when neither the
// variable nor the user's folder is known.
std::optional<std::filesystem::path> DefaultStoreFile();

// Creates the file's folder (mode 0700 on Linux) and the file (0600) when
// missing; an existing file is neither truncated nor changed. Throws
// std::system_error when either cannot be made.
void PrepareStoreFile(const std::filesystem::path& file);

}  // namespace nimbrel::store
