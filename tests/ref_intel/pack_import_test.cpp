// The three pack imports on a private database.
#include "velka-ti/ref_intel/packs.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "shared/core/db.h"
#include "tests/support/support.h"
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::ref_intel {
namespace {

using velka::test::TempDir;
using velka::test::write_file;

// Built around repeats. The six aliases reduce to three normal forms, "fancy bear", "apt28" and
// the empty one, across both actors. X-Agent is mentioned three times with differing types and
// confidences, and the sectors differ only in case. The second actor uses the array form at its
// full 14 elements: ten values, then the four lists. The \t is a JSON escape here, so the parsed
// alias holds a real tab.
const char* kActors = R"({"pack_name": "pk", "actors": [
 {"mitre_id": "G1", "canonical_name": "APT28", "description": "d", "active": false,
  "aliases": ["  Fancy \t Bear ", "APT28", "apt28", ""],
  "techniques": [{"technique_id": "T9"}],
  "malware": [{"family_name": "X-Agent", "malware_type": "malware", "confidence": "low"},
              {"family_name": "X-Agent", "confidence": "high"}],
  "sectors": [{"sector_name": "Finance"}, {"sector_name": "finance", "confidence": "c"}]},
 ["G2", "Lazarus", "L", null, "KP", null, null, null, null, null, ["fancy bear", " "],
  [], [["X-Agent", "tool", null]], [["Finance", null]]]
]})";

// "apt28" and "Fancy Bear" are there to miss: the first differs in case from the canonical name,
// the second is only an alias. The first two procedures differ in nothing but context_name.
const char* kMitre = R"({
 "techniques": [{"technique_id": "T1", "technique_name": "One", "description": "first"},
                ["T2", "Two", "tac", "win", null]],
 "actor_techniques": [{"actor_name": "APT28", "technique_id": "T2", "note": "n"},
                      {"actor_name": "apt28", "technique_id": "T1"},
                      {"actor_name": "Lazarus", "technique_id": "T1", "prevalence": ""}],
 "actor_technique_procedures": [
   {"actor_name": "APT28", "technique_id": "T1", "procedure_text": "p", "context_name": "first"},
   {"actor_name": "APT28", "technique_id": "T1", "procedure_text": "p", "context_name": "second"},
   {"actor_name": "Fancy Bear", "technique_id": "T1", "procedure_text": "q"}]})";

class PackImport : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own, hence an empty in-memory database with the reference
  // tables in place.
  PackImport() : conn_(db::Connection::open(":memory:")) { init_ref_schema(conn_); }

  // Writes the content byte for byte as given, so a test can also pass invalid UTF-8, and returns
  // the path as text for the import calls.
  std::string pack(const char* name, const std::string& content) {
    std::filesystem::path p = dir_ / name;
    write_file(p, content);
    return p.string();
  }
  // A table name can't be bound as a parameter, so it is pasted into the SQL; callers pass fixed
  // names. COUNT(*) yields one row even for an empty table, so the result of step needs no check.
  std::int64_t count(const std::string& table) {
    db::Statement st = conn_.prepare("SELECT COUNT(*) FROM " + table);
    st.step();
    return st.column_int64(0);
  }
  // Reads the first column of the first row and ignores any others, so callers narrow the query or
  // use group_concat. The two markers keep a missing row, a NULL and an empty string apart.
  std::string text(const std::string& sql) {
    db::Statement st = conn_.prepare(sql);
    if (!st.step()) return "<no row>";
    return st.is_null(0) ? "<null>" : st.column_text(0);
  }
  // Returns a fresh copy. Using [] on a missing key gives "" and adds it to that copy alone, so
  // testing for absence takes count().
  std::map<std::string, std::string> metadata() {
    std::map<std::string, std::string> out;
    db::Statement st = conn_.prepare("SELECT key, value FROM ref_metadata");
    while (st.step()) out[st.column_text(0)] = st.column_text(1);
    return out;
  }
  // Row counts of every reference table, to compare before and after.
  std::string snapshot() {
    // Holds counts and metadata, not column values. A changed description would go unnoticed, so
    // tests that care query the value as well.
    std::string out;
    for (const char* t : {"ref_actors", "ref_actor_aliases", "ref_techniques", "ref_actor_techniques",
                          "ref_malware", "ref_actor_technique_procedures", "ref_actor_malware", "ref_sectors",
                          "ref_actor_sectors"}) {
      out += std::string(t) + "=" + std::to_string(count(t)) + " ";
    }
    // The map iterates in key order, so two snapshots of the same state are equal as text.
    for (const auto& [k, v] : metadata()) out += k + "=" + v + " ";
    return out;
  }

  TempDir dir_;
  db::Connection conn_;
  std::ostringstream err_;
};

