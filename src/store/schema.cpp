#include "store/schema.h"

#include <sqlite3.h>

#include <string>

#include "store/store.h"

namespace nimbrel::store {

namespace {

// The tables as this version writes them. A MAC is kept as the integer of
// its six bytes, an address as that of its four; announced settings as 20
// bytes: identifier, address, mask, gateway, DNS.
constexpr const char* current_schema = R"sql(
CREATE TABLE stations(
  mac INTEGER PRIMARY KEY,
  first_seen INTEGER,
  last_seen INTEGER,
  announced BLOB,
  ip INTEGER,
  adapter TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',
  missed INTEGER NOT NULL DEFAULT 0,
  gone_since INTEGER,
  note TEXT NOT NULL DEFAULT '');
CREATE INDEX stations_by_ip ON stations(ip);
CREATE TABLE events(
  sequence INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  mac INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  before BLOB,
  after BLOB,
  other INTEGER,
  here INTEGER NOT NULL DEFAULT 0);
CREATE INDEX events_by_mac ON events(mac);
CREATE TABLE addresses(ip INTEGER PRIMARY KEY, mac INTEGER NOT NULL);
CREATE TABLE counts(searches INTEGER NOT NULL);
INSERT INTO counts VALUES(0);
)sql";

// Migrations[n] brings version n + 1 to version n + 2.
constexpr const char* migrations[] = {
    // 2: a note beside the label.
    "ALTER TABLE stations ADD COLUMN note TEXT NOT NULL DEFAULT '';",
};
static_assert(std::size(migrations) == store_schema_version - 1);

}  // namespace

SchemaState PrepareSchema(Connection& connection) {
  const auto read_state = [&]() -> std::optional<SchemaState> {
    // One statement, so one snapshot: read apart, another process could
    // commit a new file's tables between the reads, and ours would look
    // like another program's.
    Statement state(connection.Handle(),
                    "SELECT a.application_id, v.user_version, (SELECT count(*) FROM sqlite_schema) "
                    "FROM pragma_application_id() a, pragma_user_version() v");
    if (!state.Step()) throw SqliteFailure(SQLITE_CORRUPT, "the file's header cannot be read");
    const std::int64_t application = state.Integer(0);
    const std::int64_t version = state.Integer(1);
    const std::int64_t tables = state.Integer(2);
    state.Reset();
    if (application == 0 && version == 0 && tables == 0) return std::nullopt;  // empty: ours to fill
    if (application != store_application_id) return SchemaState::foreign;
    if (version > store_schema_version) return SchemaState::newer;
    if (version == store_schema_version) return SchemaState::ready;
    return std::nullopt;
  };
  // Read without a lock first, so that a file that is not ours is never
  // written, not even to take a lock.
  if (const auto state = read_state()) return *state;

  Transaction transaction(connection);
  if (const auto state = read_state()) return *state;  // another process prepared it meanwhile
  const std::int64_t version = connection.IntegerOf("PRAGMA user_version");
  if (version == 0) {
    connection.Execute(current_schema);
    connection.Execute("PRAGMA application_id = " + std::to_string(store_application_id));
  } else {
    for (std::int64_t from = version; from < store_schema_version; ++from)
      connection.Execute(migrations[from - 1]);
  }
  connection.Execute("PRAGMA user_version = " + std::to_string(store_schema_version));
  transaction.Commit();
  return SchemaState::ready;
}

}  // namespace nimbrel::store
