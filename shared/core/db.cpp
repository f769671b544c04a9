#include "shared/core/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shared/core/text.h"

namespace velka::db {

namespace {

// The write turn of one database file among the connections of this
// process. A thread that already holds it (through another connection)
// does not wait for itself; its second connection falls back on SQLite's
// busy wait as before.
struct WriteGate {
  std::mutex mutex;
  std::atomic<std::thread::id> owner{};

  bool take() {
    if (owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
    mutex.lock();
    owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void give_back() {
    owner.store(std::thread::id{}, std::memory_order_relaxed);
    mutex.unlock();
  }
};

// One gate per database file (by SQLite's full path); never removed, as
// file names of one run are few.
std::shared_ptr<WriteGate> gate_for(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return nullptr;  // in-memory or temporary: never shared
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<WriteGate>, std::less<>> registry;
  std::lock_guard lock(registry_mutex);
  std::shared_ptr<WriteGate>& gate = registry[file];
  if (!gate) gate = std::make_shared<WriteGate>();
  return gate;
}

// How long a statement waits for a lock held by another connection before
// it fails with SQLite's busy error.
constexpr std::chrono::milliseconds kBusyWait{5000};

// The busy wait of every connection: retries the lock every fraction of a
// millisecond for kBusyWait. SQLite's own timeout sleeps up to 100 ms
// between tries, so with many short writers (a feed run) the lock stands
// free while its waiters sleep. SQLite calls this with `tries` = 0, 1, 2 ...
// during one wait; a connection is used by one thread at a time, so the
// start of the current wait is kept per thread.
int retry_lock(void*, int tries) {
  using clock = std::chrono::steady_clock;
  thread_local clock::time_point started;
  const clock::time_point now = clock::now();
  if (tries == 0) started = now;
  if (now - started >= kBusyWait) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(tries < 20 ? 50 : 250));
  return 1;
}

static_assert(static_cast<int>(Kind::kInteger) == SQLITE_INTEGER && static_cast<int>(Kind::kReal) == SQLITE_FLOAT &&
              static_cast<int>(Kind::kText) == SQLITE_TEXT && static_cast<int>(Kind::kBlob) == SQLITE_BLOB &&
              static_cast<int>(Kind::kNull) == SQLITE_NULL);

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kInteger: return "Integer";
    case Kind::kReal: return "Real";
    case Kind::kText: return "Text";
    case Kind::kBlob: return "Blob";
    case Kind::kNull: break;
  }
  return "Null";
}

[[noreturn]] void throw_column_error(std::string_view what, int index, std::string_view name) {
  throw DbError(std::string(what) + " at index: " + std::to_string(index) + ", name: " + std::string(name),
                SQLITE_MISMATCH);
}

[[noreturn]] void throw_kind_error(Kind found, int index, std::string_view name) {
  throw_column_error(std::string("invalid column type ") + kind_name(found), index, name);
}

sqlite3_vfs* os_vfs() {
  static sqlite3_vfs* const os = sqlite3_vfs_find(nullptr);
  return os;
}

// The write-ahead log, written through a buffer. SQLite writes a log frame
// as two calls (its 24-byte header, then the page), so the commit of an
// article with its indicators costs a few hundred system calls. The buffer
// gathers consecutive writes and hands them on once a commit frame is
// complete, when it is full, or before anything else is done with the file
// (a read, a size, a sync, a truncation, a write elsewhere). A commit frame
// therefore reaches the file within the call that writes it, before SQLite
// publishes the frames in the shared index that other connections read:
// they never see a frame that is not on file, as without the buffer. What
// stays in the buffer is part of a transaction nobody else can see yet.
//
// Invariant: `pending` holds the bytes of [pending_at, pending_at + size)
// not yet written, and nothing past them has been written since.
struct LogFile {
  sqlite3_file base;       // what SQLite sees: our methods
  sqlite3_file* os;        // the operating system's file, right behind
  std::vector<char>* pending;
  sqlite3_int64 pending_at;
  bool after_commit_header;  // the last write was the header of a commit frame
};

constexpr std::size_t kFrameHeader = 24;
// Enough for the commit of a report-sized article in one write.
constexpr std::size_t kMostPending = std::size_t{1} << 20;
// The OS layer writes at most 128 KiB - 1 bytes a call.
constexpr std::size_t kPieceLimit = 64 * 1024;

LogFile* log_file(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }

int flush(LogFile* f) {
  std::vector<char>& bytes = *f->pending;
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < bytes.size() && rc == SQLITE_OK; at += kPieceLimit) {
    const std::size_t n = std::min(kPieceLimit, bytes.size() - at);
    rc = f->os->pMethods->xWrite(f->os, bytes.data() + at, static_cast<int>(n),
                                 f->pending_at + static_cast<sqlite3_int64>(at));
  }
  bytes.clear();
  return rc;
}