TEST_F(PackImport, ActorPackFillsTheTablesAndARerunAddsNoRow) {
  std::string path = pack("actors.json", kActors);
  EXPECT_EQ(import_actor_pack(conn_, path, err_), 2u);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(count("ref_actors"), 2);
  // Joins the integer and the text, so false stored as 0 and pack name "pk" read "0pk".
  EXPECT_EQ(text("SELECT active || source_pack FROM ref_actors WHERE canonical_name = 'APT28'"), "0pk");
  // The pack gives null for this actor's active field, and it is stored as 1.
  EXPECT_EQ(text("SELECT active FROM ref_actors WHERE canonical_name = 'Lazarus'"), "1");
  // "apt28" repeats APT28's normal form; Lazarus's "fancy bear" and blank alias were taken already.
  EXPECT_EQ(text("SELECT group_concat('[' || alias || '|' || alias_norm || ']', '') FROM "
                 "(SELECT * FROM ref_actor_aliases ORDER BY id)"),
            "[  Fancy \t Bear |fancy bear][APT28|apt28][|]");
  // Three mentions across two actors share one row, keyed by the family name.
  EXPECT_EQ(count("ref_malware"), 1);
  EXPECT_EQ(text("SELECT malware_type FROM ref_malware"), "tool");  // the later mention
  EXPECT_EQ(count("ref_actor_malware"), 2);
  // APT28 lists the family twice, first "low" and then "high". There is one link, and it carries
  // the later value.
  EXPECT_EQ(text("SELECT m.confidence FROM ref_actor_malware m JOIN ref_actors a ON a.id = m.actor_id "
                 "WHERE a.canonical_name = 'APT28'"),
            "high");
  EXPECT_EQ(count("ref_sectors"), 2);  // Finance and finance
  // Two links for APT28, one per spelling, and one for Lazarus make 3.
  EXPECT_EQ(count("ref_actor_sectors"), 3);
  // The pack does name T9, so this shows that the technique was left out and not just absent from
  // the input.
  EXPECT_EQ(count("ref_techniques") + count("ref_actor_techniques"), 0);  // only the MITRE pack writes them
  EXPECT_EQ(metadata()["actor_pack_version"], "pk");
  EXPECT_EQ(metadata()["last_pack_imported_at"], "runtime-import");

  std::string first = snapshot();
  // Ids and creation times would change if a rerun deleted rows and inserted them again; equal
  // counts alone couldn't show that.
  std::string created = text("SELECT group_concat(id || created_at) FROM ref_actors");
  // Still 2, because the result counts the actors in the pack and not the rows added.
  EXPECT_EQ(import_actor_pack(conn_, path, err_), 2u);
  EXPECT_EQ(snapshot(), first);
  EXPECT_EQ(text("SELECT group_concat(id || created_at) FROM ref_actors"), created);

  // Fields left out now are cleared; active comes back to 1.
  import_actor_pack(conn_, pack("actors2.json", R"({"pack_name": "pk2", "actors": [{"canonical_name": "APT28"}]})"),
                    err_);
  // Without ifnull, a NULL description would turn the whole joined text into NULL.
  EXPECT_EQ(text("SELECT active || ifnull(description, '<null>') FROM ref_actors WHERE canonical_name = 'APT28'"),
            "1<null>");
  EXPECT_EQ(count("ref_actor_aliases"), 3);  // nothing is deleted
}

