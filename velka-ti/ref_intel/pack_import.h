#pragma once
// Shared by the pack imports. Internal to velka_ref_intel.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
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

// The imports with the reading and parsing of the pack supplied by `load`,
// which throws velka::Error when the pack cannot be read or parsed (and for
// the malware pack returns no value when the file does not exist).
std::size_t import_actor_pack(db::Connection& conn, const std::function<ActorPack()>& load, std::ostream& err);
void import_mitre_baseline(db::Connection& conn, const std::function<MitreBaselinePack()>& load,
                           std::ostream& err);
std::size_t import_malware_pack(db::Connection& conn,
                                const std::function<std::optional<std::vector<MalwareJsonEntry>>()>& load);

// How each pack is read from its path.
ActorPack load_actor_pack(const std::string& path);
MitreBaselinePack load_mitre_baseline(const std::string& path);
std::optional<std::vector<MalwareJsonEntry>> load_malware_pack(const std::string& path);

}  // namespace velka::ref_intel::detail
