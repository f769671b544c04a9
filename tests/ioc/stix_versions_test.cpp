// The STIX times of the curated indicators, kept by triggers whatever
// writes `ioc_enrichment`, and by every write of `iocs`.
#include "velka-ti/ioc/stix_versions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ioc/stix_check.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/ioc/ioc_lists.h"
#include "velka-ti/ioc/store_iocs.h"
#include "velka-ti/schema/iocs_writes.h"
#include "velka-ti/schema/tables.h"
#include "velka-ti/store/maintenance.h"

namespace velka::ioc {
namespace {

// The times are texts of one fixed UTC format, so comparing them as strings compares them in time.
struct Times {
  std::string created, modified, added;
};

// The versions are prepared in SetUp, before a test writes a row, so the triggers on
// `ioc_enrichment` see every enrichment. Writes to `iocs` have no trigger and must be announced,
// which ioc() does itself.
class Versions : public ::testing::Test {
 protected:
  void SetUp() override {
    item_ = test::insert_item(conn_, {.url = "https://a.example/1"});
    prepare_indicator_versions(conn_);
  }
  void ioc(const std::string& type, const std::string& value, const char* stored = "2024-01-02T03:04:05.678901+00:00") {
    // Only ingested_at is set; first_seen_at is left out, so the created time in these tests comes
    // from `stored`.
    conn_.execute("INSERT INTO iocs(item_id, type, value, ingested_at) VALUES (?1,?2,?3,?4)", item_, type, value,
                  std::string(stored));
    // Reports the one row just inserted. Without this call a value that had left would keep its
    // mark stored = 0 when it comes back.
    schema::note_iocs_inserted(conn_, 1);
  }
  // The enrichment upsert, as the lookups write it.
  void enrich(const std::string& type, const std::string& value, std::optional<std::int64_t> hits,
              std::optional<std::int64_t> score = std::nullopt) {
    conn_.execute(
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score, enriched_at)"
        " VALUES (?1,?2,?3,?4,CURRENT_TIMESTAMP) ON CONFLICT(ioc, ioc_type) DO UPDATE SET"
        " vt_hits = excluded.vt_hits, vt_score = excluded.vt_score, enriched_at = CURRENT_TIMESTAMP",
        value, type, hits, score);
  }
  // Empty only if the value has no row in `curated_indicators`. A row stays when its hits fall or
  // its `iocs` rows go, so a result does not mean that the value currently qualifies.
  std::optional<Times> times(const std::string& type, const std::string& value) {
    db::Statement st = conn_.prepare(
        "SELECT created_at, modified_at, added_at FROM curated_indicators WHERE ioc_type = ?1 AND ioc = ?2");
    st.bind_all(type, value);
    if (!st.step()) return std::nullopt;
    return Times{st.column_text(0), st.column_text(1), st.column_text(2)};
  }

  // "hits | stored".
  std::string member(const std::string& type, const std::string& value) {
    db::Statement st = conn_.prepare("SELECT vt_hits, stored FROM curated_indicators WHERE ioc_type = ?1 AND ioc = ?2");
    st.bind_all(type, value);
    // A NULL vt_hits reads as empty text, so a stored value without enrichment gives " | 1".
    return st.step() ? st.column_text(0) + " | " + st.column_text(1) : "none";
  }

