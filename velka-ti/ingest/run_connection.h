#pragma once
// The database connections of a feed run: the tasks' own connections and
// those of the tagging jobs, up to twice `--concurrency` writers on one
// file at once.
#include <chrono>
#include <string>

#include "shared/core/db.h"

namespace velka::ingest {

// How long a writer of the run waits for the write lock before the
// database's "locked" error, as every connection of the program does.
inline constexpr std::chrono::milliseconds kRunBusyWait{5000};

// Opens `path` as store::open_database does, then replaces SQLite's own
// busy wait by one that retries the lock every fraction of a millisecond
// for the same kRunBusyWait. SQLite's own wait sleeps up to 100 ms between
// tries, so with many short writers the lock stands free while its waiters
// sleep, and a run over many feeds takes far longer than its downloads.
// Throws what store::open_database throws.
db::Connection open_run_connection(const std::string& path);

}  // namespace velka::ingest
