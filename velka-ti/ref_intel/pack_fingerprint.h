#pragma once
// What lets a start over unchanged packs skip the imports without reading
// a pack row. Internal to velka_ref_intel.
//
// The three imports, run in a row over the same pack bytes, always end in
// the same rows and print the same lines, and running them again over what
// they left changes nothing but the update times and prints those lines
// again. So once a start has run all three to the end, it records the
// digest of the pack bytes, a digest of everything the imports read or
// write (below) and the lines they printed. A later start whose pack bytes
// and tables give the same two digests would change nothing else: it
// prints the recorded lines and is done, and writes nothing. This is the
// one way the imports skip writes: when they do run, they write every row.
//
// The table digest covers, for every reference table and ref_metadata,
// each row with its rowid and every column (value type and bytes, the
// timestamps included), the schema entries of the table (its own SQL, its
// indexes and any trigger on it) and the AUTOINCREMENT counter of the
// procedures. Any change by any means (another version of the program,
// reset-db, a user's SQL, a trigger planted on a table) therefore makes the
// digests differ and the imports run in full. The record is made only when
// no other connection committed anything between the start of the imports
// and the record (PRAGMA data_version), so it describes what the imports
// themselves left.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/db.h"

struct evp_md_ctx_st;

namespace velka::ref_intel::detail {

// SHA-256 digests, as hexadecimal text.
class Digest {
 public:
  Digest();
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void add(std::string_view bytes);
  // Length first, so that consecutive parts cannot run into each other.
  void add_part(std::string_view bytes);
  std::string hex();

 private:
  // Rows come as many small parts; they reach the hash in large pieces,
  // since each update has a cost of its own.
  void flush();
  ::evp_md_ctx_st* state_;
  std::string pending_;
};

std::string digest_of(std::string_view bytes);

// The digest of the reference tables as described above.
std::string reference_tables_digest(db::Connection& conn);

std::int64_t data_version(db::Connection& conn);

// The lines recorded for `packs` when the tables still give the recorded
// digest; no value otherwise (nothing recorded, other packs, changed tables,
// or the record cannot be read).
std::optional<std::string> recorded_lines(db::Connection& conn, const std::string& packs);

// Records `packs` with the current table digest and `lines`, unless another
// connection committed since `version_before` (read with data_version
// before the imports). Errors are dropped: without a record the next start
// runs the imports in full.
void record_imports(db::Connection& conn, const std::string& packs, const std::string& lines,
                    std::int64_t version_before);

}  // namespace velka::ref_intel::detail
