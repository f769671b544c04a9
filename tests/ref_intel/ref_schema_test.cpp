/*
 * Checks the tables that init_ref_schema creates and the two functions that write to them,
 * set_ref_metadata and upsert_ref_malware. The fixture gives each of its tests a fresh in-memory
 * database with the schema in place, so no rows pass from one test to another. The helpers read
 * the result back with plain SQL instead of through the code under test. The last test leaves the
 * schema out and expects both writers to throw.
 */
#include "velka-ti/ref_intel/ref_schema.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "shared/core/db.h"

using velka::db::Connection;
namespace ref = velka::ref_intel;

namespace {

using Strings = std::vector<std::string>;

// Loads the whole table, so a test can compare the number of keys as well as their values and
// notice a key it did not expect. The map sorts by key, so the query needs no ORDER BY.
std::map<std::string, std::string> metadata(Connection& conn) {
  std::map<std::string, std::string> out;
  auto st = conn.prepare("SELECT key, value FROM ref_metadata");
  while (st.step()) out[st.column_text(0)] = st.column_text(1);
  return out;
}

Strings column_names(Connection& conn, const std::string& table) {
  Strings out;
  auto st = conn.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  st.bind(1, table);
  while (st.step()) out.push_back(st.column_text(0));
  return out;
}

// Joins the type, name and stored CREATE text of each schema object into one string, sorted by
// name. The string changes as soon as an object is added, removed or defined differently, but says
// nothing about the rows.
std::string schema_snapshot(Connection& conn) {
  std::string out;
  auto st = conn.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  while (st.step()) out += st.column_text(0) + " " + st.column_text(1) + " " + st.column_text(2) + "\n";
  return out;
}

// The optional fields keep SQL NULL apart from an empty string, which the upsert test needs to
// tell a cleared column from one holding empty text.
struct MalwareRow {
  std::int64_t id;
  std::optional<std::string> description, malware_type, source_pack;
  std::string created_at, updated_at;
};

MalwareRow malware_row(Connection& conn, const std::string& family) {
  auto st = conn.prepare(
      "SELECT id, description, malware_type, source_pack, created_at, updated_at FROM ref_malware "
      "WHERE family_name = ?1");
  st.bind(1, family);
  // The step must come before the column reads, as it is what moves the statement onto the row. A
  // failure prints the family that was looked up.
  EXPECT_TRUE(st.step()) << family;
  return {st.column_int64(0), st.column_optional_text(1), st.column_optional_text(2),
          st.column_optional_text(3), st.column_text(4), st.column_text(5)};
}

}  // namespace

// GoogleTest builds a new fixture object for each test, so conn is a new private database every
// time. As a member it is open before SetUp runs.
class RefSchema : public ::testing::Test {
 protected:
  Connection conn = Connection::open(":memory:");
  void SetUp() override { ref::init_ref_schema(conn); }
};

