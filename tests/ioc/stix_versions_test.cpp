// The STIX times of the curated indicators, kept by triggers whatever
// writes `iocs` and `ioc_enrichment`.
#include "velka-ti/ioc/stix_versions.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ioc/stix_check.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::ioc {
namespace {

struct Times {
  std::string created, modified, added;
};

class Versions : public ::testing::Test {
 protected:
  void SetUp() override {
    item_ = test::insert_item(conn_, {.url = "https://a.example/1"});
    prepare_indicator_versions(conn_);
  }
  void ioc(const std::string& type, const std::string& value, const char* stored = "2024-01-02T03:04:05.678901+00:00") {
    conn_.execute("INSERT INTO iocs(item_id, type, value, ingested_at) VALUES (?1,?2,?3,?4)", item_, type, value,
                  std::string(stored));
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
  EXPECT_EQ(first.created, "2024-01-02T03:04:05.679Z");  // the earliest stored time, to the millisecond
  EXPECT_EQ(first.modified, first.added);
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
  EXPECT_EQ(scored.added, scored.modified);

  // Out of the collection and back in: a new date added.
  enrich("domain", "evil.example", 2, 40);
  EXPECT_EQ(times("domain", "evil.example")->added, scored.added);
  enrich("domain", "evil.example", 5, 40);
  const Times back = *times("domain", "evil.example");
  EXPECT_GT(back.added, scored.added);

  // Every row of the value gone, then a new one: it rejoins, same content.
  EXPECT_EQ(member("domain", "evil.example"), "5 | 1");
  conn_.execute("DELETE FROM iocs WHERE value = 'evil.example'");
  EXPECT_EQ(member("domain", "evil.example"), "5 | 0");
  ioc("domain", "evil.example", "2025-06-01T00:00:00Z");
  EXPECT_EQ(member("domain", "evil.example"), "5 | 1");
  const Times returned = *times("domain", "evil.example");
  EXPECT_EQ(returned.created, first.created);
  EXPECT_EQ(returned.modified, back.modified);
  EXPECT_GT(returned.added, back.added);
  // A second row while one is stored changes nothing.
  item_ = test::insert_item(conn_, {.url = "https://a.example/2"});
  ioc("domain", "evil.example", "2025-07-01T00:00:00Z");
  EXPECT_EQ(times("domain", "evil.example")->added, returned.added);

  conn_.execute("DELETE FROM ioc_enrichment WHERE ioc = 'evil.example'");
  EXPECT_EQ(member("domain", "evil.example"), " | 1");

  // CVE identifiers have no STIX pattern and are no curated indicators.
  ioc("cve", "CVE-2024-1");
  enrich("cve", "CVE-2024-1", 50);
  EXPECT_FALSE(times("cve", "CVE-2024-1"));
}

TEST_F(Versions, DatesAddedFollowTheWritesOrder) {
  std::string last;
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
  conn.execute_batch(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES"
      " (1, 'ip', '198.51.100.1', '2024-03-01 10:00:00'), (1, 'url', 'http://u.example/', NULL);"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES"
      " ('198.51.100.1', 'ip', 4, '2024-03-05 00:00:00'), ('http://u.example/', 'url', 9, '2024-03-06 00:00:00'),"
      " ('low.example', 'domain', 2, '2024-03-07 00:00:00');");
  (void)item;
  conn.execute_batch(
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at)"
      " VALUES ('gone.example', 'domain', 7, '2024-03-08 00:00:00')");
  prepare_indicator_versions(conn);
  EXPECT_EQ(
      test::rows(conn, "SELECT ioc_type, created_at, modified_at, added_at, stored FROM curated_indicators ORDER BY id"),
      (std::vector<std::string>{
          "ip | 2024-03-01T10:00:00.000Z | 2024-03-05T00:00:00.000Z | 2024-03-05T00:00:00.000Z | 1",
          "url | 2024-03-06T00:00:00.000Z | 2024-03-06T00:00:00.000Z | 2024-03-06T00:00:00.000Z | 1",
          "domain | 2024-03-08T00:00:00.000Z | 2024-03-08T00:00:00.000Z | 2024-03-08T00:00:00.000Z | 0"}));
  // Complete: nothing is written again.
  conn.execute_batch("UPDATE curated_indicators SET added_at = 'x' WHERE ioc_type = 'url'");
  prepare_indicator_versions(conn);
  EXPECT_EQ(test::count(conn, "SELECT COUNT(*) FROM curated_indicators WHERE added_at = 'x'"), 1);
}

}  // namespace
}  // namespace velka::ioc