TEST_F(PackImport, MitreBaselineLinksOnlyKnownActors) {
  // Has to run first: the baseline creates no actors and skips links whose actor isn't in the
  // table.
  import_actor_pack(conn_, pack("actors.json", kActors), err_);
  std::string path = pack("mitre.json", kMitre);
  import_mitre_baseline(conn_, path, err_);
  EXPECT_EQ(err_.str(),
            "MITRE actor-technique skipped, actor not found: apt28 -> T1\n"
            "MITRE procedure skipped, actor not found: Fancy Bear -> T1\n");
  EXPECT_EQ(count("ref_techniques"), 2);
  EXPECT_EQ(text("SELECT source_pack FROM ref_techniques WHERE technique_id = 'T1'"), "baseline");
  // Three links in the pack, less the one for "apt28".
  EXPECT_EQ(count("ref_actor_techniques"), 2);
  // The empty prevalence is stored as an empty string; a NULL would read "<null>".
  EXPECT_EQ(text("SELECT prevalence FROM ref_actor_techniques WHERE technique_id = 'T1'"), "");
  // Of three procedures one has no actor, and the other two share actor, technique and text, so
  // one row is left. It keeps the first context_name, whereas a repeated technique takes its later
  // values.
  EXPECT_EQ(count("ref_actor_technique_procedures"), 1);
  EXPECT_EQ(text("SELECT context_name FROM ref_actor_technique_procedures"), "first");
  EXPECT_EQ(metadata()["mitre_pack_version"], "mitre_tech_baseline");

  std::string first = snapshot();
  import_mitre_baseline(conn_, path, err_);
  EXPECT_EQ(snapshot(), first);

  // A technique listed again without its description loses it.
  import_mitre_baseline(conn_, pack("m2.json", R"({"techniques": [["T1", "Uno", null, null, null]]})"), err_);
  EXPECT_EQ(text("SELECT technique_name || ifnull(description, '<null>') FROM ref_techniques WHERE technique_id = 'T1'"),
            "Uno<null>");
}

TEST_F(PackImport, MalwarePackAndItsMetadata) {
  // A missing file and an empty list both return 0. They differ in the metadata, which is written
  // only when the pack could be read.
  EXPECT_EQ(import_malware_pack_counted(conn_, (dir_ / "missing.json").string()), 0u);
  EXPECT_EQ(metadata().count("malware_pack_source"), 0u);
  EXPECT_EQ(import_malware_pack_counted(conn_, pack("empty.json", "[]")), 0u);
  EXPECT_EQ(metadata()["malware_pack_source"], "malware_families.json");
  EXPECT_EQ(metadata()["last_pack_imported_at"], "runtime-seed");

  std::string path = pack("fam.json", R"([{"name": " Emotet\u3000", "malware_type": "m", "source_pack": "s"},
      {"name": "  "}, ["emotet"], ["Emotet", ["ignored"]]])");
  // The padded name is trimmed, ideographic space included, and the blank one is neither stored
  // nor counted. That leaves Emotet, emotet and Emotet again: 3 counted and 2 rows, since family
  // names differ by case here.
  EXPECT_EQ(import_malware_pack_counted(conn_, path), 3u);  // duplicates are upserted and counted again
  EXPECT_EQ(count("ref_malware"), 2);
  // The last Emotet gives no type, and this clears the "m" set by the first.
  EXPECT_EQ(text("SELECT ifnull(malware_type, '<null>') FROM ref_malware WHERE family_name = 'Emotet'"), "<null>");
  // A name kept from tagging is imported like any other.
  EXPECT_EQ(import_malware_pack_counted(conn_, pack("words.json", R"([{"name": "Maze", "match_name": false}])")), 1u);
  EXPECT_EQ(text("SELECT count(*) FROM ref_malware WHERE family_name = 'Maze'"), "1");
}