// Compares column names and their order, so adding, renaming or moving a column in the schema
// needs the same change here. Types and defaults are not compared.
TEST_F(RefSchema, TablesAndColumns) {
  static const struct {
    const char* table;
    Strings columns;
  } cases[] = {
      {"ref_actors", {"id", "canonical_name", "short_name", "description", "origin_country", "motivation",
                      "first_seen", "last_seen", "active", "confidence", "source_pack", "created_at", "updated_at"}},
      {"ref_actor_aliases", {"id", "actor_id", "alias", "alias_norm"}},
      {"ref_techniques", {"technique_id", "technique_name", "tactic", "platform", "description", "source_pack",
                          "created_at", "updated_at"}},
      {"ref_actor_techniques", {"actor_id", "technique_id", "prevalence", "confidence", "note", "source_pack"}},
      {"ref_malware", {"id", "family_name", "description", "malware_type", "source_pack", "created_at",
                       "updated_at"}},
      {"ref_actor_technique_procedures",
       {"id", "actor_id", "technique_id", "procedure_text", "context_type", "context_name", "reference_name",
        "reference_url", "reference_external_id", "source_pack", "created_at", "updated_at"}},
      {"ref_actor_malware", {"actor_id", "malware_id", "confidence", "note", "source_pack"}},
      {"ref_sectors", {"id", "sector_name"}},
      {"ref_actor_sectors", {"actor_id", "sector_id", "confidence", "note", "source_pack"}},
      {"ref_metadata", {"key", "value"}},
  };
  for (const auto& c : cases) EXPECT_EQ(column_names(conn, c.table), c.columns) << c.table;

  // Every table and index, in creation order.
  Strings objects;
  // The filter drops SQLite's own objects, such as sqlite_sequence and the automatic indexes
  // behind UNIQUE constraints. New schema entries get rising rowids here, so sorting by rowid
  // gives the creation order.
  auto st = conn.prepare("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
  while (st.step()) objects.push_back(st.column_text(0));
  // Ten tables and ten indexes. Moving a CREATE statement fails this check even when the resulting
  // schema is equivalent: idx_ref_malware_name, for example, is expected after the procedures
  // table and not right after ref_malware.
  EXPECT_EQ(objects, (Strings{"ref_actors", "idx_ref_actors_name", "idx_ref_actors_origin", "ref_actor_aliases",
                              "idx_ref_actor_aliases_actor", "idx_ref_actor_aliases_norm", "ref_techniques",
                              "idx_ref_techniques_name", "ref_actor_techniques", "idx_ref_actor_techniques_tid",
                              "ref_malware", "ref_actor_technique_procedures",
                              "idx_ref_actor_technique_procedures_unique", "idx_ref_malware_name",
                              "ref_actor_malware", "idx_ref_actor_malware_malware", "ref_sectors",
                              "ref_actor_sectors", "idx_ref_actor_sectors_sector", "ref_metadata"}));
}

// Running init_ref_schema on a filled database must neither alter the schema nor put seed values
// back over what was written since.
TEST_F(RefSchema, SeedsOnceAndKeepsWhatImportsWrote) {
  EXPECT_EQ(metadata(conn), (std::map<std::string, std::string>{{"actor_pack_version", "none"},
                                                                 {"last_pack_imported_at", "never"},
                                                                 {"mitre_pack_version", "none"},
                                                                 {"ref_schema_version", "1"}}));
  ref::set_ref_metadata(conn, "actor_pack_version", "actors_2025");
  ref::set_ref_metadata(conn, "malware_pack_source", "malware_families.json");
  std::string before = schema_snapshot(conn);

  ref::init_ref_schema(conn);  // the next start
  EXPECT_EQ(schema_snapshot(conn), before);
  auto meta = metadata(conn);
  // Four seeded keys plus malware_pack_source, which is not a seed, make five.
  EXPECT_EQ(meta.size(), 5u);
  EXPECT_EQ(meta["actor_pack_version"], "actors_2025");
  EXPECT_EQ(meta["malware_pack_source"], "malware_families.json");
  // A key that nothing has written since the first call still holds its seed.
  EXPECT_EQ(meta["mitre_pack_version"], "none");
}

// The key is already seeded, so both calls meet an existing row and the count stays at the four
// seeds.
TEST_F(RefSchema, SetRefMetadataReplacesOnlyTheValue) {
  ref::set_ref_metadata(conn, "last_pack_imported_at", "runtime-import");
  ref::set_ref_metadata(conn, "last_pack_imported_at", "runtime-seed");
  auto meta = metadata(conn);
  EXPECT_EQ(meta.size(), 4u);
  EXPECT_EQ(meta["last_pack_imported_at"], "runtime-seed");
  // Values are bound, never spliced into the statement.
  ref::set_ref_metadata(conn, "k'); DROP TABLE ref_metadata; --", "v'");
  // Reading the entry back shows that the table still exists and that the quotes in key and value
  // came through unchanged.
  EXPECT_EQ(metadata(conn)["k'); DROP TABLE ref_metadata; --"], "v'");
}

// A second upsert of the same family keeps the row's id and created_at, and overwrites the rest.
// An absent argument stores NULL; it does not mean "leave as it is".
TEST_F(RefSchema, UpsertMalwareReplacesEveryListedColumn) {
  std::int64_t id = ref::upsert_ref_malware(conn, "Emotet", "loader", "actors_pack");
  MalwareRow first = malware_row(conn, "Emotet");
  EXPECT_EQ(first.id, id);
  EXPECT_EQ(first.malware_type, std::optional<std::string>("loader"));
  EXPECT_EQ(first.source_pack, std::optional<std::string>("actors_pack"));
  EXPECT_EQ(first.description, std::nullopt);

  // Age both stamps so the second call's updated_at is visibly new.
  conn.execute("UPDATE ref_malware SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00', "
               "description = 'stale'");
  // The returned id must be that of the existing row on the update path too. The two nullopt
  // arguments have to wipe "loader" and "actors_pack".
  EXPECT_EQ(ref::upsert_ref_malware(conn, "Emotet", std::nullopt, std::nullopt), id);
  MalwareRow second = malware_row(conn, "Emotet");
  EXPECT_EQ(second.malware_type, std::nullopt);
  EXPECT_EQ(second.source_pack, std::nullopt);
  // The description is no argument of the call, yet the update clears it: the 'stale' text set
  // above must be gone.
  EXPECT_EQ(second.description, std::nullopt);
  EXPECT_EQ(second.created_at, "2000-01-01 00:00:00");
  EXPECT_NE(second.updated_at, "2000-01-01 00:00:00");
  auto count = conn.prepare("SELECT COUNT(*) FROM ref_malware");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column_int64(0), 1);
}

