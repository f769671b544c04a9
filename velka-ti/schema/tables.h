#pragma once
// Every table the system owns: its name, the SQL that creates it (with its
// indexes) and who creates it. A new table is a new row of the list in
// tables.cpp; the start-up, the creators named by its owner and reset-db
// (which drops every table listed) take it from there.
#include <span>
#include <string>
#include <string_view>

#include "shared/core/db.h"

namespace velka::schema {

// Who creates a table, and when.
enum class Owner {
  kSchemaBatch,      // the schema batch both programs run on their connections
  kReferenceSchema,  // the reference schema, at every start of the console program
  kPackImports,      // the record of the last complete reference-pack import
  kEnrichment,       // enrich-iocs, when it starts
  kTaxiiPull,        // taxii-ingest, before it stores what it pulled
  kIndicatorVersions,  // every start of the console program, taxii-serve and export-stix
};

struct Table {
  std::string_view name;
  Owner owner;
  // CREATE TABLE IF NOT EXISTS, then its CREATE INDEX IF NOT EXISTS.
  std::string_view create;
};

// Every table, in the order their owners create them.
std::span<const Table> tables();

// The row of `name`; throws velka::Error for a table that is not listed.
const Table& table(std::string_view name);

// The creating SQL of the tables of `owner`, in list order.
std::string creating_sql(Owner owner);

// Creates the tables of `owner` that are missing; existing ones are left as
// they are. Statements before a failing one stay applied.
void create_tables(db::Connection& conn, Owner owner);

}  // namespace velka::schema