TEST_F(PackImport, BrokenPacksLeaveEverythingAsItWas) {
  import_actor_pack(conn_, pack("actors.json", kActors), err_);
  import_mitre_baseline(conn_, pack("mitre.json", kMitre), err_);
  import_malware_pack_counted(conn_, pack("fam.json", R"([["Emotet"]])"));
  std::string before = snapshot();
  // Drops the two "actor not found" lines from the baseline import, so the lines read below come
  // from the broken packs.
  err_.str("");

  // The valid actor "New" stands before the broken one. The unchanged snapshot shows that the
  // whole pack is parsed before anything is written. The empty object starts after 59 bytes, hence
  // column 60.
  std::string bad_actors = pack("a.json", R"({"pack_name": "new", "actors": [{"canonical_name": "New"}, {}]})");
  EXPECT_EQ(import_actor_pack(conn_, bad_actors, err_), 0u);
  import_actor_pack(conn_, (dir_ / "none.json").string(), err_);
  import_mitre_baseline(conn_, pack("m.json", R"({"techniques": [["T7", "Seven", null, null, null]], "x": })"), err_);
  import_mitre_baseline(conn_, pack("bin.json", "{\"techniques\": [\"\xff\"]}"), err_);
  EXPECT_EQ(import_malware_pack_counted(conn_, pack("f.json", R"([["New family"], {"name": "E", "aliases": null}])")),
            0u);
  EXPECT_EQ(snapshot(), before);
  std::istringstream lines(err_.str());
  std::string line;
  for (const char* want : {"failed to load actor pack: pack.actors[1] at line 1, column 60 (byte 59): missing field",
                           "failed to load actor pack: No such file or directory",
                           "failed to load MITRE baseline pack: syntax error", "failed to load MITRE baseline pack: "}) {
    ASSERT_TRUE(std::getline(lines, line)) << err_.str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind(want, 0), 0u) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;  // the malware pack says nothing
}