// Names are neither trimmed nor case-folded, so these three spellings make three rows. The final
// count also covers the pair that is not compared directly, lower and spaced.
TEST_F(RefSchema, FamilyNamesAreExactAndCaseSensitive) {
  std::int64_t upper = ref::upsert_ref_malware(conn, "Emotet", std::nullopt, std::nullopt);
  std::int64_t lower = ref::upsert_ref_malware(conn, "emotet", std::nullopt, std::nullopt);
  std::int64_t spaced = ref::upsert_ref_malware(conn, " Emotet", std::nullopt, std::nullopt);
  EXPECT_NE(upper, lower);
  EXPECT_NE(upper, spaced);
  auto st = conn.prepare("SELECT COUNT(*) FROM ref_malware");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_int64(0), 3);
}

TEST_F(RefSchema, ConstraintsAreEnforced) {
  // Fixed ids let the statements below refer to the actors without a lookup.
  conn.execute("INSERT INTO ref_actors(id, canonical_name) VALUES (1, 'APT-A'), (2, 'APT-B')");
  conn.execute("INSERT INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES (1, 'Fancy', 'fancy')");
  static const char* const rejected[] = {
      // One normalised alias belongs to at most one actor.
      "INSERT INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES (2, 'FANCY', 'fancy')",
      // Link rows need their parents (foreign keys are on).
      "INSERT INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES (99, 'x', 'x')",
      "INSERT INTO ref_actor_techniques(actor_id, technique_id) VALUES (1, 'T9999')",
      "INSERT INTO ref_actor_malware(actor_id, malware_id) VALUES (1, 42)",
      "INSERT INTO ref_actors(canonical_name) VALUES ('APT-A')",
      "INSERT INTO ref_techniques(technique_id) VALUES ('T1')",  // name is NOT NULL
  };
  // A refused INSERT leaves no row behind, so the cases do not depend on their order. T9999,
  // malware 42 and actor 99 have no parent row, and the second 'APT-A' breaks the uniqueness of
  // canonical_name.
  for (const char* sql : rejected) EXPECT_THROW(conn.execute(sql), velka::db::DbError) << sql;

  // Procedures: AUTOINCREMENT ids and one row per (actor, technique, text).
  conn.execute("INSERT INTO ref_techniques(technique_id, technique_name) VALUES ('T1059', 'Command and Scripting Interpreter')");
  // The same text runs twice: the first run stores the row, the second meets the unique index.
  const char* proc = "INSERT INTO ref_actor_technique_procedures(actor_id, technique_id, procedure_text) VALUES (1, 'T1059', 'uses PowerShell')";
  conn.execute(proc);
  EXPECT_THROW(conn.execute(proc), velka::db::DbError);
  // SQLite creates sqlite_sequence when a table with AUTOINCREMENT is made, so its presence shows
  // the keyword is in use. It keeps the ids of deleted rows from being given out again.
  auto st = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_sequence'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_int64(0), 1);

  // Deleting an actor cascades to its links.
  conn.execute("DELETE FROM ref_actors WHERE id = 1");
  // Before the delete, actor 1 has one alias, 'Fancy', and one procedure, a sum of 2. The sum
  // reaches 0 only if both tables cascade.
  auto left = conn.prepare("SELECT (SELECT COUNT(*) FROM ref_actor_aliases) + (SELECT COUNT(*) FROM ref_actor_technique_procedures)");
  ASSERT_TRUE(left.step());
  EXPECT_EQ(left.column_int64(0), 0);
}

// Uses a plain TEST because the fixture would create the schema. The writers must report the
// missing tables as DbError and not create them on the fly.
TEST(RefSchemaErrors, WritersFailWithoutTheSchema) {
  Connection conn = Connection::open(":memory:");
  EXPECT_THROW(ref::set_ref_metadata(conn, "k", "v"), velka::db::DbError);
  EXPECT_THROW(ref::upsert_ref_malware(conn, "Emotet", std::nullopt, std::nullopt), velka::db::DbError);
}