int log_close(sqlite3_file* p) {
  LogFile* f = log_file(p);
  const int flushed = flush(f);
  const int rc = f->os->pMethods->xClose(f->os);
  delete f->pending;
  f->pending = nullptr;
  return rc != SQLITE_OK ? rc : flushed;
}

int log_read(sqlite3_file* p, void* out, int n, sqlite3_int64 at) {
  LogFile* f = log_file(p);
  if (int rc = flush(f)) return rc;
  return f->os->pMethods->xRead(f->os, out, n, at);
}

int log_write(sqlite3_file* p, const void* data, int n, sqlite3_int64 at) {
  LogFile* f = log_file(p);
  std::vector<char>& bytes = *f->pending;
  if (!bytes.empty() && at != f->pending_at + static_cast<sqlite3_int64>(bytes.size())) {
    if (int rc = flush(f)) return rc;
  }
  const char* c = static_cast<const char*>(data);
  if (bytes.empty()) f->pending_at = at;
  try {
    bytes.insert(bytes.end(), c, c + n);
  } catch (const std::bad_alloc&) {
    if (int rc = flush(f)) return rc;
    f->after_commit_header = false;
    return f->os->pMethods->xWrite(f->os, data, n, at);
  }
  bool commit_complete = false;
  if (static_cast<std::size_t>(n) == kFrameHeader) {
    // Bytes 4-7 of a frame header: the database size after a commit, zero
    // in every other frame.
    f->after_commit_header = (c[4] | c[5] | c[6] | c[7]) != 0;
  } else {
    commit_complete = f->after_commit_header;
    f->after_commit_header = false;
  }
  return commit_complete || bytes.size() >= kMostPending ? flush(f) : SQLITE_OK;
}

int log_truncate(sqlite3_file* p, sqlite3_int64 size) {
  LogFile* f = log_file(p);
  if (int rc = flush(f)) return rc;
  return f->os->pMethods->xTruncate(f->os, size);
}

int log_sync(sqlite3_file* p, int flags) {
  LogFile* f = log_file(p);
  if (int rc = flush(f)) return rc;
  return f->os->pMethods->xSync(f->os, flags);
}

int log_size(sqlite3_file* p, sqlite3_int64* size) {
  LogFile* f = log_file(p);
  if (int rc = flush(f)) return rc;
  return f->os->pMethods->xFileSize(f->os, size);
}

int log_lock(sqlite3_file* p, int level) { return log_file(p)->os->pMethods->xLock(log_file(p)->os, level); }
int log_unlock(sqlite3_file* p, int level) { return log_file(p)->os->pMethods->xUnlock(log_file(p)->os, level); }
int log_check_lock(sqlite3_file* p, int* out) {
  return log_file(p)->os->pMethods->xCheckReservedLock(log_file(p)->os, out);
}

int log_control(sqlite3_file* p, int op, void* arg) {
  LogFile* f = log_file(p);
  if (int rc = flush(f)) return rc;
  return f->os->pMethods->xFileControl(f->os, op, arg);
}

int log_sector_size(sqlite3_file* p) { return log_file(p)->os->pMethods->xSectorSize(log_file(p)->os); }
int log_device(sqlite3_file* p) { return log_file(p)->os->pMethods->xDeviceCharacteristics(log_file(p)->os); }

// Version 1: a log file is never shared-memory mapped or memory mapped.
const sqlite3_io_methods kLogMethods = {
    1,         log_close,     log_read,     log_write,   log_truncate,      log_sync,   log_size,
    log_lock,  log_unlock,    log_check_lock, log_control, log_sector_size, log_device, nullptr,
    nullptr,   nullptr,       nullptr,      nullptr,     nullptr};

// A path that names anything but a regular file (a FIFO, a device, a
// folder) is not opened, whether as the database or as its journal or log.
// Opening a FIFO for reading waits for a writer, and reading one waits for
// data, for ever; a device is no place for a database either. A path that
// does not exist is left to SQLite, which creates it (or fails) as before.
bool names_other_than_a_regular_file(const char* name) {
  if (!name) return false;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(name, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st);
}

