// The database subcommands, run through the built program on a seeded
// database beside it.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/schema/tables.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Test and program share one ti.db: db() opens it in this process, while run() starts the program
// as a process of its own. Set-up connections sit in inner blocks so that they are closed before
// the program opens the file.
class StoreCommands : public ::testing::Test {
 protected:
  std::string db_path() const { return (inst.bin_dir() / "ti.db").string(); }
  db::Connection db() const { return open_seeded(db_path()); }
  ProgramRun run(const std::vector<std::string>& args) const { return inst.run(args); }
  std::string work_file(const std::string& name) const { return (inst.work_dir() / name).string(); }

  Installation inst;
};

// ---- retain / reset-db ------------------------------------------------------

TEST_F(StoreCommands, RetainMarksOldItemsJunkAndDeletesVeryOldOnesWithTheirRows) {
  // Declared outside the block because the ids are needed after the set-up connection has closed.
  std::int64_t recent, week_old, undated, ancient;
  {
    db::Connection c = db();
    // The ages bracket both limits: 6 days stays, 8 days turns to junk and 31 days is deleted.
    recent = insert_item(c, {.url = "https://a.example/6d", .published_at = days_ago(6)});
    week_old = insert_item(c, {.url = "https://a.example/8d", .published_at = days_ago(8)});
    // Without a publication date the age comes from first_seen_at, so 9 days makes this one junk
    // too.
    undated = insert_item(c, {.url = "https://a.example/nopub", .first_seen_at = days_ago(9)});
    ancient = insert_item(c, {.url = "https://a.example/31d", .published_at = days_ago(31)});
    insert_ioc(c, ancient, "ip", "8.8.8.8");
    insert_ioc(c, recent, "ip", "8.8.4.4");
    insert_artifact(c, ancient, "yara", "r", "rule r { condition: true }");
    c.execute("INSERT INTO tags(name, kind) VALUES ('APT1','actor')");
    // Tag id 1 is the row inserted just above, the first in an empty tags table.
    c.execute("INSERT INTO item_tags(item_id, tag_id) VALUES (?1, 1)", ancient);
    c.execute("INSERT INTO item_techniques VALUES (?1, 'T1566', 'Phishing')", ancient);
    c.execute("INSERT INTO item_cves VALUES (?1, 'CVE-2024-1234')", ancient);
    c.execute("INSERT INTO item_malware VALUES (?1, 'Emotet')", ancient);
  }
  ProgramRun r = run({"retain"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  db::Connection c = db();
  auto junk = [&](std::int64_t id) {
    return count(c, "SELECT is_junk FROM items WHERE id=" + std::to_string(id));
  };
  EXPECT_EQ(junk(recent), 0);
  EXPECT_EQ(junk(week_old), 1);
  EXPECT_EQ(junk(undated), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM items WHERE id=" + std::to_string(ancient)), 0);
  // The set-up gave the ancient item a row in each of these tables, so a zero here means a
  // deletion and not a table that was empty from the start. A new table with rows per item needs
  // both an insert above and a name here.
  for (const char* table : {"iocs", "item_tags", "artifacts", "item_techniques", "item_cves", "item_malware"}) {
    EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM ") + table + " WHERE item_id=" +
                           std::to_string(ancient)), 0) << table;
  }
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM iocs"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tags"), 1);  // tags themselves stay

  // A second run must change nothing more: the recent, week-old and undated items remain, and
  // being junk already does not get an item deleted.
  ProgramRun again = run({"retain"});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM items"), 3);
}

