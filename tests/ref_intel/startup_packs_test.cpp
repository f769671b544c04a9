// The reference packs through the built program: imported at start-up from
// VELKA_TI_REFERENCE_DIR, and a broken pack reported without ending the run.
#include <gtest/gtest.h>

#include <filesystem>

#include "shared/core/db.h"
#include "tests/support/support.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::test {
namespace {

// A table name cannot be bound as a parameter, so it is joined into the text; callers pass fixed
// names. COUNT(*) yields one row even for an empty table, so -1 means that no row came back and
// cannot match an expected count.
std::int64_t count(db::Connection& c, const std::string& table) {
  db::Statement st = c.prepare("SELECT COUNT(*) FROM " + table);
  return st.step() ? st.column_int64(0) : -1;
}

// Only the MITRE pack varies between tests. The actor pack always brings one actor, APT1, with one
// alias and the family WEBC2, and the malware pack brings two families.
void write_packs(const TempDir& refs, const char* mitre) {
  write_file(refs / "actors_mitre_baseline.json",
             R"({"pack_name": "fixture", "actors": [{"canonical_name": "APT1", "aliases": ["Comment Crew"],
                 "malware": [{"family_name": "WEBC2"}]}]})");
  write_file(refs / "mitre_tech_baseline.json", mitre);
  write_file(refs / "malware_families.json", R"([["Emotet"], ["QakBot"]])");
}

TEST(StartUpPacks, StatsImportsTheFixturePacks) {
  Installation inst;
  TempDir refs;
  write_packs(refs, R"({"techniques": [["T1", "One", null, null, null]],
      "actor_techniques": [["APT1", "T1", null, null, null], ["Nobody", "T1", null, null, null]]})");
  ProgramRun r = inst.run({"stats"}, RunOptions{{}, {{"VELKA_TI_REFERENCE_DIR", refs.path().string()}}, {}, ""});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // A link to an unknown actor costs one line on stderr, while the exit status stays 0 and the
  // other link is still stored: two links given, one row counted below.
  EXPECT_EQ(r.err, "MITRE actor-technique skipped, actor not found: Nobody -> T1\n");
  db::Connection c = db::Connection::open((inst.bin_dir() / "ti.db").string());
  EXPECT_EQ(count(c, "ref_actors"), 1);
  EXPECT_EQ(count(c, "ref_actor_techniques"), 1);
  // WEBC2 comes from the actor pack, Emotet and QakBot from the malware pack.
  EXPECT_EQ(count(c, "ref_malware"), 3);
  // The inner query sorts by key so that the joined text can be compared as one string.
  db::Statement meta = c.prepare("SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM ref_metadata ORDER BY key)");
  meta.step();
  // The actor version is the pack_name inside its file. The MITRE fixture has no pack_name, and
  // its version is the file name without the extension.
  EXPECT_EQ(meta.column_text(0),
            "actor_pack_version=fixture last_pack_imported_at=runtime-seed malware_pack_source=malware_families.json "
            "mitre_pack_version=mitre_tech_baseline ref_schema_version=1");
}