  db::Connection conn_ = test::open_seeded(":memory:");
  std::int64_t item_ = 0;
};

TEST_F(Versions, QualifyingChangingAndReturning) {
  ioc("domain", "evil.example");
  enrich("domain", "evil.example", 1);
  EXPECT_FALSE(times("domain", "evil.example"));  // not (yet) in the collection

  enrich("domain", "evil.example", 5);
  const Times first = *times("domain", "evil.example");
  // The stored .678901 is rounded to .679, not cut to .678.
  EXPECT_EQ(first.created, "2024-01-02T03:04:05.679Z");  // the earliest stored time, to the millisecond
  EXPECT_EQ(first.modified, first.added);
  // Created comes from the stored row of 2024, added from the clock at the moment the value
  // qualified.
  EXPECT_GT(first.added, first.created);
  EXPECT_TRUE(test::is_stix_timestamp(first.added)) << first.added;

  // The same answer again is no new version; another one is.
  enrich("domain", "evil.example", 5);
  const Times same = *times("domain", "evil.example");
  EXPECT_EQ(same.modified, first.modified);
  EXPECT_EQ(same.added, first.added);
  enrich("domain", "evil.example", 5, 40);
  const Times scored = *times("domain", "evil.example");
  EXPECT_EQ(scored.created, first.created);
  EXPECT_GT(scored.modified, first.modified);
  // A changed score is new content, so it moves the date added along with modified, even though
  // the hits stay at 5.
  EXPECT_EQ(scored.added, scored.modified);

  // Out of the collection and back in: a new date added.
  enrich("domain", "evil.example", 2, 40);
  // Falling to 2 hits leaves the old date in place; the new one is given only on the return below.
  EXPECT_EQ(times("domain", "evil.example")->added, scored.added);
  enrich("domain", "evil.example", 5, 40);
  const Times back = *times("domain", "evil.example");
  EXPECT_GT(back.added, scored.added);

  // Every row of the value gone, then a new one: it rejoins, same content.
  EXPECT_EQ(member("domain", "evil.example"), "5 | 1");
  conn_.execute("DELETE FROM iocs WHERE value = 'evil.example'");
  // The direct DELETE fires no trigger, so the removal has to be announced before the mark can
  // change to 0. The hits stay at 5, since the enrichment was not touched.
  schema::note_iocs_deleted(conn_);
  EXPECT_EQ(member("domain", "evil.example"), "5 | 0");
  ioc("domain", "evil.example", "2025-06-01T00:00:00Z");
  EXPECT_EQ(member("domain", "evil.example"), "5 | 1");
  const Times returned = *times("domain", "evil.example");
  // Created keeps the time from 2024, although the row it came from is gone and the new row says
  // 2025. Modified stays too because the content is the same; only added moves.
  EXPECT_EQ(returned.created, first.created);
  EXPECT_EQ(returned.modified, back.modified);
  EXPECT_GT(returned.added, back.added);
  // A second row while one is stored changes nothing.
  item_ = test::insert_item(conn_, {.url = "https://a.example/2"});
  // Stored under another item. The value was already marked as stored, so this is no return and
  // gives no new date.
  ioc("domain", "evil.example", "2025-07-01T00:00:00Z");
  EXPECT_EQ(times("domain", "evil.example")->added, returned.added);

  // Losing the enrichment clears the hits but keeps the row and its mark, as the value is still in
  // `iocs`.
  conn_.execute("DELETE FROM ioc_enrichment WHERE ioc = 'evil.example'");
  EXPECT_EQ(member("domain", "evil.example"), " | 1");

  // CVE identifiers have no STIX pattern and are no curated indicators.
  ioc("cve", "CVE-2024-1");
  // 50 hits would be plenty for another type, so only the type keeps this one out.
  enrich("cve", "CVE-2024-1", 50);
  EXPECT_FALSE(times("cve", "CVE-2024-1"));
}

TEST_F(Versions, DatesAddedFollowTheWritesOrder) {
  std::string last;
  // Many of these writes can fall within one millisecond, the finest step the format has. The
  // dates must still rise strictly, so the bare clock time would not be enough.
  for (int i = 0; i < 50; ++i) {
    const std::string v = "h" + std::to_string(i) + ".example";
    ioc("domain", v);
    enrich("domain", v, 9);
    const std::string added = times("domain", v)->added;
    EXPECT_GT(added, last) << i;
    last = added;
  }
}

TEST(VersionsOfStoredIndicators, ATableMadeLaterIsFilledFromWhatIsStored) {
  db::Connection conn = test::open_seeded(":memory:");
  const std::int64_t item = test::insert_item(conn, {.url = "https://a.example/1"});
  // Written before the versions are prepared, so no trigger sees these rows. low.example has 2
  // hits and must get no row.
  conn.execute_batch(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES"
      " (1, 'ip', '198.51.100.1', '2024-03-01 10:00:00'), (1, 'url', 'http://u.example/', NULL);"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES"
      " ('198.51.100.1', 'ip', 4, '2024-03-05 00:00:00'), ('http://u.example/', 'url', 9, '2024-03-06 00:00:00'),"
      " ('low.example', 'domain', 2, '2024-03-07 00:00:00');");
  (void)item;
  // Enriched with enough hits but absent from `iocs`: it gets a row with stored = 0.
  conn.execute_batch(
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at)"
      " VALUES ('gone.example', 'domain', 7, '2024-03-08 00:00:00')");
  prepare_indicator_versions(conn);
  // The address takes its created time from first_seen_at; the other two have none and fall back
  // to enriched_at. Modified and added are the enrichment time, not the time of this call.
  EXPECT_EQ(
      test::rows(conn, "SELECT ioc_type, created_at, modified_at, added_at, stored FROM curated_indicators ORDER BY id"),
      (std::vector<std::string>{
          "ip | 2024-03-01T10:00:00.000Z | 2024-03-05T00:00:00.000Z | 2024-03-05T00:00:00.000Z | 1",
          "url | 2024-03-06T00:00:00.000Z | 2024-03-06T00:00:00.000Z | 2024-03-06T00:00:00.000Z | 1",
          "domain | 2024-03-08T00:00:00.000Z | 2024-03-08T00:00:00.000Z | 2024-03-08T00:00:00.000Z | 0"}));
  // Complete: nothing is written again.
  conn.execute_batch("UPDATE curated_indicators SET added_at = 'x' WHERE ioc_type = 'url'");
  // Filling the table again would overwrite the marker 'x', so its survival shows that a second
  // call leaves a complete table alone.
  prepare_indicator_versions(conn);
  EXPECT_EQ(test::count(conn, "SELECT COUNT(*) FROM curated_indicators WHERE added_at = 'x'"), 1);
}