// Marking junk and deleting old items must succeed or fail together. The 8-day item would be
// marked and the 40-day item deleted; when the delete fails, the mark has to be undone as well.
TEST_F(StoreCommands, FailedRetentionLeavesNothingHalfApplied) {
  std::int64_t old;
  {
    db::Connection c = db();
    insert_item(c, {.url = "https://a.example/8d", .published_at = days_ago(8)});
    old = insert_item(c, {.url = "https://a.example/40d", .published_at = days_ago(40)});
    // A row the retention cannot delete its item past: an unknown table that
    // references items without cascade makes the item delete fail.
    c.execute_batch(
        "CREATE TABLE pinned(item_id INTEGER REFERENCES items(id));"
        "INSERT INTO pinned VALUES (" + std::to_string(old) + ");");
  }
  ProgramRun r = run({"retain"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("Error: FOREIGN KEY constraint failed"), std::string::npos) << r.err;
  db::Connection c = db();
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM items WHERE is_junk=1"), 0);
  // Both items are still there, including the one that was due for deletion.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM items"), 2);
}

TEST_F(StoreCommands, ResetDropsEverythingAndTheNextStartRebuilds) {
  {
    db::Connection c = db();
    insert_item(c, {.url = "https://a.example/1", .published_at = days_ago(1)});
    // Made by hand so that the reset meets tables holding more than the basic schema. IF NOT
    // EXISTS lets the line pass whether or not the seeded database already has the table.
    c.execute("CREATE TABLE IF NOT EXISTS stix_objects(id TEXT PRIMARY KEY, type TEXT, raw TEXT)");
    // Made by the enrichment run, not by the schema batch.
    c.execute("CREATE TABLE IF NOT EXISTS ioc_enrichment_attempts(id INTEGER PRIMARY KEY, ioc TEXT, ioc_type TEXT, attempted_at TEXT)");
    c.execute("CREATE TABLE IF NOT EXISTS ioc_enrichment_answers(ioc TEXT, ioc_type TEXT, source INTEGER, answer TEXT)");
  }
  ProgramRun r = run({"reset-db"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Database reset (all data removed).\n");
  {
    // Opened directly, because db() would set up the schema again and the count could not be zero.
    db::Connection c = db::Connection::open(db_path());
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 0);
  }
  // An ordinary command is enough to trigger the rebuild, since the tables are made at start-up.
  ProgramRun next = run({"stats"});
  ASSERT_EQ(next.exit_status, 0) << next.err;
  EXPECT_NE(next.out.find(" - Articles ingested: 0\n"), std::string::npos);
  db::Connection c = db::Connection::open(db_path());
  // This again uses a plain connection, so the items table found here was made by the program and
  // not by the test.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='items'"), 1);
  EXPECT_GT(count(c, "SELECT COUNT(*) FROM ref_actors"), 0);  // packs imported again
}

// Every way the program makes a table (start-up with its packs, the
// enrichment run, the TAXII pull): each table it makes is in the list of
// tables, and reset-db drops every one of them.
TEST_F(StoreCommands, EveryTableTheProgramMakesIsListedAndResetLeavesNone) {
  // A minimal TAXII server: discovery names one API root, the root lists one collection, and that
  // collection has no objects. "more": false ends the paging after the first answer, so the pull
  // makes its tables without storing any threat data.
  LocalServer taxii;
  const std::string kTaxiiType = "application/taxii+json;version=2.1";
  taxii.server().Get("/taxii2/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"title":"T","default":"/api1/","api_roots":["/api1/"]})", kTaxiiType);
  });
  taxii.server().Get("/api1/collections/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"collections":[{"id":"c1","title":"Enterprise ATT&CK"}]})", kTaxiiType);
  });
  taxii.server().Get("/api1/collections/c1/objects/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"objects":[],"more":false})", kTaxiiType);
  });
  taxii.start();
  // Port 9 on the loopback address stands in for the lookup service, so requests to that base stay
  // on this machine. The key is a dummy.
  const RunOptions keyed{.set_env = {{"VT_API_KEY", "k"}, {"VELKA_TI_VT_BASE", "http://127.0.0.1:9"}}};
  // One command for each way of making tables. taxii-ingest is handed the path explicitly so that
  // its tables land in the same file as the others. The first entry spells out its type because
  // the element type of the list is deduced from it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats"}, {"enrich-iocs"},
        {"taxii-ingest", "--server", taxii.url("/taxii2/"), "--db-path", db_path()}}) {
    ProgramRun r = inst.run(args, keyed);
    ASSERT_EQ(r.exit_status, 0) << args[0] << "\n" << r.err;
  }
  // Leaves out SQLite's own tables, such as sqlite_sequence. An underscore is a wildcard in LIKE,
  // so it is escaped; unescaped, the pattern would also hide a table called sqlitex. SQLite sees
  // single backslashes, as the doubling is for C++.
  const std::string kTables =
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
  std::set<std::string> made;
  {
    db::Connection c = db::Connection::open(db_path());
    db::Statement st = c.prepare(kTables);
    while (st.step()) made.insert(st.column_text(0));
  }
  // The names are copied into strings so that both sets have the same type, and a set makes the
  // order of creation irrelevant.
  std::set<std::string> listed;
  for (const schema::Table& t : schema::tables()) listed.insert(std::string(t.name));
  // Equality works both ways: a table made but not listed fails, and so does a listed table that
  // none of the three commands makes.
  EXPECT_EQ(made, listed);

  ProgramRun r = run({"reset-db"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  db::Connection c = db::Connection::open(db_path());
  // The earlier query becomes a subquery, so the same filter decides which tables count as left
  // over.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM (" + kTables + ")"), 0);
}

// ---- tags ---------------------------------------------------------------------

TEST_F(StoreCommands, TagsAddListAndFind) {
  {
    db::Connection c = db();
    // The four items cover the filters used below: inside the default window, too old for it,
    // junk, and one with neither title nor publication date.
    insert_item(c, {.url = "https://a.example/new", .published_at = days_ago(1), .title = "New"});
    insert_item(c, {.url = "https://a.example/old", .published_at = days_ago(20), .title = "Old"});
    insert_item(c, {.url = "https://a.example/junk", .published_at = days_ago(2), .is_junk = 1});
    insert_item(c, {.url = "https://a.example/nopub", .first_seen_at = days_ago(3), .title = std::nullopt});
  }
  for (const char* url : {"https://a.example/new", "https://a.example/old", "https://a.example/junk",
                          "https://a.example/nopub"}) {
    ProgramRun r = run({"add-tag", "--item-url", url, "--name", "APT29", "--kind", "actor"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "[+] Tagged item with APT29 (actor)\n");
  }
  // Same link again, and an existing name with another kind: one tag, one link.
  ProgramRun again = run({"add-tag", "--item-url", "https://a.example/new", "--name", "APT29"});
  // The message repeats the kind of this call, here the default, although the existing tag keeps
  // the kind it was created with.
  EXPECT_EQ(again.out, "[+] Tagged item with APT29 (custom)\n");
  // Names are case-sensitive, so this creates a second tag rather than reusing APT29.
  run({"add-tag", "--item-url", "https://a.example/new", "--name", "apt29"});
  {
    db::Connection c = db();
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tags"), 2);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tags WHERE name='APT29' AND kind='actor'"), 1);
    // Four links from the loop plus one for apt29; the repeated APT29 call adds none.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM item_tags"), 5);
  }

  ProgramRun missing = run({"add-tag", "--item-url", "https://nowhere.example/", "--name", "X"});
  EXPECT_EQ(missing.exit_status, 1);
  // The comparison starts at "Error: ", so anything printed earlier on stderr does not matter.
  EXPECT_EQ(missing.err.substr(missing.err.find("Error: ")), "Error: Query returned no rows\n");

  ProgramRun listed = run({"list-tags", "--item-url", "https://a.example/new"});
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_NE(listed.out.find("Tags for https://a.example/new\n"), std::string::npos);
  EXPECT_NE(listed.out.find(" - APT29 (actor)\n"), std::string::npos);
  EXPECT_NE(listed.out.find(" - apt29 (custom)\n"), std::string::npos);
  // Listing tags for an unknown address is no error, unlike adding one: it prints the heading
  // alone and nothing below it.
  EXPECT_EQ(run({"list-tags", "--item-url", "https://x.example/"}).out, "Tags for https://x.example/\n");

  ProgramRun found = run({"find-by-tag", "--name", "APT29"});
  EXPECT_EQ(found.exit_status, 0);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(found.out.rfind("[+] Items tagged 'APT29':\n", 0), 0u);
  EXPECT_NE(found.out.find(" - [Example Source] New  ("), std::string::npos);
  EXPECT_NE(found.out.find("   https://a.example/new\n"), std::string::npos);
  // A missing title and publication date print as blanks. The item is still found because its
  // first_seen_at, 3 days ago, falls inside the default window.
  EXPECT_NE(found.out.find(" - [Example Source]   ()\n   https://a.example/nopub\n"), std::string::npos);
  // At 20 days this item lies outside the default window; the call with --days 30 further down
  // brings it back.
  EXPECT_EQ(found.out.find("/old"), std::string::npos);
  EXPECT_EQ(found.out.find("/junk"), std::string::npos);
  EXPECT_NE(run({"find-by-tag", "--name", "APT29", "--include-junk"}).out.find("/junk"), std::string::npos);
  EXPECT_NE(run({"find-by-tag", "--name", "APT29", "--days", "30"}).out.find("/old"), std::string::npos);
  // The equals sign keeps -3 from being read as an option. A negative window matches nothing, so
  // just the heading is left.
  EXPECT_EQ(run({"find-by-tag", "--name", "APT29", "--days=-3"}).out, "[+] Items tagged 'APT29':\n");
}