// A failing statement stops the import; what was written before it stays,
// and the metadata is not updated.
TEST_F(PackImport, AFailingStatementKeepsTheRowsBeforeIt) {
  // Lets the import fail midway: Alpha is inserted before the refused row and Gamma would come
  // after it.
  conn_.execute_batch(
      "CREATE TRIGGER no_beta BEFORE INSERT ON ref_actors WHEN NEW.canonical_name = 'Beta' "
      "BEGIN SELECT RAISE(ABORT, 'Beta refused'); END;");
  std::string path = pack("a.json", R"({"pack_name": "p", "actors": [{"canonical_name": "Alpha", "aliases": ["a"]},
      {"canonical_name": "Beta"}, {"canonical_name": "Gamma"}]})");
  try {
    import_actor_pack(conn_, path, err_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Beta refused");
  }
  EXPECT_EQ(text("SELECT group_concat(canonical_name) FROM ref_actors"), "Alpha");
  EXPECT_EQ(count("ref_actor_aliases"), 1);
  // "none" is the value from before any import; the version is written only once all the actors
  // are in.
  EXPECT_EQ(metadata()["actor_pack_version"], "none");

  // An unknown technique fails on its foreign key: techniques and earlier
  // links stay, later links and all procedures do not.
  std::string mitre = pack("m.json", R"({"techniques": [["T1", "One", null, null, null]],
      "actor_techniques": [["Alpha", "T1", null, null, null], ["Alpha", "t1", null, null, null],
                           ["Alpha", "T2", null, null, null]],
      "actor_technique_procedures": [["Alpha", "T1", "p", null, null, null, null, null]]})");
  // The second link uses "t1", which doesn't match the stored "T1" because technique ids are
  // case-sensitive. It fails before the "T2" link is tried.
  try {
    import_mitre_baseline(conn_, mitre, err_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(count("ref_techniques"), 1);
  // The first link remains, so the failed statement didn't undo the ones before it.
  EXPECT_EQ(count("ref_actor_techniques"), 1);
  EXPECT_EQ(count("ref_actor_technique_procedures"), 0);
  EXPECT_EQ(metadata()["mitre_pack_version"], "none");
  // The connection is usable again: no transaction was left open.
  import_malware_pack_counted(conn_, pack("f.json", R"([["Emotet"]])"));
  EXPECT_EQ(count("ref_malware"), 1);
}

// A key given twice in a pack: the later occurrence decides its row, and a
// failure between the two leaves the earlier values.
TEST_F(PackImport, ARepeatedKeyEndsAsIfEveryOccurrenceWasWritten) {
  std::string mitre = pack("m.json", R"({"techniques": [["T1", "A", null, null, null], ["T2", "X", null, null, null],
      ["T1", "B", null, null, null]]})");
  import_mitre_baseline(conn_, mitre, err_);
  EXPECT_EQ(text("SELECT technique_name FROM ref_techniques WHERE technique_id = 'T1'"), "B");
  // The rerun starts with B stored. If the last occurrence were skipped for matching that value,
  // the A written just before it would remain, so each occurrence must be judged against what the
  // earlier ones leave behind.
  import_mitre_baseline(conn_, mitre, err_);
  EXPECT_EQ(text("SELECT technique_name FROM ref_techniques WHERE technique_id = 'T1'"), "B");

  conn_.execute_batch(
      "CREATE TRIGGER no_t2 BEFORE INSERT ON ref_techniques WHEN NEW.technique_id = 'T2' "
      "BEGIN SELECT RAISE(ABORT, 'T2 refused'); END;");
  // T2's statement fails.
  std::string changed = pack("m2.json", R"({"techniques": [["T1", "A", null, null, null],
      ["T2", "Y", null, null, null], ["T1", "B", null, null, null]]})");
  // T2 changes from X to Y, so its row really needs writing and the trigger gets its chance to
  // refuse.
  EXPECT_THROW(import_mitre_baseline(conn_, changed, err_), Error);
  // T1 held B before this import. The first occurrence set it to A, T2 failed, and the second
  // occurrence was never reached.
  EXPECT_EQ(text("SELECT technique_name FROM ref_techniques WHERE technique_id = 'T1'"), "A");

  // The same for actors, their family links and the family rows.
  std::string actors = pack("a.json", R"({"pack_name": "p", "actors": [
      {"canonical_name": "Alpha", "malware": [["Fam", "one", "low"], ["Fam", "two", "high"]]},
      {"canonical_name": "Beta"}, {"canonical_name": "Alpha", "description": "later"}]})");
  import_actor_pack(conn_, actors, err_);
  EXPECT_EQ(text("SELECT coalesce(description, '-') FROM ref_actors WHERE canonical_name = 'Alpha'"), "later");
  conn_.execute_batch(
      "CREATE TRIGGER no_beta BEFORE INSERT ON ref_actors WHEN NEW.canonical_name = 'Beta' "
      "BEGIN SELECT RAISE(ABORT, 'Beta refused'); END;");
  std::string beta_changed = pack("a2.json", R"({"pack_name": "p", "actors": [
      {"canonical_name": "Alpha", "malware": [["Fam", "one", "low"], ["Fam", "two", "high"]]},
      {"canonical_name": "Beta", "description": "new"}, {"canonical_name": "Alpha", "description": "later"}]})");
  EXPECT_THROW(import_actor_pack(conn_, beta_changed, err_), Error);
  // The first Alpha has no description and cleared "later"; Beta then stopped the import before
  // the second Alpha could set it again.
  EXPECT_EQ(text("SELECT coalesce(description, '-') FROM ref_actors WHERE canonical_name = 'Alpha'"), "-");
  // Both mentions of Fam belong to the first Alpha, so they were written before Beta was tried,
  // and the second one decided the values.
  EXPECT_EQ(text("SELECT malware_type || ' ' || confidence FROM ref_malware JOIN ref_actor_malware ON id = malware_id"),
            "two high");
}