// Runs the program three times over one database: with actor and malware writes refused, with the
// refusals lifted, and with an actor pack that is not valid JSON. The exit status must be 0 each
// time.
TEST(StartUpPacks, BrokenPacksPrintTheirLineAndTheRunGoesOn) {
  Installation inst;
  TempDir refs;
  // The link names a technique that is stored nowhere.
  write_packs(refs, R"({"actor_techniques": [["APT1", "T404", null, null, null]]})");
  {
    // Refusals planted in the database make the actor and malware writes fail.
    db::Connection c = db::Connection::open((inst.bin_dir() / "ti.db").string());
    // The program has not run yet, so the test creates the tables itself; a trigger needs its
    // table to exist.
    ref_intel::init_ref_schema(c);
    c.execute_batch(
        "CREATE TRIGGER no_actors BEFORE INSERT ON ref_actors BEGIN SELECT RAISE(ABORT, 'actors refused'); END;"
        "CREATE TRIGGER no_malware BEFORE INSERT ON ref_malware BEGIN SELECT RAISE(ABORT, 'malware refused'); END;");
  }
  // The three runs share these options, so they read the same pack folder and a pack rewritten
  // between runs is picked up.
  RunOptions env{{}, {{"VELKA_TI_REFERENCE_DIR", refs.path().string()}}, {}, ""};
  ProgramRun r = inst.run({"stats"}, env);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // With its insert refused, APT1 is not stored, so the link stops at the actor check and its
  // missing technique does not come up. The lines also fix the order of the imports: actors,
  // MITRE, malware.
  EXPECT_EQ(r.err,
            "actor pack import skipped: actors refused\n"
            "MITRE actor-technique skipped, actor not found: APT1 -> T404\n"
            "malware pack import failed: malware refused\n");

  {
    db::Connection c = db::Connection::open((inst.bin_dir() / "ti.db").string());
    c.execute_batch("DROP TRIGGER no_actors; DROP TRIGGER no_malware;");
  }
  r = inst.run({"stats"}, env);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // APT1 is stored this time, so the link passes the actor check and reaches the insert. There the
  // missing T404 breaks the foreign key, which ends the MITRE import instead of skipping one link.
  EXPECT_EQ(r.err, "mitre tech pack import skipped: FOREIGN KEY constraint failed\n");

  // Counted from 0, the object closes at byte 32 and the stray comma stands at byte 34, the
  // position expected in the message.
  write_file(refs / "actors_mitre_baseline.json", "{\"pack_name\": \"p\", \"actors\": [] } ,");
  r = inst.run({"stats"}, env);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Calling rfind with position 0 tests for a prefix, since it can match only at the start.
  EXPECT_EQ(r.err.rfind("failed to load actor pack: syntax error", 0), 0u) << r.err;
  // APT1 is still stored from the run before, so the MITRE pack fails on the foreign key again
  // although the actor pack could not be read.
  EXPECT_NE(r.err.find("(byte 34)\nmitre tech pack import skipped: FOREIGN KEY constraint failed\n"),
            std::string::npos)
      << r.err;
}

// Every reference table but its timestamps, one line per row in quote()
// form, rows sorted; the golden files were made from the import as it
// writes rows on every start.
std::string dump_reference_tables(db::Connection& c) {
  // The column lists leave out created_at and updated_at, which differ between runs. Names must be
  // separated by exactly a comma and one space, because the loop below splits on that. Changing
  // the order of tables or columns changes the dump and so breaks the golden files.
  static const char* const kTables[][2] = {
      {"ref_actors", "id, canonical_name, short_name, description, origin_country, motivation, first_seen, "
                     "last_seen, active, confidence, source_pack"},
      {"ref_actor_aliases", "id, actor_id, alias, alias_norm"},
      {"ref_techniques", "technique_id, technique_name, tactic, platform, description, source_pack"},
      {"ref_actor_techniques", "actor_id, technique_id, prevalence, confidence, note, source_pack"},
      {"ref_malware", "id, family_name, description, malware_type, source_pack"},
      {"ref_actor_technique_procedures", "id, actor_id, technique_id, procedure_text, context_type, context_name, "
                                         "reference_name, reference_url, reference_external_id, source_pack"},
      {"ref_actor_malware", "actor_id, malware_id, confidence, note, source_pack"},
      {"ref_sectors", "id, sector_name"},
      {"ref_actor_sectors", "actor_id, sector_id, confidence, note, source_pack"},
      {"ref_metadata", "key, value"},
  };
  std::string out;
  for (const auto& [table, columns] : kTables) {
    std::string expr;
    std::string rest = columns;
    // Splits the list and wraps each name. For "id, sector_name" the first comma is at 2, giving
    // "id", and start moves to 4; no comma follows, so "sector_name" is the last. The result is
    // quote(id) || '|' || quote(sector_name).
    for (std::size_t start = 0; start <= rest.size();) {
      std::size_t comma = rest.find(", ", start);
      std::string column = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // In SQLite, joining NULL with || makes the whole result NULL. quote() turns it into the
      // word NULL first, which also keeps it apart from an empty text, written as ''.
      expr += (expr.empty() ? "" : " || '|' || ") + ("quote(" + column + ")");
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    out += std::string("# ") + table + "\n";
    // Sorts by the joined text, not by number, so a row with id 10 comes before one with id 2.
    db::Statement st = c.prepare("SELECT " + expr + " FROM " + table + " ORDER BY 1");
    while (st.step()) out += st.column_text(0) + "\n";
  }
  return out;
}

// The value changes when another connection commits, not for commits made on c itself. Two
// readings can be compared only if they come from the same open connection, so the tests keep one
// watcher across the runs.
std::int64_t data_version(db::Connection& c) {
  db::Statement st = c.prepare("PRAGMA data_version");
  return st.step() ? st.column_int64(0) : -1;
}

// A start over the packs the database already holds commits nothing that
// another connection could see, and a changed pack gives the rows of its
// full import.
TEST(StartUpPacks, RowsMatchTheFullImportAndAnUnchangedStartWritesNothing) {
  const std::filesystem::path data = std::filesystem::path(VELKA_SOURCE_DIR) / "tests/ref_intel/data/unchanged_rows";
  Installation inst;
  const std::filesystem::path db_file = inst.bin_dir() / "ti.db";
  // Both pack sets give the same two lines, and a start that writes nothing must still print them,
  // so one check serves all three calls.
  auto start = [&](const char* packs) {
    ProgramRun r = inst.run({"stats"}, RunOptions{{}, {{"VELKA_TI_REFERENCE_DIR", (data / packs).string()}}, {}, ""});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err,
              "MITRE actor-technique skipped, actor not found: apt28 -> T1\n"
              "MITRE procedure skipped, actor not found: Fancy Bear -> T1\n");
  };

  start("v1");
  // Opened after the first start, so that import is not part of the change being measured.
  db::Connection watcher = db::Connection::open(db_file.string());
  EXPECT_EQ(dump_reference_tables(watcher), read_file(data / "golden" / "v1.txt"));
  const std::int64_t before = data_version(watcher);
  start("v1");
  EXPECT_EQ(data_version(watcher), before);
  EXPECT_EQ(dump_reference_tables(watcher), read_file(data / "golden" / "v1.txt"));
  // One row of each pack changed.
  start("v2");
  // Also proves that the watcher does notice a commit by the program, without which the equality
  // above would mean little.
  EXPECT_NE(data_version(watcher), before);
  EXPECT_EQ(dump_reference_tables(watcher), read_file(data / "golden" / "v2.txt"));
}

