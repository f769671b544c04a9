#pragma once
// Rule folders an analyst keeps on disk (YARA, Sigma, Snort, KQL, anything)
// loaded into `artifacts`, beside the rules harvested from articles. The
// files hang on one synthetic item, item_url "local://rules", made on first
// use and never changed afterwards.
#include <cstddef>
#include <iostream>
#include <string>

#include "shared/core/db.h"

namespace velka::rules {

// Stores every regular file under `dir` (walked depth first in the order the
// system lists entries, every level, symbolic links below `dir` not
// followed; `dir` itself may be a file, or a link to a folder) as one
// `artifacts` row of the synthetic item: `kind` unchanged, `name` the file's
// own name ("rule.txt" when that is not valid UTF-8), `content` its whole
// text, INSERT OR IGNORE on (item_id, kind, content). Folders that cannot be
// listed, a missing `dir` included, are passed over silently. Returns the
// number of rows inserted and prints "[+] Ingested {count} {kind} rules from
// {dir}" on `out`.
//
// No transaction: each row commits by itself. Throws velka::Error when the
// synthetic item cannot be made or found (nothing imported), when a file
// cannot be read or is not valid UTF-8 ("failed to read rule file '<path>'"
// with the system's error as cause), or when an insert fails; rows stored
// before the failure stay, and no completion line is printed.
std::size_t import_rule_files(db::Connection& conn, const std::string& dir, const std::string& kind,
                              std::ostream& out = std::cout);

}  // namespace velka::rules