TEST_F(StoreCommands, FindByTagShowsAtMostTheNewest200) {
  {
    db::Connection c = db();
    // Groups the 205 items and their links into one commit instead of hundreds.
    db::Transaction tx(c);
    c.execute("INSERT INTO tags(name, kind) VALUES ('bulk','custom')");
    for (int i = 0; i < 205; ++i) {
      // Each item is 0.001 day, or 86.4 seconds, older than the one before. Item 0 is the newest
      // and item 204 the oldest at 0.205 days, so the cap and not the time window does the
      // cutting.
      std::int64_t id = insert_item(c, {.url = "https://bulk.example/" + std::to_string(i),
                                        .published_at = days_ago(0.001 * (i + 1))});
      c.execute("INSERT INTO item_tags VALUES (?1, 1)", id);
    }
    tx.commit();
  }
  ProgramRun r = run({"find-by-tag", "--name", "bulk"});
  ASSERT_EQ(r.exit_status, 0);
  std::size_t lines = std::count(r.out.begin(), r.out.end(), '\n');
  // One heading plus two lines for each of 200 items makes 401.
  EXPECT_EQ(lines, 1u + 2u * 200u);
  EXPECT_NE(r.out.find("https://bulk.example/0\n"), std::string::npos);
  // Items 0 to 199 are shown and 200 to 204 are cut, which also proves the newest-first order.
  EXPECT_EQ(r.out.find("https://bulk.example/204\n"), std::string::npos);
}