int open_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  file->pMethods = nullptr;
  if (names_other_than_a_regular_file(name)) return SQLITE_CANTOPEN;
  if (!(flags & SQLITE_OPEN_WAL)) return os_vfs()->xOpen(os_vfs(), name, file, flags, out_flags);

  LogFile* f = log_file(file);
  f->os = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(LogFile));
  f->os->pMethods = nullptr;
  const int rc = os_vfs()->xOpen(os_vfs(), name, f->os, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (f->os->pMethods) f->os->pMethods->xClose(f->os);
    return rc;
  }
  f->pending = new (std::nothrow) std::vector<char>();
  if (!f->pending) {
    f->os->pMethods->xClose(f->os);
    return SQLITE_NOMEM;
  }
  f->pending_at = 0;
  f->after_commit_header = false;
  file->pMethods = &kLogMethods;
  return SQLITE_OK;
}

// The file layer under every connection (an SQLite VFS over the operating
// system's): it opens only regular files, and writes the log a commit at a
// time. Registered on the first call; nullptr when SQLite refused it.
const char* database_vfs() {
  static sqlite3_vfs vfs = [] {
    // The operating system's file sits right behind ours.
    static_assert(sizeof(LogFile) % alignof(sqlite3_int64) == 0);
    sqlite3_vfs v = *os_vfs();
    v.pNext = nullptr;
    v.zName = "velka-files";
    v.szOsFile = static_cast<int>(sizeof(LogFile)) + os_vfs()->szOsFile;
    v.xOpen = &open_file;
    return v;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  return registered == SQLITE_OK ? vfs.zName : nullptr;
}

// The bytes of a text or blob value, which SQLite hands out unconverted.
std::string_view stored_bytes(sqlite3_stmt* st, int col) {
  const void* p = sqlite3_column_blob(st, col);
  if (!p) return {};
  return std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
}

[[noreturn]] void throw_db(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db ? sqlite3_extended_errcode(db) : rc;
  throw DbError(msg ? msg : sqlite3_errstr(rc), code);
}

}  // namespace

void check_optional_kind(Kind found, Kind want, int index, std::string_view name) {
  if (found != want && found != Kind::kNull) throw_kind_error(found, index, name);
}

bool DbError::database_unusable() const {
  switch (primary_code()) {
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
}

static_assert(SQLITE_DONE == 101);

namespace detail {

struct ConnectionState {
  sqlite3* db = nullptr;
  std::shared_ptr<WriteGate> gate;
  bool holding = false;
  bool checkpoint_due = false;
  // Looked up by the caller's text as it stands, without a copy of it.
  struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };
  std::unordered_map<std::string, Statement, SqlHash, std::equal_to<>> cache;

  void take_turn() {
    if (holding || !gate) return;
    holding = gate->take();
  }
  // Back in autocommit mode with no write in progress: the turn goes back,
  // then the log is checkpointed when a commit found it long enough.
  void end_turn_if_done() {
    if (!db) {
      if (holding) gate->give_back();
      holding = false;
      return;
    }
    if (!sqlite3_get_autocommit(db)) return;
    if (holding) {
      holding = false;
      gate->give_back();
    }
    if (checkpoint_due) {
      checkpoint_due = false;
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
  }
};

namespace {

// SQLite's own automatic checkpoint (at 1000 pages of log) runs inside the
// committing statement, which would keep every other writer of the process
// waiting for its turn while the checkpoint syncs the file. This hook only
// marks it due; it runs once the turn is given back, beside the writers,
// as SQLite's passive checkpoints do.
constexpr int kCheckpointPages = 1000;

int on_wal_commit(void* state, sqlite3*, const char*, int pages) {
  if (pages >= kCheckpointPages) static_cast<ConnectionState*>(state)->checkpoint_due = true;
  return SQLITE_OK;
}

}  // namespace

}  // namespace detail

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), state_(other.state_) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    if (state_) state_->end_turn_if_done();
    db_ = other.db_;
    stmt_ = other.stmt_;
    state_ = other.state_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (!stmt_) return;
  sqlite3_finalize(stmt_);
  if (state_) state_->end_turn_if_done();
}

