#pragma once
// Whole-database maintenance: retention (`retain`, also a step of
// `auto-export`) and reset (`reset-db`).
#include "shared/core/db.h"
#include "shared/core/time.h"

namespace velka::store {

// Marks items older than 7 days as junk and deletes items older than 30 days
// with everything that hangs on them, in one transaction; a failing
// statement rolls the whole run back. Prints nothing.
void apply_retention(db::Connection& conn, timeutil::Instant now = timeutil::now());

// Drops every table of the system (the list of velka-ti/schema/tables.h)
// and vacuums the file; the next start re-creates the schema. Statements
// before a failing one stay applied.
void reset_database(db::Connection& conn);

}  // namespace velka::store
