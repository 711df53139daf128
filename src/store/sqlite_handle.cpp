/*
 * Wraps SQLite's C interface in owning classes that turn error codes into SqliteFailure exceptions
 * through Check. A Statement is prepared against a Connection's raw handle and finalized when
 * destroyed; Step resets it once the rows run out or an error occurs, so it can be stepped again.
 * Connection opens the file and owns the handle, and Transaction brackets work on a Connection
 * with BEGIN IMMEDIATE and COMMIT, rolling back when destroyed uncommitted.
 */
#include "store/sqlite_handle.h"

#include <sqlite3.h>

namespace nimbrel::store {

void Check(sqlite3* db, int code) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // The mask keeps the primary code, so an extended code such as SQLITE_IOERR_READ is thrown as
  // SQLITE_IOERR.
  throw SqliteFailure(code & 0xFF, text ? text : "unknown SQLite error");
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  Check(db_, sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
  other.statement_ = nullptr;
}

Statement& Statement::Bind(int at, std::int64_t value) {
  Check(db_, sqlite3_bind_int64(statement_, at, value));
  return *this;
}

Statement& Statement::Bind(int at, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the text may end before the statement runs.
  Check(db_, sqlite3_bind_text64(statement_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::Bind(int at, std::span<const std::uint8_t> blob) {
  Check(db_, sqlite3_bind_blob64(statement_, at, blob.data(), blob.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::BindNull(int at) {
  Check(db_, sqlite3_bind_null(statement_, at));
  return *this;
}

bool Statement::Step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  // Reset comes before Check, so the statement can be used again even after a thrown error.
  sqlite3_reset(statement_);
  Check(db_, code);
  return false;
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  // Taking the length from sqlite3_column_bytes keeps bytes after an embedded NUL; a NULL column
  // gives an empty string.
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
              : std::string();
}

std::vector<std::uint8_t> Statement::Blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  return bytes ? std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(statement_, column))
               : std::vector<std::uint8_t>();
}

Connection::Connection(const std::string& file_utf8) {
  const int code = sqlite3_open_v2(file_utf8.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code != SQLITE_OK) {
    // The handle may exist even when opening fails, so it is closed before throwing.
    const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteFailure(code & 0xFF, text);
  }
  sqlite3_extended_result_codes(db_, 0);
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::Execute(std::string_view sql) {
  const std::string text(sql);
  Check(db_, sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

std::int64_t Connection::IntegerOf(std::string_view sql) {
  Statement statement(db_, sql);
  std::int64_t value = 0;
  if (statement.Step()) {
    value = statement.Integer(0);
    // Reset is needed because the statement was not stepped to its end.
    statement.Reset();
  }
  return value;
}

// IMMEDIATE takes the write lock at once rather than at the first write.
Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(connection_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  connection_.Execute("COMMIT");
  // Cleared only after COMMIT succeeds, so a failed commit is still rolled back by the destructor.
  open_ = false;
}

}  // namespace nimbrel::store