void Statement::fail() const { throw_db(db_, sqlite3_errcode(db_)); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    fail();
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

bool Statement::step() {
  const bool writes = !sqlite3_stmt_readonly(stmt_);
  if (writes && state_) state_->take_turn();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    // A write that returns rows is still running in autocommit mode.
    if (!writes && state_) state_->end_turn_if_done();
    return true;
  }
  if (rc != SQLITE_DONE) {
    // The error code must be read before a reset can change it.
    const char* msg = sqlite3_errmsg(db_);
    DbError error(msg ? msg : sqlite3_errstr(rc), sqlite3_extended_errcode(db_));
    if (state_ && writes) {
      sqlite3_reset(stmt_);  // an autocommit write ends (and rolls back) here
      state_->end_turn_if_done();
    }
    throw error;
  }
  if (state_) state_->end_turn_if_done();
  return false;
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (state_) state_->end_turn_if_done();
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

std::int64_t Statement::read_int(int col) const {
  const Kind found = kind(col);
  if (found != Kind::kInteger) throw_kind_error(found, col, column_name(col));
  return sqlite3_column_int64(stmt_, col);
}

std::optional<std::int64_t> Statement::read_optional_int(int col) const {
  if (is_null(col)) return std::nullopt;
  return read_int(col);
}

std::string_view Statement::read_text_view(int col, Utf8 utf8) const {
  const Kind found = kind(col);
  if (found != Kind::kText) throw_kind_error(found, col, column_name(col));
  const std::string_view text = stored_bytes(stmt_, col);
  if (utf8 == Utf8::kValid && !text::is_valid_utf8(text))
    throw_column_error("invalid UTF-8 text", col, column_name(col));
  return text;
}

std::string Statement::read_text(int col, Utf8 utf8) const { return std::string(read_text_view(col, utf8)); }

std::optional<std::string> Statement::read_optional_text(int col, Utf8 utf8) const {
  if (is_null(col)) return std::nullopt;
  return read_text(col, utf8);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name ? std::string_view(name) : std::string_view("?");
}

Kind Statement::kind(int col) const { return static_cast<Kind>(sqlite3_column_type(stmt_, col)); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string_view Statement::column_bytes(int col) const {
  const Kind found = kind(col);
  if (found != Kind::kText && found != Kind::kBlob) return {};
  return stored_bytes(stmt_, col);
}

std::string_view Statement::column_view(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::column_optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_text(col);
}

// ---- Connection ------------------------------------------------------------

Connection Connection::open(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw DbError("database path contains a NUL character", SQLITE_MISUSE);
  sqlite3* db = nullptr;
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                         SQLITE_OPEN_NOMUTEX;  // 0x8046
  int rc = sqlite3_open_v2(path.c_str(), &db, kFlags, database_vfs());
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close(db);
    throw DbError(msg + ": " + path, code);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, &retry_lock, nullptr);
  auto state = std::make_shared<detail::ConnectionState>();
  state->db = db;
  state->gate = gate_for(db);
  sqlite3_wal_hook(db, &detail::on_wal_commit, state.get());
  return Connection(db, std::move(state));
}

Connection::Connection(sqlite3* db, std::shared_ptr<detail::ConnectionState> state)
    : db_(db), state_(std::move(state)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), state_(std::move(other.state_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    state_ = std::move(other.state_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  if (state_) state_->cache.clear();
  sqlite3_close_v2(db_);  // rolls back an open transaction
  db_ = nullptr;
  if (state_) {
    state_->db = nullptr;
    state_->end_turn_if_done();
    state_.reset();
  }
}

const char* Connection::run_first(const char* p, const char* end) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
  if (rc != SQLITE_OK) throw_db(db_, rc);
  if (stmt) {  // none for white space or a comment
    Statement st(db_, stmt, state_);
    st.run();
  }
  return tail;
}

void Connection::execute_batch(std::string_view sql) {
  const char* end = sql.data() + sql.size();
  for (const char* p = sql.data(); p < end;) p = run_first(p, end);
}

void Connection::execute_idempotent_batch(std::string_view sql) {
  using clock = std::chrono::steady_clock;
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    const clock::time_point first_try = clock::now();
    for (int tries = 0;; ++tries) {
      try {
        p = run_first(p, end);
        break;
      } catch (const DbError& e) {
        const bool raced = e.busy() || e.primary_code() == SQLITE_SCHEMA;
        if (!raced || clock::now() - first_try >= kBusyWait) throw;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(tries < 20 ? 200 : 1000));
    }
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) throw_db(db_, rc);
  if (!stmt) throw DbError("empty SQL statement", SQLITE_MISUSE);
  return Statement(db_, stmt, state_);
}

Statement& Connection::cached(std::string_view sql) {
  auto it = state_->cache.find(sql);
  if (it == state_->cache.end()) it = state_->cache.emplace(std::string(sql), prepare(sql)).first;
  it->second.reset();
  return it->second;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// ---- Transaction -----------------------------------------------------------

Transaction::Transaction(Connection& conn, Mode mode) : conn_(conn) {
  if (conn_.state_) conn_.state_->take_turn();
  try {
    conn_.execute_batch(mode == Mode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  } catch (...) {
    if (conn_.state_) conn_.state_->end_turn_if_done();
    throw;
  }
}

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(conn_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (conn_.state_) conn_.state_->end_turn_if_done();
}

void Transaction::commit() {
  conn_.execute_batch("COMMIT");
  done_ = true;
}

}  // namespace velka::db
