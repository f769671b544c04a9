#pragma once
// Every stored indicator with its reputation data as one CSV file (the
// program's one CSV dialect): one record per `iocs` row, enriched or not,
// sorted by type and value in byte order.
#include <iosfwd>
#include <string>

#include "shared/core/db.h"

namespace velka::ioc {

// Creates `out_path` (its folder must exist), writes the header
// type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen
// and one record per row, streamed, then prints "[+] Exported IOC CSV:
// <out_path>" to `out`. Throws velka::Error (the file, the database, or a
// column whose value has the wrong kind); records written before a failure
// stay in the file.
void export_iocs_csv(db::Connection& conn, const std::string& out_path, std::ostream& out);

}  // namespace velka::ioc
