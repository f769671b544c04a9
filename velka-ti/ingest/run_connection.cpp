#include "velka-ti/ingest/run_connection.h"

#include <sqlite3.h>

#include <thread>

#include "velka-ti/store/schema.h"

namespace velka::ingest {

namespace {

// SQLite calls this with `tries` = 0, 1, 2 ... while one statement waits
// for a lock; returning 0 gives up with SQLITE_BUSY. A connection is used
// by one thread at a time, so the start of the current wait is kept per
// thread.
int retry_lock(void*, int tries) {
  using clock = std::chrono::steady_clock;
  thread_local clock::time_point started;
  const clock::time_point now = clock::now();
  if (tries == 0) started = now;
  if (now - started >= kRunBusyWait) return 0;
  // Short first, then at most a millisecond: a write of the run holds the
  // lock for about that long.
  std::this_thread::sleep_for(std::chrono::microseconds(tries < 20 ? 50 : 250));
  return 1;
}

}  // namespace

db::Connection open_run_connection(const std::string& path) {
  db::Connection conn = store::open_database(path);
  sqlite3_busy_handler(conn.handle(), &retry_lock, nullptr);
  return conn;
}

}  // namespace velka::ingest
