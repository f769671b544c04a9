// `list` and `stats` on a seeded database.
#include <gtest/gtest.h>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

// Each test gets a fresh fixture and so its own Installation, which keeps rows seeded by one test
// out of the counts of another.
class Views : public ::testing::Test {
 protected:
  // Opens a new connection on each call. The tests hold it in an inner block, so it is closed
  // before the program opens the same database.
  db::Connection db() const { return open_seeded((inst.bin_dir() / "ti.db").string()); }
  Installation inst;
};

TEST_F(Views, ListPrintsTheFramedTableNewestFirst) {
  {
    db::Connection c = db();
    // First seen yesterday but published in 2000: the publish time decides, so the row is left
    // out.
    insert_item(c, {.url = "https://a.example/1", .published_at = "2000-01-01T00:00:00+00:00",
                    .first_seen_at = days_ago(1), .title = "old pub"});  // outside the window
    // Without a publish time the row is still listed, with an empty Time cell. The title's two
    // characters take four terminal columns, so it gets two more spaces than its length suggests
    // to line up with "future".
    insert_item(c, {.url = "https://b.example/2", .first_seen_at = days_ago(2), .title = "威胁",
                    .source = "Src"});
    // A publish time far ahead is not cut off and sorts first.
    insert_item(c, {.url = "https://c.example/3", .published_at = "2999-01-01T00:00:00Z",
                    .title = "future", .source = "S", .author = "Ann", .country = "DE",
                    .confidence = "High"});
    // Recent enough to be listed, so the junk mark alone keeps it out.
    insert_item(c, {.url = "https://d.example/j", .published_at = days_ago(1), .is_junk = 1});
  }
  ProgramRun r = inst.run({"list"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "┌──────┬────────┬───────────┬────────┬──────────────────────┬────────────┬─────────┬─────────────────────┐\n"
            "│ S.no ┆ Name   ┆ Publisher ┆ Author ┆ Time                 ┆ Confidence ┆ Country ┆ URL                 │\n"
            "╞══════╪════════╪═══════════╪════════╪══════════════════════╪════════════╪═════════╪═════════════════════╡\n"
            "│ 1    ┆ future ┆ S         ┆ Ann    ┆ 2999-01-01T00:00:00Z ┆ High       ┆ DE      ┆ https://c.example/3 │\n"
            "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ 2    ┆ 威胁   ┆ Src       ┆        ┆                      ┆ Medium     ┆         ┆ https://b.example/2 │\n"
            "└──────┴────────┴───────────┴────────┴──────────────────────┴────────────┴─────────┴─────────────────────┘\n");
  // The limit applies after sorting: even with junk let in, the one row left is the newest.
  ProgramRun junk = inst.run({"list", "--include-junk", "--limit", "1"});
  EXPECT_NE(junk.out.find("future"), std::string::npos);
  EXPECT_EQ(junk.out.find("威胁"), std::string::npos);
  ProgramRun none = inst.run({"list", "--limit", "0"});
  // An empty table still prints four lines: top border, header, double rule and bottom border.
  EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 4);
}

TEST_F(Views, StatsCountsByIngestionTime) {
  {
    db::Connection c = db();
    std::int64_t a = insert_item(c, {.url = "https://a.example/1", .first_seen_at = days_ago(1)});
    // This item and `old` are mirror images: published long ago but seen 3 days ago counts,
    // published yesterday but seen 20 days ago does not.
    std::int64_t b = insert_item(c, {.url = "https://a.example/2", .published_at = days_ago(100),
                                     .first_seen_at = days_ago(3)});
    std::int64_t old = insert_item(c, {.url = "https://a.example/3", .published_at = days_ago(1),
                                       .first_seen_at = days_ago(20)});
    std::int64_t junk = insert_item(c, {.url = "https://a.example/j", .first_seen_at = days_ago(1), .is_junk = 1});
    insert_ioc(c, a, "ip", "203.0.113.1");
    insert_ioc(c, a, "ip", "203.0.113.2");
    // The same address as under `a`, counted again: three ip rows, not two distinct addresses.
    // With the domain that makes four IOCs.
    insert_ioc(c, b, "ip", "203.0.113.1");
    insert_ioc(c, b, "domain", "evil.example");
    insert_ioc(c, old, "md5", std::string(32, 'a'));
    insert_ioc(c, junk, "sha1", std::string(40, 'b'));
    insert_artifact(c, a, "yara", "y", "rule y {condition: true}");
    insert_artifact(c, a, "sigma", "s", "title: s");
    // Suricata rules are not added to the SNORT line, which stays at 0.
    insert_artifact(c, b, "suricata", "t", "alert tcp any any -> any any (sid:1;)");
    insert_artifact(c, junk, "snort", "n", "alert tcp any any -> any any (sid:2;)");
  }
  ProgramRun r = inst.run({"stats"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[+] TI Stats (last 14 days, by ingestion time)\n"
            " - Articles ingested: 2\n"
            " - IOCs (from ingested articles): 4\n"
            "    • ip: 3\n"
            "    • domain: 1\n"
            " - YARA rules: 1\n"
            " - SIGMA rules: 1\n"
            " - SNORT rules: 0\n");
  // Thirty days bring in `old` and the flag brings in `junk`: 2 + 2 = 4 articles, and the junk
  // item's rule is the one SNORT rule.
  ProgramRun all = inst.run({"stats", "--days", "30", "--include-junk"});
  EXPECT_NE(all.out.find(" - Articles ingested: 4\n"), std::string::npos);
  EXPECT_NE(all.out.find(" - SNORT rules: 1\n"), std::string::npos);
  // A negative count is accepted and echoed as given; the window then holds nothing.
  ProgramRun negative = inst.run({"stats", "--days=-3"});
  EXPECT_EQ(negative.out,
            "[+] TI Stats (last -3 days, by ingestion time)\n"
            " - Articles ingested: 0\n"
            " - IOCs (from ingested articles): 0\n"
            " - YARA rules: 0\n"
            " - SIGMA rules: 0\n"
            " - SNORT rules: 0\n");
}

}  // namespace
}  // namespace velka::test