// Values whose rows retention removed, brought back by each writer of
// `iocs`, alone or among more new rows than there are values out: those
// that qualify rejoin with later dates added, in the collection's order;
// one that no longer qualifies is stored again under its old date; the
// value that stays away stays out.
TEST(VersionsOfReturningIndicators, EveryWriterOfIocsBringsThemBack) {
  using Write = std::function<void(db::Connection&, std::int64_t, const std::vector<std::string>&)>;
  test::TempDir dir;
  // Each writer brings the same digests to one item by a different route, and none of them
  // announces its rows here: the functions under test must do that themselves.
  const struct {
    const char* name;
    Write write;
  } writers[] = {
      {"the indicators of a text",
       [](db::Connection& c, std::int64_t item, const std::vector<std::string>& digests) {
         std::string text;
         for (const std::string& d : digests) text += "seen: " + d + "\n";
         extract_and_store_iocs(c, item, text, "2025-05-01T00:00:00Z");
       }},
      {"the indicators of a feed entry",
       [](db::Connection& c, std::int64_t item, const std::vector<std::string>& digests) {
         std::vector<IocCandidate> list;
         for (const std::string& d : digests) list.push_back({d, "sha256"});
         store_iocs(c, item, list, "2025-05-01T00:00:00Z");
       }},
      {"a list of candidates",
       [](db::Connection& c, std::int64_t item, const std::vector<std::string>& digests) {
         std::vector<IocCandidate> list;
         for (const std::string& d : digests) list.push_back({d, "sha256"});
         insert_iocs(c, item, list);
       }},
      {"a list file",
       [&dir](db::Connection& c, std::int64_t item, const std::vector<std::string>& digests) {
         std::string text;
         for (const std::string& d : digests) text += d + "\n";
         // Every round overwrites the same file, so it holds only the digests of the current
         // round.
         test::write_file(dir / "list.txt", text);
         import_ioc_list_file(c, item, (dir / "list.txt").string());
       }},
  };
  auto digest = [](char c) { return std::string(64, c); };
  for (const auto& w : writers) {
    // With 0 others, three digests arrive while four values are out; with 8 there are eleven, more
    // than the values out. Both cases must end the same.
    for (const int others : {0, 8}) {
      SCOPED_TRACE(std::string(w.name) + ", new rows besides: " + std::to_string(others));
      db::Connection c = test::open_seeded(":memory:");
      prepare_indicator_versions(c);
      // Published 40 days ago, so that the retention run below removes its `iocs` rows.
      const std::int64_t old = test::insert_item(c, {.url = "https://a.example/old", .published_at = test::days_ago(40)});
      // The order a, b, c, d fixes the ids and with them the positions 0 to 3 in `before` and
      // `after`.
      for (const char d : {'a', 'b', 'c', 'd'}) {
        c.execute("INSERT INTO iocs(item_id, type, value) VALUES (?1, 'sha256', ?2)", old, digest(d));
        c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1, 'sha256', 5)", digest(d));
      }
      // Lowered after it had qualified, so d keeps its row and date but no longer belongs to the
      // collection.
      c.execute("UPDATE ioc_enrichment SET vt_hits = 1 WHERE ioc = ?1", digest('d'));
      store::apply_retention(c);
      const auto before = test::rows(c, "SELECT vt_hits, stored, added_at FROM curated_indicators ORDER BY id");
      ASSERT_EQ(before.size(), 4u);
      // Retention took the `iocs` rows and left the four version rows, each now marked as not
      // stored.
      for (const std::string& row : before) EXPECT_NE(row.find(" | 0 | "), std::string::npos) << row;
      const std::string latest = test::rows(c, "SELECT MAX(added_at) FROM curated_indicators")[0];

      const std::int64_t item = test::insert_item(c, {.url = "https://a.example/new"});
      // b is missing on purpose: it is the value that stays away.
      std::vector<std::string> digests = {digest('a'), digest('c'), digest('d')};
      // Gives digests of '0' to '7', valid hex and distinct from the letters. They have no
      // enrichment, so the table must still hold four rows afterwards.
      for (int i = 0; i < others; ++i) digests.push_back(digest(static_cast<char>('0' + i)));
      w.write(c, item, digests);
      const auto after = test::rows(c, "SELECT vt_hits, stored, added_at FROM curated_indicators ORDER BY id");
      ASSERT_EQ(after.size(), 4u);
      // The date follows the last space of "hits | stored | added".
      const auto added = [&](int row) { return after[row].substr(after[row].rfind(' ') + 1); };
      EXPECT_EQ(after[0].substr(0, 5), "5 | 1");
      EXPECT_GT(added(0), latest);
      EXPECT_EQ(after[1], before[1]);
      EXPECT_EQ(after[2].substr(0, 5), "5 | 1");
      // Both return in one write, yet c must be dated after a, in the order of their ids.
      EXPECT_GT(added(2), added(0));
      // d is stored again, but with 1 hit it does not rejoin, so its date must be the one from
      // before.
      EXPECT_EQ(after[3], "1 | 1 | " + before[3].substr(before[3].rfind(' ') + 1));
    }
  }
}

