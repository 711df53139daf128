// The agent's SQLite record of requests taken (request_ledger.h).
#include "agent/request_ledger.h"

#include <sqlite3.h>

#include <ctime>
#include <stdexcept>

namespace nimbrel::agent {

namespace {

// Records older than this are dropped: no broker keeps a request so long.
constexpr int kept_days = 7;

// Owns one prepared statement for the scope it lives in, so it is finalized on every way out of
// Take or Finish, throws included. Copies are deleted so that it is finalized only once.
struct Statement {
  Statement(sqlite3* database, const char* text) { sqlite3_prepare_v2(database, text, -1, &handle, nullptr); }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* handle = nullptr;
};

}  // namespace

RequestLedger::RequestLedger(const std::string& path) : path_(path) {
  // CREATE makes the file when it is absent. FULLMUTEX puts the connection in SQLite's serialized
  // mode, so its calls may come from more than one thread.
  if (sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open may still hand back a connection, which carries the message and must be
    // closed. A null one means SQLite could not allocate it.
    const std::string why = database_ ? sqlite3_errmsg(database_) : "out of memory";
    sqlite3_close(database_);
    database_ = nullptr;
    throw std::runtime_error("the record of requests " + path + " cannot be opened: " + why + ".");
  }
  // A lock held by another connection is waited on for up to 2000 ms before a statement fails as
  // busy.
  sqlite3_busy_timeout(database_, 2000);
  Execute("PRAGMA journal_mode=WAL");
  // FULL syncs each commit to disk, so an id recorded by Take stays recorded across a crash or
  // power loss.
  Execute("PRAGMA synchronous=FULL");
  Execute("CREATE TABLE IF NOT EXISTS requests (id TEXT PRIMARY KEY, taken INTEGER NOT NULL, answer TEXT)");
  // Pruned once per opening. With the time at 1,000,000 the cut is 1,000,000 - 604,800 = 395,200,
  // and rows taken before that second go.
  const std::string prune =
      "DELETE FROM requests WHERE taken < " + std::to_string(std::time(nullptr) - kept_days * 86400);
  Execute(prune.c_str());
}

RequestLedger::~RequestLedger() { sqlite3_close(database_); }

void RequestLedger::Execute(const char* statement) {
  char* error = nullptr;
  if (sqlite3_exec(database_, statement, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("the record of requests " + path_ + " cannot be written: " + why + ".");
  }
}

// INSERT OR IGNORE leaves an existing row as it was. One change means the id was new, and nullopt
// tells the caller to carry the request out. No change means it was taken before, so its stored
// answer is read back; that answer stays NULL until Finish.
std::optional<RequestLedger::Earlier> RequestLedger::Take(const std::string& id) {
  Statement insert(database_, "INSERT OR IGNORE INTO requests (id, taken) VALUES (?1, ?2)");
  sqlite3_bind_text(insert.handle, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert.handle, 2, static_cast<sqlite3_int64>(std::time(nullptr)));
  if (sqlite3_step(insert.handle) != SQLITE_DONE)
    throw std::runtime_error("the record of requests " + path_ + " cannot be written: " + sqlite3_errmsg(database_) +
                             ".");
  if (sqlite3_changes(database_) == 1) return std::nullopt;
  Statement select(database_, "SELECT answer FROM requests WHERE id = ?1");
  sqlite3_bind_text(select.handle, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  Earlier earlier;
  if (sqlite3_step(select.handle) == SQLITE_ROW && sqlite3_column_type(select.handle, 0) != SQLITE_NULL)
    earlier.answer = reinterpret_cast<const char*>(sqlite3_column_text(select.handle, 0));
  return earlier;
}

// Changes only a row that Take made; for an id never taken it updates nothing and raises no error.
void RequestLedger::Finish(const std::string& id, const std::string& answer) {
  Statement update(database_, "UPDATE requests SET answer = ?2 WHERE id = ?1");
  sqlite3_bind_text(update.handle, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(update.handle, 2, answer.data(), static_cast<int>(answer.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(update.handle) != SQLITE_DONE)
    throw std::runtime_error("the record of requests " + path_ + " cannot be written: " + sqlite3_errmsg(database_) +
                             ".");
}

}  // namespace nimbrel::agent
