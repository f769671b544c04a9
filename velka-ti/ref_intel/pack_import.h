#pragma once
// Shared by the pack imports. Internal to velka_ref_intel.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shared/core/db.h"
#include "velka-ti/ref_intel/pack_formats.h"

namespace velka::ref_intel::detail {

// The prepared statements of the imports run many times over: each use
// resets the statement first and leaves no read open behind it.

// Runs `st` with `args` bound in order.
template <class... Args>
void run(db::Statement& st, const Args&... args) {
  st.reset();
  st.bind_all(args...);
  st.run();
}

// Whether `st` with `args` bound gives a row.
template <class... Args>
bool exists(db::Statement& st, const Args&... args) {
  st.reset();
  st.bind_all(args...);
  const bool found = st.step();
  st.reset();
  return found;
}

// The id (first column) of the first row `st` gives for `key`, or nothing.
inline std::optional<std::int64_t> find_id(db::Statement& st, const std::string& key) {
  st.reset();
  st.bind(1, key);
  std::optional<std::int64_t> id;
  if (st.step()) id = st.column_int64(0);
  st.reset();
  return id;
}

// Runs `body` (which writes the pack's rows) inside one transaction, so the
// thousands of rows of a pack cost one commit instead of one each. It is
// immediate: the body reads the stored rows before it writes, and another
// program starting up or writing meanwhile must make it wait, not fail. The
// outcome is that of committing statement by statement: when `body` throws,
// the rows written before the failing statement are committed all the same
// and the failure is passed on. (Only when SQLite has itself abandoned the
// transaction, after an I/O or memory failure, is nothing kept.)
template <class Body>
auto run_in_one_transaction(db::Connection& conn, Body&& body) -> decltype(body()) {
  db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
  try {
    auto result = body();
    tx.commit();
    return result;
  } catch (const Error&) {
    try {
      tx.commit();
    } catch (const Error&) {
      // Nothing more can be kept; the first failure is the one to report.
    }
    throw;
  }
}

// Upserts over a pack in which a row's key may come more than once; the
// last occurrence decides the row. An earlier occurrence whose row exists
// already is held back instead of written, since the later one would undo
// it at every start; should the import stop before that later one, the
// held writes are made then (replay_held), so the rows end as if every
// occurrence had been written.
class LastOccurrenceWins {
 public:
  void expect(const std::string& key) { ++left_[key]; }

  // Whether this occurrence of `key` is written now. `stored()` tells
  // whether its row exists (asked only when this is not the last
  // occurrence); when the occurrence is held back, `replay` writes it.
  template <class Stored>
  bool write_now(const std::string& key, Stored&& stored, std::function<void()> replay) {
    auto it = left_.find(key);
    if (it == left_.end() || it->second <= 1 || !stored()) {
      if (it != left_.end() && it->second > 0) --it->second;
      held_.erase(key);
      return true;
    }
    --it->second;
    held_[key] = std::move(replay);
    return false;
  }

  // Errors are dropped: the failure that stopped the import is reported.
  void replay_held() {
    for (auto& [key, write] : held_) {
      try {
        write();
      } catch (const Error&) {
      }
    }
    held_.clear();
  }

 private:
  std::unordered_map<std::string, std::size_t> left_;
  std::unordered_map<std::string, std::function<void()>> held_;
};

// The rows of a table as they stood when the import began, by key, so that
// a statement whose row already holds its values need not run at all: an
// unchanged pack then costs one scan per table instead of a statement per
// row. `sql` selects `key_columns` key columns, then the value columns
// (texts or NULL). A row that a statement of this import wrote is dropped
// (forget), so the statement decides for it from then on.
class StoredRows {
 public:
  using Values = std::vector<std::optional<std::string>>;

  StoredRows(db::Connection& conn, const char* sql, int key_columns);

  // An exact key of texts.
  template <class... Parts>
  static std::string key(const Parts&... parts) {
    std::string out;
    ((out += std::to_string(std::string_view(parts).size()), out += ':', out += std::string_view(parts)), ...);
    return out;
  }

  bool holds(const std::string& key, const Values& values) const {
    auto it = rows_.find(key);
    return it != rows_.end() && it->second == values;
  }
  bool contains(const std::string& key) const { return rows_.contains(key); }
  void forget(const std::string& key) { rows_.erase(key); }

 private:
  std::unordered_map<std::string, Values> rows_;
};

// Writes that a later import of the same start overwrites, held back by an
// import for its caller: writing a value only to overwrite it would cost a
// write at every start. With `defer` set, the actor and MITRE imports leave
// their last_pack_imported_at in `last_imported`, and the actor import does
// not update a ref_malware row whose name is in `later_families` (the
// trimmed names the family import upserts next) but notes its values in
// `families`. When that later import fails, the caller writes what is held
// for the rows it did not reach (write_held).
struct LastImported {
  struct Family {
    std::optional<std::string> malware_type, source_pack;
  };
  bool defer = false;
  std::optional<std::string> last_imported;
  std::unordered_set<std::string> later_families;
  std::unordered_map<std::string, Family> families;

  // Writes the held rows except those named in `written`, then the held
  // last_pack_imported_at. Errors are dropped: the caller reports the
  // failure that brought it here.
  void write_held(db::Connection& conn, const std::unordered_set<std::string>& written);
};

// The imports with the reading and parsing of the pack supplied by `load`,
// which throws velka::Error when the pack cannot be read or parsed (and for
// the malware pack returns no value when the file does not exist).
std::size_t import_actor_pack(db::Connection& conn, const std::function<ActorPack()>& load, std::ostream& err,
                              LastImported* last = nullptr);
void import_mitre_baseline(db::Connection& conn, const std::function<MitreBaselinePack()>& load,
                           std::ostream& err, LastImported* last = nullptr);
// Writes `value` to last_pack_imported_at, or holds it (see LastImported).
void set_last_imported(db::Connection& conn, const char* value, LastImported* last);
// `written`, when given, collects the trimmed names upserted so far, also
// when a later one fails.
std::size_t import_malware_pack(db::Connection& conn,
                                const std::function<std::optional<std::vector<MalwareJsonEntry>>()>& load,
                                std::unordered_set<std::string>* written = nullptr);

// How each pack is read from its path.
ActorPack load_actor_pack(const std::string& path);
MitreBaselinePack load_mitre_baseline(const std::string& path);
std::optional<std::vector<MalwareJsonEntry>> load_malware_pack(const std::string& path);

}  // namespace velka::ref_intel::detail
