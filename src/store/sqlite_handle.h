// A thin owner of an SQLite connection and its prepared statements: each
// failure thrown as a SqliteFailure that keeps SQLite's code, so that the
// store can say in a sentence what went wrong with its file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nimbrel::store {

class SqliteFailure : public std::runtime_error {
 public:
  SqliteFailure(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  // SQLite's primary result code (SQLITE_FULL, SQLITE_CORRUPT, ...).
  int Code() const { return code_; }

 private:
  int code_;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;

  // Binds by position, from 1.
  Statement& Bind(int at, std::int64_t value);
  Statement& Bind(int at, std::string_view text);
  Statement& Bind(int at, std::span<const std::uint8_t> blob);
  Statement& BindNull(int at);

  // True while a row is there to read; resets the statement after its last row.
  bool Step();
  // Runs to the end and resets.
  void Run();
  void Reset();

  bool IsNull(int column) const;
  std::int64_t Integer(int column) const;
  std::string Text(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class Connection {
 public:
  // Opens (read and write, created when missing) the file named in UTF-8.
  explicit Connection(const std::string& file_utf8);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Execute(std::string_view sql);
  std::int64_t IntegerOf(std::string_view sql);  // the first column of the first row
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Throws SqliteFailure for a code that is neither SQLITE_OK, SQLITE_ROW nor SQLITE_DONE.
void Check(sqlite3* db, int code);

// BEGIN IMMEDIATE on construction; ROLLBACK unless Commit was called.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace nimbrel::store