// A trigger on `iocs` makes SQLite keep a statement journal for every row
// inserted there, which more than doubles the time of a large import.
TEST(VersionsOfStoredIndicators, IocsCarryNoTrigger) {
  // A database of an earlier build, whose triggers on `iocs` kept the marks.
  db::Connection conn = test::open_seeded(":memory:");
  // The two triggers on `iocs` do nothing here; what matters is that they exist under these names.
  // The row shows whether an existing table is kept.
  conn.execute_batch(
      "CREATE TABLE curated_indicators (id INTEGER PRIMARY KEY, ioc TEXT NOT NULL, ioc_type TEXT NOT NULL,"
      " vt_hits INTEGER, vt_score INTEGER, first_seen TEXT, created_at TEXT NOT NULL, modified_at TEXT NOT NULL,"
      " added_at TEXT NOT NULL, stored INTEGER NOT NULL, UNIQUE(ioc, ioc_type));"
      "CREATE INDEX idx_curated_indicators_added ON curated_indicators(added_at);"
      "CREATE TRIGGER curated_indicators_stored AFTER INSERT ON iocs BEGIN SELECT 1; END;"
      "CREATE TRIGGER curated_indicators_gone AFTER DELETE ON iocs BEGIN SELECT 1; END;"
      "INSERT INTO curated_indicators VALUES"
      " (1, 'evil.example', 'domain', 5, NULL, NULL, '2025-01-01T00:00:00.000Z', '2025-01-02T00:00:00.000Z',"
      " '2025-01-02T00:00:00.000Z', 0);");
  prepare_indicator_versions(conn);
  // Both old triggers are gone, and the three that remain are all on `ioc_enrichment`.
  EXPECT_EQ(test::rows(conn, "SELECT tbl_name, name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<std::string>{"ioc_enrichment | curated_indicators_enriched",
                                      "ioc_enrichment | curated_indicators_reenriched",
                                      "ioc_enrichment | curated_indicators_unenriched"}));
  EXPECT_EQ(test::rows(conn, "SELECT stored, added_at FROM curated_indicators"),
            (std::vector<std::string>{"0 | 2025-01-02T00:00:00.000Z"}));

  // Every table the program makes at its start, on a new database.
  test::Installation inst;
  // Runs the program itself, so the database opened next has the tables it makes at its start
  // rather than those of a test helper.
  ASSERT_EQ(inst.run({"stats"}).exit_status, 0);
  db::Connection made = db::Connection::open((inst.bin_dir() / "ti.db").string());
  EXPECT_EQ(test::rows(made, "SELECT name FROM sqlite_master WHERE name = 'curated_indicators'"),
            (std::vector<std::string>{"curated_indicators"}));
  EXPECT_EQ(test::rows(made, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'iocs'"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace velka::ioc
