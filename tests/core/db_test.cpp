// The connection wrapper: writers of one process take turns instead of
// running into the busy wait, the statement cache and the checked column
// reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

using namespace std::chrono;

std::int64_t count_rows(db::Connection& conn, const std::string& table) {
  db::Statement st = conn.prepare("SELECT COUNT(*) FROM " + table);
  return st.step() ? st.column_int64(0) : -1;
}

// Every writer holds the lock for a while; together they hold it far longer
// than any one connection's busy wait (shortened here to 50 ms), so without
// turns taken inside the process the later writers fail with "database is
// locked".
TEST(Connection, WritersOfOneProcessTakeTurnsInsteadOfTimingOut) {
  TempDir dir;
  const std::string path = (dir / "turns.db").string();
  {
    db::Connection setup = db::Connection::open(path);
    setup.execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(writer INTEGER, kind TEXT);");
  }
  constexpr int kWriters = 6;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      try {
        db::Connection conn = db::Connection::open(path);
        conn.execute_batch("PRAGMA busy_timeout = 50");
        if (i % 2 == 0) {
          // A transaction that reads before it writes, then holds the lock.
          db::Transaction tx(conn);
          db::Statement count = conn.prepare("SELECT COUNT(*) FROM t");
          count.step();
          count.reset();
          conn.execute("INSERT INTO t VALUES(?1, 'tx')", i);
          std::this_thread::sleep_for(milliseconds(40));
          tx.commit();
        } else {
          // Plain statements in autocommit mode.
          for (int n = 0; n < 20; ++n) conn.execute("INSERT INTO t VALUES(?1, 'auto')", i);
        }
      } catch (const Error& e) {
        ADD_FAILURE() << "writer " << i << ": " << e.message();
        ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  db::Connection check = db::Connection::open(path);
  db::Statement rows = check.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.column_int64(0), kWriters / 2 + (kWriters / 2) * 20);
}

TEST(Connection, AFailedWriteAndAnAbandonedTransactionGiveTheTurnBack) {
  TempDir dir;
  const std::string path = (dir / "turns.db").string();
  db::Connection a = db::Connection::open(path);
  a.execute_batch("CREATE TABLE t(x INTEGER UNIQUE)");
  a.execute("INSERT INTO t VALUES(1)");
  EXPECT_THROW(a.execute("INSERT INTO t VALUES(1)"), db::DbError);
  { db::Transaction abandoned(a); a.execute("INSERT INTO t VALUES(2)"); }
  // Another thread's connection can write at once; it would wait for ever
  // on a turn that was never given back.
  std::thread other([&] {
    db::Connection b = db::Connection::open(path);
    b.execute("INSERT INTO t VALUES(3)");
  });
  other.join();
  db::Statement rows = a.prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.column_text(0), "1,3");
}

TEST(Connection, CachedStatementIsPreparedOnceAndComesBackReset) {
  TempDir dir;
  db::Connection conn = db::Connection::open((dir / "cache.db").string());
  conn.execute_batch("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(1),(2);");
  db::Statement& first = conn.cached("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(first.step());
  EXPECT_EQ(first.column_int64(0), 1);
  db::Statement& again = conn.cached("SELECT x FROM t ORDER BY x");
  EXPECT_EQ(&first, &again);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.column_int64(0), 1);
}

// Switching a new file to write-ahead logging needs it to itself, and
// SQLite gives no busy wait for that while another program writes: a plain
// batch fails at once, a batch that may run again waits its turn.
TEST(Connection, IdempotentBatchWaitsOutAWriterThatBlocksTheJournalSwitch) {
  TempDir dir;
  const std::string path = (dir / "new.db").string();
  db::Connection::open(path).execute_batch("CREATE TABLE t(x)");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Another program, in the middle of a write until it is told to finish.
    char go = 0;
    try {
      db::Connection c = db::Connection::open(path);
      c.execute_batch("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);");
      if (write(ready[1], "w", 1) != 1 || read(done[0], &go, 1) != 1) _exit(2);
      c.execute_batch("COMMIT;");
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);

  db::Connection plain = db::Connection::open(path);
  EXPECT_EQ(error_of([&] { plain.execute_batch("PRAGMA journal_mode=WAL;"); }), "database is locked");
  // The writer finishes well within the busy wait.
  std::thread finish([&] {
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(write(done[1], "d", 1), 1);
  });
  db::Connection retrying = db::Connection::open(path);
  retrying.execute_idempotent_batch("PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS u(y);");
  finish.join();
  int status = -1;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  db::Statement mode = retrying.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "wal");
  EXPECT_EQ(count_rows(retrying, "t"), 1);
}