TEST(NormalizeAlias, TrimsLowersAndJoinsWords) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows: the
  // C of COLE would otherwise join \x89.
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"  Fancy \t Bear ", "fancy bear"},
      {"APT28", "apt28"},
      {"", ""},
      {" \xE3\x80\x80 ", ""},                          // ideographic space only
      {"\xC3\x89" "COLE\xC2\xA0Z", "\xC3\xA9" "cole z"},  // É, no-break space
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},          // İ: the full mapping
      {"\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1"},
      {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},       // zero-width space is not white space
  };
  // Lowering can lengthen the text: the two bytes of İ become three, an i and a combining dot.
  for (const auto& c : cases) EXPECT_EQ(normalize_alias(c.in), c.want) << c.in;
}

TEST(MalwareFamilies, FirstUsableCandidateWinsThenTheBuiltInList) {
  TempDir dir;
  write_file(dir / "broken.json", R"([{"name": "A", "aliases": null}])");
  write_file(dir / "blank.json", R"([{"name": " ", "aliases": ["	"]}])");
  // Names and aliases go into one list, trimmed, without blanks, and compared regardless of case
  // with the first spelling kept. Seven entries shrink to three. The import above differs, storing
  // Emotet and emotet as separate rows.
  write_file(dir / "good.json",
             R"([{"name": "Emotet", "aliases": ["Heodo", " ", "emotet"]}, ["EMOTET"], [" Qak Bot "]])");
  write_file(dir / "other.json", R"([["Other"]])");
  std::vector<std::filesystem::path> candidates{dir / "missing.json", dir / "broken.json", dir / "blank.json",
                                                dir / "good.json", dir / "other.json"};
  // "Other" is missing from the result because the search stops at the first file that yields a
  // name; lists aren't merged.
  EXPECT_EQ(load_malware_families(candidates), (std::vector<std::string>{"Emotet", "Heodo", "Qak Bot"}));

  std::vector<std::string> builtin = load_malware_families({dir / "missing.json", dir / "blank.json"});
  // An ASSERT, since the fixed indexes below would run past the end of a shorter list.
  ASSERT_EQ(builtin.size(), 37u);
  EXPECT_EQ(builtin, builtin_malware_families());
  // These entries pin the order of the built-in list, so inserting a name before them breaks the
  // test even if the total is adjusted.
  EXPECT_EQ(builtin[12], "Cobalt Strike");
  EXPECT_EQ(builtin[16], "Cl0p");
  EXPECT_EQ(builtin.back(), "SystemBC");

  // Names that are ordinary words stay out of the list, their aliases do not.
  write_file(dir / "screened.json", R"([{"name": "Maze", "aliases": ["ChaCha"], "match_name": false},
      {"name": "LockBit", "match_name": true}, {"name": "Cuba", "match_name": false}, ["Cuba Ransomware"]])");
  EXPECT_EQ(load_malware_families({dir / "screened.json"}),
            (std::vector<std::string>{"ChaCha", "LockBit", "Cuba Ransomware"}));
  // A match_name that isn't a boolean spoils the whole file, not just the one family, so the next
  // candidate is used.
  write_file(dir / "bad_mark.json", R"([{"name": "Maze", "match_name": "no"}])");
  EXPECT_EQ(load_malware_families({dir / "bad_mark.json", dir / "other.json"}), (std::vector<std::string>{"Other"}));

  std::vector<std::filesystem::path> where = malware_family_candidates();
  ASSERT_EQ(where.size(), 3u);
  EXPECT_EQ(where[0], "assets/reference/malware_families.json");
  // Strips the file name, "reference" and "assets", which leaves a path ending in "..". The
  // candidate must therefore stay unnormalised, or the ".." would be folded away.
  EXPECT_EQ(where[2].parent_path().parent_path().parent_path().filename(), "..");
}

}  // namespace
}  // namespace velka::ref_intel
