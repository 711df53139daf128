// The store's tables and how a file of each earlier version is brought up to
// this one. The version is the file's user_version; the application_id marks
// the file as ours.
#pragma once

#include <cstdint>

#include "store/sqlite_handle.h"

namespace nimbrel::store {

// "NmbS": a file whose application_id is another is not ours.
inline constexpr std::int64_t store_application_id = 0x4E6D6253;

enum class SchemaState { ready, foreign, newer };

// Creates the tables in an empty file, or migrates an older one, inside one
// transaction. A file of another application or of a newer version is left
// untouched and said so.
SchemaState PrepareSchema(Connection& connection);

}  // namespace nimbrel::store