// ---- artifacts ----------------------------------------------------------------

TEST_F(StoreCommands, AddArtifactTakesFileOverContentAndRefusesEmptyText) {
  { db::Connection c = db(); insert_item(c, {.url = "https://a.example/r", .published_at = days_ago(1)}); }
  // The blank lines around the rule matter: the stored text must keep them, although text made up
  // of nothing but whitespace is refused.
  write_file(inst.work_dir() / "rule.yar", "\nrule x { condition: true }\n");
  write_file(inst.work_dir() / "empty.yar", " \n\t\n");

  // Both sources are given, and the stored content checked below proves that the file wins.
  ProgramRun from_file = run({"add-artifact", "--item-url", "https://a.example/r", "--kind", "yara",
                              "--file", "rule.yar", "--content", "ignored"});
  ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
  // Prints the name as given, here none, not the one that ends up in the database.
  EXPECT_EQ(from_file.out, "[+] Artifact added: kind=yara, name=''\n");
  // The same text for the same item and kind counts as a duplicate even under a new name. The
  // command reports success, yet the table keeps one row with its first name.
  ProgramRun twice = run({"add-artifact", "--item-url", "https://a.example/r", "--kind", "yara",
                          "--name", "second", "--file", "rule.yar"});
  EXPECT_EQ(twice.out, "[+] Artifact added: kind=yara, name='second'\n");
  {
    db::Connection c = db();
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM artifacts"), 1);
    db::Statement st = c.prepare("SELECT name, content FROM artifacts");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_text(0), "yara");  // the kind stands in for a missing name
    EXPECT_EQ(st.column_text(1), "\nrule x { condition: true }\n");
  }

  // The third row shows that an empty file does not fall back to --content. The last row has
  // usable content, so its error comes from looking up the item.
  static const struct {
    std::vector<std::string> args;
    const char* error;
  } failures[] = {
      {{"--item-url", "https://a.example/r", "--kind", "yara"},
       "Error: artifact content is empty; provide --file or --content\n"},
      {{"--item-url", "https://a.example/r", "--kind", "yara", "--content", "  \n "},
       "Error: artifact content is empty; provide --file or --content\n"},
      {{"--item-url", "https://a.example/r", "--kind", "yara", "--file", "empty.yar", "--content", "x"},
       "Error: artifact content is empty; provide --file or --content\n"},
      {{"--item-url", "https://nowhere.example/", "--kind", "yara", "--content", "x"},
       "Error: Query returned no rows\n"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = {"add-artifact"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    ProgramRun r = run(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.substr(r.err.find("Error: ")), f.error);
    // A refused artifact prints no success line.
    EXPECT_EQ(r.out, "");
  }
  ProgramRun unreadable = run({"add-artifact", "--item-url", "https://a.example/r", "--kind", "yara",
                               "--file", "missing.yar"});
  EXPECT_EQ(unreadable.exit_status, 1);
  // The file name appears as typed, and the match stops at "No such file" so that the rest of the
  // system's wording is left open.
  EXPECT_NE(unreadable.err.find("Error: reading file missing.yar\n\nCaused by:\n    No such file"),
            std::string::npos) << unreadable.err;
  db::Connection c = db();
  // Still the one row from the first call: no failed attempt stored anything.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM artifacts"), 1);
}

TEST_F(StoreCommands, ListAndExportArtifacts) {
  // Picked to strain the JSON escaping: quotes, a tab, line breaks, a literal backslash followed
  // by x90, and accented and Chinese letters.
  const std::string rule = "rule \"q\" {\n\tstrings: $a = \"\\x90\" // déjà 情报\n}";
  {
    db::Connection c = db();
    // The three ages and the junk flag decide the line counts below: two by default, three with
    // junk and one with --days 1.
    std::int64_t a = insert_item(c, {.url = "https://a.example/1", .published_at = days_ago(0.5),
                                     .title = std::nullopt, .source = "Src"});
    std::int64_t b = insert_item(c, {.url = "https://a.example/2", .published_at = days_ago(3)});
    std::int64_t j = insert_item(c, {.url = "https://a.example/j", .published_at = days_ago(1), .is_junk = 1});
    insert_artifact(c, a, "yara", "q", rule);
    insert_artifact(c, a, "sigma", "s", "title: x");
    insert_artifact(c, b, "yara", "b", "rule b { condition: true }");
    insert_artifact(c, j, "yara", "j", "rule j { condition: true }");
  }
  ProgramRun listed = run({"list-artifacts", "--item-url", "https://a.example/1"});
  // Sorted by kind, since sigma comes first although it was inserted second. Sizes are in bytes,
  // not characters, which matters for a rule with non-ASCII text; "title: x" gives 8.
  EXPECT_EQ(listed.out, "Artifacts for https://a.example/1\n - sigma: s (8 bytes)\n - yara: q (" +
                            std::to_string(rule.size()) + " bytes)\n");
  EXPECT_EQ(run({"list-artifacts", "--item-url", "https://x.example/"}).out,
            "Artifacts for https://x.example/\n");

  ProgramRun exported = run({"export-artifacts", "--kind", "yara", "--out", "rules.ndjson"});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  EXPECT_EQ(exported.out, "[+] Exported yara artifacts to rules.ndjson\n");
  std::string text = read_file(inst.work_dir() / "rules.ndjson");
  // One line per artifact: the two yara rules of the ordinary items. The sigma rule and the junk
  // item's rule stay out, and line breaks inside a rule are escaped, so they add no lines.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  std::string first = text.substr(0, text.find('\n'));
  nlohmann::json obj = nlohmann::json::parse(first);
  EXPECT_EQ(obj["content"], rule);  // byte for byte after the round trip
  // The item has no title, which is exported as an empty string and not as null.
  EXPECT_EQ(obj["title"], "");
  // Keys come in alphabetical order, from content to published_at, and the search for item_url
  // below relies on that order too. A tab is escaped while non-ASCII letters are written as they
  // are.
  EXPECT_EQ(first.rfind("{\"content\":", 0), 0u);
  EXPECT_NE(first.find("\\t"), std::string::npos);
  EXPECT_NE(first.find("déjà 情报"), std::string::npos);
  EXPECT_NE(first.find("\"item_url\":\"https://a.example/1\",\"kind\":\"yara\",\"name\":\"q\","
                       "\"published_at\":\""), std::string::npos);

  EXPECT_EQ(run({"export-artifacts", "--kind", "yara", "--out", "j.ndjson", "--include-junk"}).exit_status, 0);
  text = read_file(inst.work_dir() / "j.ndjson");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  // Just the item from half a day ago falls inside one day; the other is 3 days old.
  run({"export-artifacts", "--kind", "yara", "--out", "d1.ndjson", "--days", "1"});
  text = read_file(inst.work_dir() / "d1.ndjson");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  // Kinds are compared case-sensitively, so YARA matches nothing. The file held two lines from the
  // first export, which is how the check below can see that it was emptied.
  ProgramRun upper = run({"export-artifacts", "--kind", "YARA", "--out", "rules.ndjson"});
  EXPECT_EQ(upper.exit_status, 0);
  EXPECT_EQ(read_file(inst.work_dir() / "rules.ndjson"), "");  // truncated, nothing matched
}

// ---- CSV exports ---------------------------------------------------------------

TEST_F(StoreCommands, ExportWritesRecentItemsInTheCsvDialect) {
  {
    db::Connection c = db();
    // The title has a comma and quotes and the summary a line break, the characters that force a
    // CSV field into quotes. Inner quotes are doubled, while plain fields such as Ann stay bare.
    insert_item(c, {.url = "https://a.example/q", .published_at = days_ago(1),
                    .title = "Hello, \"world\"", .author = "Ann", .country = "US",
                    .confidence = "High", .summary = "line one\nline two"});
    insert_item(c, {.url = "https://a.example/nopub", .first_seen_at = days_ago(2)});
    // first_seen_at stands in for a missing publication date but not for an unreadable one, so
    // this item is left out even though it was first seen today.
    insert_item(c, {.url = "https://a.example/badtime", .published_at = "not a date",
                    .first_seen_at = days_ago(0)});
    insert_item(c, {.url = "https://a.example/old", .published_at = days_ago(15)});
    insert_item(c, {.url = "https://a.example/junk", .published_at = days_ago(1), .is_junk = 1});
  }
  write_file(inst.work_dir() / "out.csv", "stale content that must go away\n");
  ProgramRun r = run({"export", "--out", "out.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Exported to out.csv\n");
  std::string csv = read_file(inst.work_dir() / "out.csv");
  EXPECT_EQ(csv.rfind("published_at,source,title,author,country,confidence,item_url,summary\n", 0), 0u);
  EXPECT_NE(csv.find(",Example Source,\"Hello, \"\"world\"\"\",Ann,US,High,https://a.example/q,"
                     "\"line one\nline two\"\n"), std::string::npos) << csv;
  // Missing author, country and confidence become empty fields, and the empty summary leaves a
  // comma at the end of the line.
  EXPECT_NE(csv.find(",Example Source,Title,,,,https://a.example/nopub,\n"), std::string::npos);
  EXPECT_EQ(csv.find("badtime"), std::string::npos);
  EXPECT_EQ(csv.find("/old"), std::string::npos);
  EXPECT_EQ(csv.find("/junk"), std::string::npos);
  // The old text must be replaced, not appended to or partly overwritten.
  EXPECT_EQ(csv.find("stale"), std::string::npos);
  // Lines end in a bare LF, without the CR that many CSV writers add.
  EXPECT_EQ(csv.find('\r'), std::string::npos);

  run({"export", "--out", "junk.csv", "--include-junk"});
  EXPECT_NE(read_file(inst.work_dir() / "junk.csv").find("/junk"), std::string::npos);
  // A limit of zero is taken literally and does not mean unlimited: the header is written and no
  // rows follow.
  run({"export", "--out", "zero.csv", "--limit", "0"});
  EXPECT_EQ(read_file(inst.work_dir() / "zero.csv"),
            "published_at,source,title,author,country,confidence,item_url,summary\n");
  ProgramRun bad_dir = run({"export", "--out", "no/such/dir/out.csv"});
  EXPECT_EQ(bad_dir.exit_status, 1);
  EXPECT_NE(bad_dir.err.find("Error: No such file or directory"), std::string::npos) << bad_dir.err;
}

TEST_F(StoreCommands, ExportIocsKeepsOnlyIpsAndHashesOncePerItem) {
  {
    db::Connection c = db();
    std::int64_t a = insert_item(c, {.url = "https://a.example/1", .published_at = days_ago(1), .title = "A"});
    std::int64_t b = insert_item(c, {.url = "https://a.example/2", .published_at = days_ago(2), .title = "B"});
    std::int64_t j = insert_item(c, {.url = "https://a.example/j", .published_at = days_ago(1), .is_junk = 1});
    // The same address in two items must give two rows, one with each item's title.
    insert_ioc(c, a, "ip", "203.0.113.7");
    insert_ioc(c, b, "ip", "203.0.113.7");
    insert_ioc(c, a, "sha256", std::string(64, 'a'));
    insert_ioc(c, a, "url", "http://evil.example/x");
    insert_ioc(c, a, "domain", "evil.example");
    insert_ioc(c, j, "md5", std::string(32, 'b'));
  }
  ProgramRun r = run({"export-iocs", "--out", "iocs.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Exported IOCs to iocs.csv\n");
  std::string csv = read_file(inst.work_dir() / "iocs.csv");
  EXPECT_EQ(csv.rfind("type,value,source,title,published_at,country,confidence\n", 0), 0u);
  // The header, the address twice and the sha256 once make four lines. The url and domain entries
  // are dropped for their type, and the md5 because its item is junk.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
  EXPECT_NE(csv.find("ip,203.0.113.7,Example Source,A,"), std::string::npos);
  EXPECT_NE(csv.find("ip,203.0.113.7,Example Source,B,"), std::string::npos);
  // One search covers both dropped entries, as the url contains the domain.
  EXPECT_EQ(csv.find("evil.example"), std::string::npos);
  EXPECT_EQ(csv.find(std::string(32, 'b')), std::string::npos);
  run({"export-iocs", "--out", "all.csv", "--include-junk"});
  EXPECT_NE(read_file(inst.work_dir() / "all.csv").find(std::string(32, 'b')), std::string::npos);
}

TEST_F(StoreCommands, AFailingExportQueryLeavesAnExistingFileUntouched) {
  {
    // An older items table without the country column: the export queries
    // cannot be prepared.
    db::Connection c = db::Connection::open(db_path());
    // Created over a plain connection, because db() would already have made the current items
    // table. The program has to work with this table as it finds it.
    c.execute_batch(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, source TEXT NOT NULL, source_url TEXT NOT NULL,"
        " item_url TEXT NOT NULL UNIQUE, title TEXT, author TEXT, ingested_at TEXT, published_at TEXT,"
        " first_seen_at TEXT, is_junk INTEGER DEFAULT 0, confidence TEXT, content TEXT, summary TEXT)");
  }
  for (const char* command : {"export", "export-iocs"}) {
    // Written afresh for each command, so the second is not judged by what the first left behind.
    write_file(inst.work_dir() / "kept.csv", "earlier export\n");
    ProgramRun r = run({command, "--out", "kept.csv"});
    EXPECT_EQ(r.exit_status, 1) << command;
    EXPECT_NE(r.err.find("Error: no such column: country"), std::string::npos) << command << ": " << r.err;
    // The query has to be prepared before the output file is opened, since opening it for writing
    // would already empty it.
    EXPECT_EQ(read_file(inst.work_dir() / "kept.csv"), "earlier export\n") << command;
  }
}

TEST_F(StoreCommands, DayCountsBeyondTheCalendarAreRefused) {
  {
    db::Connection c = db();
    // Both dates are set, so the item falls inside the wide window below whichever of them is
    // used.
    std::int64_t id = insert_item(c, {.url = "https://a.example/1", .published_at = days_ago(1),
                                       .first_seen_at = days_ago(1)});
    insert_artifact(c, id, "yara", "r", "rule r { condition: true }");
  }
  // 5000000 days is roughly 13,700 years, which puts the cutoff far before year 0000.
  const std::string refused = "Error: a window of 5000000 days puts the cutoff outside the years 0000 to 9999\n";
  const std::vector<std::string> commands[] = {
      {"stats", "--days", "5000000"},
      {"find-by-tag", "--name", "x", "--days", "5000000"},
      {"export-artifacts", "--kind", "yara", "--out", "rules.ndjson", "--days", "5000000"},
  };
  for (const auto& args : commands) {
    ProgramRun r = run(args);
    EXPECT_EQ(r.exit_status, 1) << args[0];
    // find returns npos when there is no error line. Capping it at the length yields an empty
    // string and a readable mismatch, where substr would throw.
    EXPECT_EQ(r.err.substr(std::min(r.err.size(), r.err.find("Error: "))), refused) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  // The window is checked before the output is opened, so a refused export does not leave an empty
  // file.
  EXPECT_FALSE(fs::exists(inst.work_dir() / "rules.ndjson"));
  // The largest count that still starts in the calendar counts the item;
  // negative counts give SQLite a window it cannot read, so zeros.
  ProgramRun wide = run({"stats", "--days", "700000"});
  // 700000 days is about 1,916 years, so the cutoff still has a valid year.
  EXPECT_NE(wide.out.find(" - Articles ingested: 1\n"), std::string::npos) << wide.out << wide.err;
  ProgramRun negative = run({"stats", "--days=-3"});
  // In contrast to the oversized count, a negative one is not an error.
  EXPECT_EQ(negative.exit_status, 0);
  EXPECT_NE(negative.out.find(" - Articles ingested: 0\n"), std::string::npos);
}

TEST_F(StoreCommands, ConsoleViewsShowFeedTextTerminalSafeAndWhole) {
  // The literal is split before "cod" because c is a hex digit and would otherwise be taken into
  // the escape.
  const std::string hostile = "Evil\x1b[2J\rX\a \xE2\x80\xAE" "cod.exe";  // ESC, CR, BEL, right-to-left override
  // Each control character, and the three-byte override as a whole, becomes one U+FFFD, four in
  // total. The printable remainder of the escape sequence, [2J, stays visible as plain text.
  const std::string shown = "Evil\xEF\xBF\xBD[2J\xEF\xBF\xBDX\xEF\xBF\xBD \xEF\xBF\xBD" "cod.exe";
  // Long enough to expose any cap on the width of a cell.
  const std::string long_title(200000, 'T');
  {
    db::Connection c = db();
    insert_item(c, {.url = "https://a.example/h", .published_at = days_ago(1), .title = hostile,
                    .source = "Src\x1b]0;pwned\a"});
    insert_item(c, {.url = "https://a.example/long", .published_at = days_ago(2), .title = long_title});
  }
  // The tag name carries an escape character as well, and find-by-tag below has to pass the same
  // raw name to find it.
  ASSERT_EQ(run({"add-tag", "--item-url", "https://a.example/h", "--name", "t\x1b[1m", "--kind", "k"}).exit_status, 0);

  ProgramRun list = run({"list"});
  ProgramRun found = run({"find-by-tag", "--name", "t\x1b[1m"});
  ProgramRun tags = run({"list-tags", "--item-url", "https://a.example/h"});
  // The heading echoes the command line's own name; only stored text counts.
  found.out.erase(0, found.out.find('\n'));
  for (const ProgramRun* r : {&list, &found, &tags}) {
    EXPECT_EQ(r->exit_status, 0) << r->err;
    // The message is cut to 300 characters because the long title makes the full output enormous.
    for (char raw : {'\x1b', '\r', '\a'}) EXPECT_EQ(r->out.find(raw), std::string::npos) << r->out.substr(0, 300);
    EXPECT_EQ(r->out.find("\xE2\x80\xAE"), std::string::npos);
  }
  // The leading bytes are the dotted vertical bar ┆ that separates table columns, so the match
  // begins at the edge of a cell.
  EXPECT_NE(list.out.find("\xE2\x94\x86 " + shown + " "), std::string::npos);
  // The source column is cleaned like the title: the ESC and BEL around the window-title sequence
  // are replaced and its text remains.
  EXPECT_NE(list.out.find("Src\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD"), std::string::npos);
  // Cells are never shortened: the long title is there in one piece, and
  // every line of the table is as wide as it.
  EXPECT_NE(list.out.find(" " + long_title + " "), std::string::npos);
  EXPECT_NE(found.out.find("] " + shown + "  ("), std::string::npos) << found.out;
  EXPECT_NE(tags.out.find(" - t\xEF\xBF\xBD[1m (k)\n"), std::string::npos) << tags.out;
}

}  // namespace
}  // namespace velka::test