// A start over the packs and tables of the last complete import reads no
// row and prints that import's lines again; a change made to the tables by
// other means since then makes the next start import in full, which puts
// the rows back.
TEST(StartUpPacks, ChangedTablesAreImportedAgainOverUnchangedPacks) {
  const std::filesystem::path data = std::filesystem::path(VELKA_SOURCE_DIR) / "tests/ref_intel/data/unchanged_rows";
  // Each statement touches a different table. The technique edit adds a single trailing space, so
  // even a small difference must be noticed.
  static const char* const kChanges[] = {
      "UPDATE ref_actors SET description = 'edited'",
      "UPDATE ref_techniques SET technique_name = technique_name || ' '",
      "UPDATE ref_metadata SET value = 'none' WHERE key = 'actor_pack_version'",
      "UPDATE ref_actor_techniques SET note = 'x'",
      "DELETE FROM ref_actor_aliases",
  };
  for (const char* change : kChanges) {
    SCOPED_TRACE(change);
    // A new installation per change keeps one edit from hiding or causing the effect of the next.
    Installation inst;
    const std::filesystem::path db_file = inst.bin_dir() / "ti.db";
    auto start = [&] {
      ProgramRun r = inst.run({"stats"}, RunOptions{{}, {{"VELKA_TI_REFERENCE_DIR", (data / "v1").string()}}, {}, ""});
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err,
                "MITRE actor-technique skipped, actor not found: apt28 -> T1\n"
                "MITRE procedure skipped, actor not found: Fancy Bear -> T1\n");
    };
    start();
    {
      // The edit goes through a connection outside the program, and the block closes it before the
      // next start.
      db::Connection c = db::Connection::open(db_file.string());
      c.execute(change);
    }
    start();
    db::Connection watcher = db::Connection::open(db_file.string());
    // The dump includes ids, so the deleted aliases must come back with the ids a first import
    // gives them.
    EXPECT_EQ(dump_reference_tables(watcher), read_file(data / "golden" / "v1.txt"));
    // The repairing import must itself count as the last complete one, so a further start is quiet
    // again.
    const std::int64_t before = data_version(watcher);
    start();
    EXPECT_EQ(data_version(watcher), before);
  }
}

// No reference folder is set here, so the run uses the installation's own packs. The first start
// fills the database and the second must commit nothing.
TEST(StartUpPacks, ASecondStartWithTheShippedPacksWritesNothing) {
  Installation inst;
  ASSERT_EQ(inst.run({"stats"}).exit_status, 0);
  db::Connection watcher = db::Connection::open((inst.bin_dir() / "ti.db").string());
  const std::int64_t before = data_version(watcher);
  ProgramRun r = inst.run({"stats"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(data_version(watcher), before);
}

}  // namespace
}  // namespace velka::test
