// The recent-window exports behind `auto-export`.
#include <gtest/gtest.h>

#include "shared/core/json.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/store/exports.h"

namespace velka::test {
namespace {

// Seeds four items around a 14-day window: one published a day ago without a title, one with no
// publication date but first seen five days ago, one marked as junk, and one whose publication
// date is no date.
class RecentExports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::int64_t fresh = insert_item(conn, {.url = "https://a.example/fresh", .published_at = days_ago(1),
                                            .first_seen_at = days_ago(1), .title = std::nullopt});
    std::int64_t nopub = insert_item(conn, {.url = "https://a.example/nopub", .first_seen_at = days_ago(5)});
    std::int64_t junk = insert_item(conn, {.url = "https://a.example/junk", .published_at = days_ago(1), .is_junk = 1});
    // First seen just now, so it would fall inside the window if an unreadable date were treated
    // like a missing one.
    insert_item(conn, {.url = "https://a.example/unreadable", .published_at = "yesterday",
                       .first_seen_at = days_ago(0)});
    insert_ioc(conn, fresh, "ip", "198.51.100.1");
    insert_ioc(conn, fresh, "cve", "CVE-2024-0001");
    insert_ioc(conn, nopub, "md5", std::string(32, 'c'));
    insert_ioc(conn, junk, "sha1", std::string(40, 'd'));
  }
  std::string path(const char* name) const { return (dir / name).string(); }

  // Must stay above conn, which opens a file in it and, being destroyed first, closes before the
  // folder goes.
  TempDir dir;
  db::Connection conn = open_seeded((dir / "ti.db").string());
};

TEST_F(RecentExports, WindowJunkAndTypesSelectTheRows) {
  store::export_recent_items_csv(conn, path("items.csv"), 14, false, 100000);
  std::string items = read_file(dir / "items.csv");
  EXPECT_EQ(items.rfind("published_at,first_seen_at,source,title,author,country,confidence,item_url\n", 0), 0u);
  // Three line ends are the header, "fresh" and "nopub": a missing publication date falls back to
  // first_seen_at.
  EXPECT_EQ(std::count(items.begin(), items.end(), '\n'), 3) << items;
  EXPECT_EQ(items.find("unreadable"), std::string::npos);

  store::export_recent_iocs_csv(conn, path("iocs.csv"), 14, false, 100000);
  std::string iocs = read_file(dir / "iocs.csv");
  // The header, the ip and the md5: the cve is left out by type and the sha1 because its item is
  // junk.
  EXPECT_EQ(std::count(iocs.begin(), iocs.end(), '\n'), 3) << iocs;
  EXPECT_NE(iocs.find("ip,198.51.100.1,Example Source,,"), std::string::npos);  // empty title
  EXPECT_EQ(iocs.find("CVE-"), std::string::npos);

  // With junk let in, the sha1 joins the ip and the md5, which makes three.
  nlohmann::json doc = store::collect_recent_iocs_json(conn, 14, true, 100000);
  ASSERT_EQ(doc["iocs"].size(), 3u);
  std::string compact = json::to_compact(doc);
  EXPECT_EQ(compact.rfind("{\"iocs\":[{\"published_at\":\"", 0), 0u);
  EXPECT_NE(compact.find("\"source\":\"Example Source\",\"title\":\"\",\"type\":\"ip\",\"value\":\"198.51.100.1\"}"),
            std::string::npos) << compact;
}

TEST_F(RecentExports, ZeroAndNegativeDaysSelectNothingYet) {
  // Neither value is an error or means "no limit": the files hold their header alone and the JSON
  // keeps an empty array, even with junk included.
  for (std::int64_t days : {0, -3}) {
    store::export_recent_items_csv(conn, path("items.csv"), days, true, 100000);
    EXPECT_EQ(read_file(dir / "items.csv"),
              "published_at,first_seen_at,source,title,author,country,confidence,item_url\n");
    store::export_recent_iocs_csv(conn, path("iocs.csv"), days, true, 100000);
    EXPECT_EQ(read_file(dir / "iocs.csv"), "type,value,source,title,published_at,country,confidence\n");
    EXPECT_EQ(json::to_compact(store::collect_recent_iocs_json(conn, days, true, 100000)), "{\"iocs\":[]}");
  }
}

}  // namespace
}  // namespace velka::test
