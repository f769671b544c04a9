#pragma once
// The one SQLite wrapper of the program: a connection and its prepared
// statements. Every failure throws velka::Error with SQLite's message.
//
// Thread-safety: connections are opened without SQLite's per-connection
// mutex, so one connection (and its statements) is used by one thread at a
// time; it may move between threads with its task.
//
// Writers of one process take turns on an in-process lock per database
// file, held from the first write (or the start of a Transaction) until the
// connection is back in autocommit mode, and waited for without a time
// limit. SQLite's busy wait then only ever arbitrates between processes, so
// any number of concurrent writers of one process never run into "database
// is locked".
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velka::db {

// Error raised by the database layer; carries SQLite's extended result code.
class DbError : public Error {
 public:
  DbError(std::string message, int code) : Error(std::move(message)), code_(code) {}
  int code() const { return code_; }
  // The primary result code (the low byte of the extended one).
  int primary_code() const { return code_ & 0xff; }
  // SQLITE_BUSY: another connection kept the lock past the busy wait.
  bool busy() const { return primary_code() == 5; }
  // SQLITE_FULL: "database or disk is full".
  bool disk_full() const { return primary_code() == 13; }
  // SQLITE_CONSTRAINT_UNIQUE (or a primary key clash).
  bool unique_violation() const { return code_ == 2067 || code_ == 1555; }
  // The database file itself is gone or unreadable (cannot be opened, is
  // not a database, is damaged, cannot be read, is not permitted, or memory
  // ran out), as opposed to a readable database without the expected rows
  // or tables.
  bool database_unusable() const;

  // "Query returned no rows" (SQLITE_DONE): a look-up that must find a row
  // found none.
  static DbError no_rows() { return DbError("Query returned no rows", 101); }

 private:
  int code_;
};

// The storage class of a value. SQLite keeps a value of any class in any
// column, whatever the column's declared type.
enum class Kind { kInteger = 1, kReal = 2, kText = 3, kBlob = 4, kNull = 5 };

// Whether a text read must also be valid UTF-8 (text shown to a person), or
// is taken as stored.
enum class Utf8 { kAsStored, kValid };

// For a value read ahead of the row it is reported with: throws the column
// reader's error (see Statement::read_int) for a value of kind `found` in
// the column at `index` named `name`, unless it is `want` or NULL.
void check_optional_kind(Kind found, Kind want, int index, std::string_view name);

class Connection;

namespace detail {
struct ConnectionState;
}

// A row limit as SQL's LIMIT takes it: the unsigned counts of the command
// line beyond the signed 64-bit range are as good as no limit.
inline std::int64_t sql_limit(std::size_t limit) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(limit > kMax ? kMax : limit);
}

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Positional binding; indexes start at 1 (?1, ?2, ...).
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<std::int64_t>& value);

  // Binds every argument in order to ?1, ?2, ...
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once. True when a row is available, false when done.
  bool step();
  // Steps until done (for statements that return no rows, or whose rows are ignored).
  void run();
  // Resets the statement so it can run again; bindings are cleared.
  void reset();

  // The number of parameters (?1, ?2 ...) of the statement.
  int parameter_count() const;

  // ---- The checked column reader --------------------------------------
  // A value must be of the kind read (NULL only for the optional forms);
  // any other throws DbError "invalid column type Real at index: 2, name:
  // vt_score" (index and name of the statement's column) instead of
  // converting it silently. With Utf8::kValid, text that is not valid
  // UTF-8 throws "invalid UTF-8 text at index: 1, name: title".
  std::int64_t read_int(int col) const;
  std::optional<std::int64_t> read_optional_int(int col) const;
  std::string read_text(int col, Utf8 utf8 = Utf8::kAsStored) const;
  std::optional<std::string> read_optional_text(int col, Utf8 utf8 = Utf8::kAsStored) const;
  // The same as read_text, without a copy: valid until the next step.
  std::string_view read_text_view(int col, Utf8 utf8 = Utf8::kAsStored) const;

  // ---- Unchecked reads, converting as SQLite does ----------------------
  int column_count() const;
  std::string_view column_name(int col) const;
  Kind kind(int col) const;
  bool is_null(int col) const;
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  // Text of the column ("" for NULL). The view is valid until the next step.
  std::string_view column_view(int col) const;
  std::string column_text(int col) const { return std::string(column_view(col)); }
  std::optional<std::string> column_optional_text(int col) const;
  // The bytes of a text or blob value as stored ("" for other kinds, which
  // are not converted). Valid until the next step.
  std::string_view column_bytes(int col) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<detail::ConnectionState> state)
      : db_(db), stmt_(stmt), state_(std::move(state)) {}
  [[noreturn]] void fail() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Shared, so that a statement may outlive its connection object.
  std::shared_ptr<detail::ConnectionState> state_;
};

class Connection {
 public:
  // Opens read-write, creating the file when missing, URI file names
  // allowed, no per-connection mutex; extended result codes on and a 5000 ms
  // busy wait (retried every fraction of a millisecond). Only a regular
  // file is opened (nor is a journal or log that is not one), so a FIFO or
  // device at the path fails at once instead of blocking. The log is
  // written a commit at a time (its frames gathered in one buffer per
  // connection), each commit whole on file before others can see it.
  // Failure: "<sqlite message>: <path>".
  static Connection open(const std::string& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements one by one, ignoring any rows; stops at the
  // first failing statement (earlier ones keep their effect).
  void execute_batch(std::string_view sql);
  // The same for a batch whose every statement may run again without harm
  // (CREATE ... IF NOT EXISTS, INSERT OR IGNORE of fixed rows, pragmas),
  // such as the schema that programs starting together on a new file all
  // run: a statement that meets another connection's change of the schema,
  // or a lock that SQLite gives no busy wait for (the switch of the journal
  // mode), is run again until the busy wait of 5000 ms from its first try
  // is spent.
  void execute_idempotent_batch(std::string_view sql);
  // Prepares the first statement of `sql`.
  Statement prepare(std::string_view sql);
  // The statement of `sql` prepared once on this connection and kept for
  // reuse, reset and without bindings. Reset it after use (its rows are
  // gone then). Valid as long as the connection.
  Statement& cached(std::string_view sql);
  // Prepare, bind the arguments and run to completion; returns changes().
  template <class... Args>
  std::int64_t execute(std::string_view sql, const Args&... args) {
    Statement st = prepare(sql);
    st.bind_all(args...);
    st.run();
    return changes();
  }

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;

 private:
  friend class Transaction;
  Connection(sqlite3* db, std::shared_ptr<detail::ConnectionState> state);
  // Runs the first statement of [p, end); returns where the rest starts.
  const char* run_first(const char* p, const char* end);
  void close() noexcept;
  sqlite3* db_ = nullptr;
  std::shared_ptr<detail::ConnectionState> state_;
};

// A transaction: BEGIN on construction, ROLLBACK in the destructor unless
// commit() succeeded. Deferred by default. The process's write turn for
// the database is taken before BEGIN, so the transaction's reads and writes
// see no other writer of this process in between. An immediate one takes the write
// lock at the start (waiting the busy timeout for it): a transaction that
// reads before it writes needs that, since in WAL mode a deferred one whose
// snapshot another connection has overtaken fails at its first write at
// once, without waiting.
class Transaction {
 public:
  enum class Mode { kDeferred, kImmediate };
  explicit Transaction(Connection& conn, Mode mode = Mode::kDeferred);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

}  // namespace velka::db
