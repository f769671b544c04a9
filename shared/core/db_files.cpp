#include "shared/core/db_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

namespace velka::db::detail {

namespace {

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

}  // namespace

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

}  // namespace velka::db::detail
