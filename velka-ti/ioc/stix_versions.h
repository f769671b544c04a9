#pragma once
// The STIX versions of the curated indicators, those with more than two
// reputation hits that the STIX export and the TAXII server publish. The
// table `curated_indicators` holds, per (type, value) that has ever
// qualified:
//   created_at   the earliest time the value was stored: the STIX `created`
//                of its indicator, fixed for its id;
//   modified_at  when its content last changed: the enrichment that made it
//                qualify, or a later one that changed its hits, score or
//                first sighting (the STIX `modified`);
//   added_at     when its present version joined the curated collection:
//                that same change, or a later return of the value to `iocs`
//                (its TAXII date added);
//   vt_hits, vt_score, first_seen  the enrichment values of that version;
//   stored       1 while a row of the value is in `iocs`.
// Triggers on `ioc_enrichment` keep the rows, so every writer of
// enrichment keeps them without knowing (older programs included: the
// triggers are part of the database); the writes of `iocs` keep `stored`
// themselves (velka-ti/schema/iocs_writes.h: a trigger on `iocs` would
// slow every insert there). Times are STIX timestamps to the millisecond
// ("2025-01-15T10:00:00.123Z"); every date added is later than all those
// before it, so they follow commit order and a reader polling with the
// last one it saw misses nothing written later.
//
// Not thread-safe per connection (one connection, one thread).
#include <string_view>

#include "shared/core/db.h"

namespace velka::ioc {

// The types the curated collection carries: the indicator types with a
// STIX pattern (CVE identifiers have none).
inline constexpr std::string_view kCuratedTypesSql = "('domain','ip','url','md5','sha1','sha256','email')";

// Creates the table, its indexes and the triggers where any is missing,
// and drops the triggers on `iocs` that an earlier build made; a table made
// here is filled from the indicators that qualify already. Does nothing
// (and writes nothing) when all is as it should be. Throws the database
// error.
void prepare_indicator_versions(db::Connection& conn);

// Adds the rows of qualifying indicators that have none (written while
// the triggers were not there). Throws the database error.
void fill_indicator_versions(db::Connection& conn);

}  // namespace velka::ioc
