/*
 * Calls the CSV exporter directly on an in-memory database and compares the resulting file as a
 * whole, so column order, quoting, sorting and line ends are all pinned. The rows come from iocs,
 * filled up with reputation data from ioc_enrichment where value and type both match. Successful
 * exports go through the fixture's helper, which also checks the confirmation message. Failing
 * ones call the exporter themselves, to look at the error and at what is left on disk.
 */
#include "velka-ti/ioc/ioc_csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::ioc {
namespace {

// The position of a column here, counted from zero, is the index named in the conversion errors
// below: vt_score is index 2.
constexpr const char* kHeader = "type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen\n";

class IocCsv : public ::testing::Test {
 protected:
  std::string export_csv() {
    std::ostringstream out;
    export_iocs_csv(conn_, path_, out);
    EXPECT_EQ(out.str(), "[+] Exported IOC CSV: " + path_ + "\n");
    return test::read_file(path_);
  }
  db::Connection conn_ = test::open_seeded(":memory:");
  // Must stay declared before path_, whose initializer uses it; members are initialized in
  // declaration order.
  test::TempDir dir_;
  std::string path_ = (dir_ / "iocs.csv").string();
};

TEST_F(IocCsv, EmptyTableGivesTheHeaderOnly) { EXPECT_EQ(export_csv(), kHeader); }

TEST_F(IocCsv, RowsSortedByTypeAndValueWithEnrichment) {
  std::int64_t a = test::insert_item(conn_, {.url = "https://a.example/1"});
  std::int64_t b = test::insert_item(conn_, {.url = "https://a.example/2"});
  // A null seen is bound as SQL NULL through the empty optional, giving an indicator without a
  // first_seen_at.
  auto ioc = [&](std::int64_t item, const char* type, const char* value, const char* seen) {
    conn_.execute("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,?4)", item,
                  type, value, seen ? std::optional<std::string>(seen) : std::nullopt);
  };
  // Inserted out of order on purpose, so the sorted output can't come from insertion order.
  // "Evil.example" must come before "evil.example", as upper case letters have lower byte values.
  ioc(a, "url", "http://e.example/a,b", "t1");
  ioc(a, "domain", "evil.example", nullptr);
  ioc(a, "domain", "Evil.example", "t2");
  ioc(a, "cve", "CVE-2024-1", "t3");
  ioc(b, "domain", "evil.example", "t4");
  ioc(a, "ip", "8.8.8.8", "t5");
  // This indicator has two dates: t5 in its own row and 2024-01-01 here. The export prints the
  // latter, while rows without reputation data fall back to first_seen_at. The quotes in the tag
  // must come out doubled inside a quoted field.
  conn_.execute(
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, anyrun_tags, hybrid_tags, first_seen,"
      " last_seen) VALUES ('8.8.8.8','ip',35,7,'a \"tag\"','h','2024-01-01','2024-02-02')");
  const std::string csv = export_csv();
  // Two rows of evil.example (one per article): their order is the database's.
  EXPECT_TRUE(csv == std::string(kHeader) +
                         "cve,CVE-2024-1,,,,,t3,\n"
                         "domain,Evil.example,,,,,t2,\n"
                         "domain,evil.example,,,,,,\n"
                         "domain,evil.example,,,,,t4,\n"
                         "ip,8.8.8.8,35,7,\"a \"\"tag\"\"\",h,2024-01-01,2024-02-02\n"
                         "url,\"http://e.example/a,b\",,,,,t1,\n" ||
              csv == std::string(kHeader) +
                         "cve,CVE-2024-1,,,,,t3,\n"
                         "domain,Evil.example,,,,,t2,\n"
                         "domain,evil.example,,,,,t4,\n"
                         "domain,evil.example,,,,,,\n"
                         "ip,8.8.8.8,35,7,\"a \"\"tag\"\"\",h,2024-01-01,2024-02-02\n"
                         "url,\"http://e.example/a,b\",,,,,t1,\n")
      << csv;
}

TEST_F(IocCsv, ReputationJoinsOnValueAndType) {
  std::int64_t a = test::insert_item(conn_, {.url = "https://a.example/1"});
  for (const char* row : {"('ip','1.1.1.1','s1')", "('domain','1.1.1.1','s2')", "('domain','b.example',NULL)",
                          "('url','http://c.example/',NULL)"}) {
    // SELECT ?1, * puts the bound article id in front of the three values of the tuple, which
    // makes up the four columns of the insert.
    conn_.execute(std::string("INSERT INTO iocs(item_id, type, value, first_seen_at) SELECT ?1, * FROM (VALUES ") +
                      row + ")",
                  a);
  }
  // Reputation rows for values without an indicator sort before, between
  // and after the stored values; one value has rows for two types.
  conn_.execute(
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, first_seen, last_seen) VALUES"
      " ('0.0.0.0','ip',1,1,'x','x'), ('1.1.1.1','ip',9,3,NULL,'l1'), ('1.1.1.1','url',8,8,'y','y'),"
      " ('a.example','domain',2,2,'x','x'), ('b.example','domain',5,1,'f2',NULL), ('zz','url',3,3,'x','x')");
  EXPECT_EQ(export_csv(), std::string(kHeader) +
                              "domain,1.1.1.1,,,,,s2,\n"
                              "domain,b.example,5,1,,,f2,\n"
                              "ip,1.1.1.1,9,3,,,s1,l1\n"
                              "url,http://c.example/,,,,,,\n");
}

TEST_F(IocCsv, Failures) {
  const std::string missing = (dir_ / "no/iocs.csv").string();
  std::ostringstream out;
  EXPECT_EQ(test::error_of([&] { export_iocs_csv(conn_, missing, out); }),
            "No such file or directory (os error 2)");
  // The confirmation must not be printed for an export that failed.
  EXPECT_EQ(out.str(), "");

  std::int64_t a = test::insert_item(conn_, {.url = "https://a.example/1"});
  conn_.execute("INSERT INTO iocs(item_id, type, value) VALUES (?1, 'ip', '1.1.1.1')", a);
  conn_.execute("INSERT INTO iocs(item_id, type, value) VALUES (?1, 'url', 'u')", a);
  conn_.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score) VALUES ('u', 'url', 1.5)");
  test::write_file(path_, "earlier export\n");
  EXPECT_EQ(test::error_of([&] { export_iocs_csv(conn_, path_, out); }),
            "invalid column type Real at index: 2, name: vt_score");
  // The earlier file stays as it was, and no partial one is left beside it.
  EXPECT_EQ(test::read_file(path_), "earlier export\n");
  // The one entry is iocs.csv itself; a leftover temporary file would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

  // The error is the first failing row's in the file's order.
  conn_.execute("INSERT INTO iocs(item_id, type, value) VALUES (?1, 'cve', 'zz'), (?1, 'url', 'a'),"
                " (?1, 'url', 'v'), (?1, 'zz', 'w')", a);
  conn_.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('w', 'zz', 'many')");
  EXPECT_EQ(test::error_of([&] { export_iocs_csv(conn_, path_, out); }),
            "invalid column type Real at index: 2, name: vt_score");
  EXPECT_EQ(test::read_file(path_), "earlier export\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace velka::ioc