// A FIFO (or a device) where the database or its log should be: the open
// or the first read fails at once. Opening a FIFO to read waits for a
// writer and reading it waits for data: should that happen, the test opens
// the FIFO for writing itself after a while, so that it fails instead of
// hanging.
TEST(Connection, OnlyARegularFileIsOpenedAndNothingWaitsOnAFifo) {
  TempDir dir;
  const std::string fifo = (dir / "fifo.db").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string logged = (dir / "logged.db").string();
  {
    db::Connection c = db::Connection::open(logged);
    c.execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(x);");
  }
  ASSERT_EQ(mkfifo((logged + "-wal").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    std::string fifo;
  } cases[] = {
      {"path", fifo, fifo},
      {"URI", "file:" + fifo, fifo},
      {"read-only URI", "file:" + fifo + "?mode=ro", fifo},
      {"device", "/dev/null", ""},
      {"log", logged, logged + "-wal"},
  };
  for (const auto& c : cases) {
    auto attempt = std::async(std::launch::async, [&] {
      return error_of([&] {
        db::Connection conn = db::Connection::open(c.path);
        conn.execute_batch("SELECT COUNT(*) FROM sqlite_master");
      });
    });
    if (attempt.wait_for(seconds(20)) == std::future_status::timeout && !c.fifo.empty()) {
      ADD_FAILURE() << c.name << ": still waiting";
      close(open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const std::string error = attempt.get();
    EXPECT_EQ(error.rfind("unable to open database file", 0), 0u) << c.name << ": " << error;
  }
  // A missing file is still made.
  db::Connection made = db::Connection::open((dir / "new.db").string());
  made.execute_batch("CREATE TABLE t(x)");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new.db"));
}

// What a checked read of `col` gives: the value, "(none)" for an absent
// one, or the error's message.
std::string checked_read(const db::Statement& st, int col, std::string_view read) {
  try {
    if (read == "int") return std::to_string(st.read_int(col));
    if (read == "optional int") {
      std::optional<std::int64_t> v = st.read_optional_int(col);
      return v ? std::to_string(*v) : "(none)";
    }
    if (read == "text") return st.read_text(col);
    if (read == "text view") return std::string(st.read_text_view(col));
    if (read == "utf8") return st.read_text(col, db::Utf8::kValid);
    if (read == "optional text") return st.read_optional_text(col).value_or("(none)");
    if (read == "optional utf8") return st.read_optional_text(col, db::Utf8::kValid).value_or("(none)");
  } catch (const Error& e) {
    return e.message();
  }
  ADD_FAILURE() << read;
  return "";
}

// Rows 0..n-1 with n = the row's number: a reader that sees a prefix of
// the writes sees a count and a sum that agree, and whole pads.
bool consistent(db::Connection& conn) {
  db::Statement st = conn.prepare("SELECT COUNT(*), COALESCE(SUM(n), 0), COALESCE(SUM(length(pad) = size), 0) FROM t");
  if (!st.step()) return false;
  const std::int64_t count = st.column_int64(0);
  return st.column_int64(1) == count * (count - 1) / 2 && st.column_int64(2) == count;
}

// The log is written a commit at a time: whatever another connection of
// the process or another program reads is a whole commit, also for
// transactions far larger than what is gathered before a write, and for
// one rolled back after its pages went to the log.
TEST(Connection, ReadersSeeWholeCommitsWhateverTheirSize) {
  TempDir dir;
  const std::string path = (dir / "log.db").string();
  db::Connection writer = db::Connection::open(path);
  writer.execute_batch(
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=50;"
      "CREATE TABLE t(n INTEGER PRIMARY KEY, size INTEGER, pad BLOB)");
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    close(stop[1]);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    int code = 0;
    try {
      db::Connection reader = db::Connection::open(path);
      char byte;
      while (read(stop[0], &byte, 1) < 0 && code == 0) code = consistent(reader) ? 0 : 3;
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  close(stop[0]);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    try {
      db::Connection conn = db::Connection::open(path);
      while (!done) torn += consistent(conn) ? 0 : 1;
    } catch (const Error& e) {
      ADD_FAILURE() << e.message();
    }
  });

  db::Connection after = db::Connection::open(path);
  std::int64_t next = 0;
  for (int round = 0; round < 60; ++round) {
    // From a few hundred bytes to about 3 MB in one transaction.
    const int rows = 1 + (round * 7) % 40;
    const int size = round % 3 == 0 ? 80'000 : 300;
    db::Transaction tx(writer);
    for (int r = 0; r < rows; ++r) {
      writer.execute("INSERT INTO t VALUES(?1, ?2, randomblob(?2))", next + r, size);
    }
    if (round % 10 == 9) continue;  // rolled back
    tx.commit();
    next += rows;
    // Right after the commit, before the writer touches its log again.
    EXPECT_TRUE(consistent(after)) << "round " << round;
    EXPECT_EQ(count_rows(after, "t"), next) << "round " << round;
  }
  done = true;
  reader.join();
  ASSERT_EQ(write(stop[1], "s", 1), 1);
  close(stop[1]);
  int status = -1;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(torn.load(), 0);

  db::Connection check = db::Connection::open(path);
  EXPECT_TRUE(consistent(check));
  EXPECT_EQ(count_rows(check, "t"), next);
  db::Statement integrity = check.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(integrity.step());
  EXPECT_EQ(integrity.column_text(0), "ok");
}

// A commit whose log cannot be written fails, and the database stays as
// it was (here the file-size limit of the process stops the write).
TEST(Connection, ACommitThatCannotReachTheLogFailsAndChangesNothing) {
  TempDir dir;
  const std::string path = (dir / "full.db").string();
  {
    db::Connection c = db::Connection::open(path);
    c.execute_batch(
        "PRAGMA journal_mode=WAL; CREATE TABLE t(n INTEGER PRIMARY KEY, size INTEGER, pad BLOB);"
        "INSERT INTO t VALUES(0, 100, randomblob(100));");
  }
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      db::Connection c = db::Connection::open(path);
      db::Transaction tx(c);
      c.execute("INSERT INTO t VALUES(1, 3000000, randomblob(3000000))");
      tx.commit();
    } catch (const db::DbError&) {
      _exit(0);
    }
    _exit(1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  db::Connection check = db::Connection::open(path);
  EXPECT_EQ(count_rows(check, "t"), 1);
  EXPECT_TRUE(consistent(check));
  db::Statement integrity = check.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(integrity.step());
  EXPECT_EQ(integrity.column_text(0), "ok");
}

TEST(ColumnReader, ReadsOnlyTheKindAskedForAndNamesTheColumnOtherwise) {
  db::Connection conn = db::Connection::open(":memory:");
  db::Statement st = conn.prepare(
      "SELECT 7 AS hits, 'ok' AS title, NULL AS seen, 1.5 AS score, x'00ff' AS raw, CAST(x'c328' AS TEXT) AS bad");
  ASSERT_TRUE(st.step());
  static const struct {
    int col;
    const char* read;
    const char* want;
  } cases[] = {
      {0, "int", "7"},
      {0, "optional int", "7"},
      {0, "text", "invalid column type Integer at index: 0, name: hits"},
      {1, "text", "ok"},
      {1, "text view", "ok"},
      {1, "utf8", "ok"},
      {1, "int", "invalid column type Text at index: 1, name: title"},
      {2, "optional int", "(none)"},
      {2, "optional text", "(none)"},
      {2, "int", "invalid column type Null at index: 2, name: seen"},
      {2, "text", "invalid column type Null at index: 2, name: seen"},
      {3, "optional int", "invalid column type Real at index: 3, name: score"},
      {3, "optional text", "invalid column type Real at index: 3, name: score"},
      {4, "text", "invalid column type Blob at index: 4, name: raw"},
      {5, "text", "\xc3("},
      {5, "utf8", "invalid UTF-8 text at index: 5, name: bad"},
      {5, "optional utf8", "invalid UTF-8 text at index: 5, name: bad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked_read(st, c.col, c.read), c.want) << c.col << " " << c.read;
  }
  // A refused read converts nothing: the value keeps its kind and bytes.
  EXPECT_EQ(st.kind(0), db::Kind::kInteger);
  EXPECT_EQ(st.kind(4), db::Kind::kBlob);
  EXPECT_EQ(st.column_bytes(4), std::string_view("\0\xff", 2));
  EXPECT_EQ(st.column_bytes(0), "");
  EXPECT_EQ(conn.prepare("SELECT ?1 + ?2").parameter_count(), 2);

  // Values read ahead of the row they are reported with.
  EXPECT_NO_THROW(db::check_optional_kind(db::Kind::kNull, db::Kind::kInteger, 6, "first_seen"));
  EXPECT_NO_THROW(db::check_optional_kind(db::Kind::kText, db::Kind::kText, 6, "first_seen"));
  EXPECT_EQ(error_of([] { db::check_optional_kind(db::Kind::kBlob, db::Kind::kText, 6, "first_seen"); }),
            "invalid column type Blob at index: 6, name: first_seen");
}

}  // namespace
}  // namespace velka::test
