// The connection wrapper: writers of one process take turns instead of
// running into the busy wait, and the statement cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

using namespace std::chrono;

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

}  // namespace
}  // namespace velka::test
