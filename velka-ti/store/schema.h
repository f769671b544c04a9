#pragma once
// The schema batch shared by both programs, and the way the console program
// opens its database.
#include <string>

#include "shared/core/db.h"

namespace velka::store {

// The batch itself: WAL journal, NORMAL synchronous, foreign keys on, then
// the twelve tables and eighteen indexes (CREATE ... IF NOT EXISTS) of the
// list of tables (velka-ti/schema/tables.h) that the batch owns.
const std::string& schema_batch();

// Runs the batch on `conn`. Statements before a failing one stay applied.
void apply_schema(db::Connection& conn);

// Opens a connection of the console program (see db::Connection::open).
db::Connection open_database(const std::string& path);

}  // namespace velka::store
