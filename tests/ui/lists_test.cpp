// The item and IOC lists of the main view.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/lists.h"

namespace velka::test {
namespace {

// A time that can be read is turned into UTC and loses its fraction: 12:34:56.789+02:00 becomes
// 10:34:56Z, and 23:30 at -01:00 moves on to 00:30 of the next day. Everything else comes back
// unchanged. The whole text must fit, so month 13 or letters after the Z are enough to leave it as
// stored.
TEST(PublishedTime, ReadsRelaxedRfc3339AndShowsEverythingElseAsStored) {
  static const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2024-05-01T12:34:56.789+02:00", "2024-05-01T10:34:56Z"},
      {"2024-05-01T08:00:00Z", "2024-05-01T08:00:00Z"},
      {"2024-05-01 12:34:56 UTC", "2024-05-01T12:34:56Z"},
      {"2024-05-01t12:34:56z", "2024-05-01T12:34:56Z"},
      {"2024-05-01T12:34:56 utc", "2024-05-01T12:34:56Z"},
      {"2024-05-01T23:30:00-01:00", "2024-05-02T00:30:00Z"},
      // No zone, date only, nonsense: never shown as another time.
      {"2024-05-01 12:34:56", "2024-05-01 12:34:56"},
      {"2024-05-01", "2024-05-01"},
      {"", ""},
      {"yesterday", "yesterday"},
      {"2024-13-01T00:00:00Z", "2024-13-01T00:00:00Z"},
      {"2024-05-01T12:34:56Zjunk", "2024-05-01T12:34:56Zjunk"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::published_time(c.stored), c.shown) << c.stored;
}

TEST(ItemList, NewestFirstWithFallbacksAndLimit) {
  TempDir dir;
  auto conn = open_with_schema(dir / "ti.db");
  insert_item(conn, {.url = "https://a.example/old", .published_at = "2024-01-01T00:00:00Z", .title = "old"});
  insert_item(conn, {.url = "https://a.example/untitled", .published_at = "2024-03-01T00:00:00Z",
                     .title = std::nullopt});
  // Without a publish time, first_seen_at stands in for it, both in the order and in the time
  // shown: May puts this row ahead of March and January.
  insert_item(conn, {.url = "https://a.example/seen", .first_seen_at = "2024-05-01T08:00:00Z",
                     .title = "seen", .confidence = "High"});
  insert_item(conn, {.url = "https://a.example/bad", .published_at = "", .title = "unreadable"});

  auto rows = ui::load_item_list(conn, 50);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].title, "seen");
  EXPECT_EQ(rows[0].published, "2024-05-01T08:00:00Z");
  EXPECT_EQ(rows[0].confidence, "High");
  // A missing title is loaded as an empty string, while a missing confidence stays nullopt, so the
  // view can tell only the latter from an empty value.
  EXPECT_EQ(rows[1].title, "");
  EXPECT_EQ(rows[1].confidence, std::nullopt);
  EXPECT_EQ(rows[2].title, "old");
  EXPECT_EQ(rows[3].title, "unreadable");  // an unreadable time sorts last

  EXPECT_EQ(ui::load_item_list(conn, 2).size(), 2u);
}

// The type is compared with "url" regardless of letter case, so three of the five stored IOCs drop
// out and two remain.
TEST(IocList, LeavesOutUrlsAndJoinsEnrichment) {
  TempDir dir;
  auto conn = open_with_schema(dir / "ti.db");
  auto item = insert_item(conn, {.url = "https://a.example/1"});
  insert_ioc(conn, item, "ip", "10.0.0.1");
  insert_ioc(conn, item, "URL", "http://x.example/");
  insert_ioc(conn, item, "Url", "http://y.example/");
  insert_ioc(conn, item, "url", "http://z.example/");
  insert_ioc(conn, item, "md5", "d41d8cd98f00b204e9800998ecf8427e");
  // Only the address gets an enrichment row. The md5 has none and must still be listed, with its
  // enrichment fields empty, so the join may not drop IOCs without a match.
  conn.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) VALUES (?1, 'ip', 21, '2024-01-01', '2024-06-01 10:00:00')",
               std::string("10.0.0.1"));

  auto rows = ui::load_ioc_list(conn, 100);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, "md5");  // newest first
  EXPECT_EQ(rows[0].vt_hits, std::nullopt);
  EXPECT_EQ(rows[0].enriched_at, std::nullopt);
  EXPECT_EQ(rows[1].value, "10.0.0.1");
  EXPECT_EQ(rows[1].vt_hits, 21);
  EXPECT_EQ(rows[1].first_seen, "2024-01-01");
  EXPECT_EQ(rows[1].enriched_at, "2024-06-01 10:00:00");
}

TEST(Refresh, FailedIocLoadKeepsTheListAndReportsIt) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& view = app->view<ui::IocsView>();
  auto item = insert_item(app->conn, {.url = "https://a.example/1"});
  insert_ioc(app->conn, item, "ip", "10.0.0.1");
  // reload() only starts the load; settle() waits for its result, so the list may not be read
  // before it.
  view.reload(*app);
  settle(*app);
  ASSERT_EQ(view.iocs.size(), 1u);
  EXPECT_FALSE(view.ioc_error);

  // SQLite keeps text that is no number as it is, even in a numeric column. The insert therefore
  // works, and the failure comes when the load reads vt_hits as a number.
  app->conn.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('10.0.0.1', 'ip', 'many')");
  view.reload(*app);
  settle(*app);
  EXPECT_EQ(view.iocs.size(), 1u);
  ASSERT_TRUE(view.ioc_error);
  EXPECT_NE(view.ioc_error->find("vt_hits"), std::string::npos) << *view.ioc_error;
}

// The total counts the 60 stored items, while the list stops at the view's starting limit of 50. A
// reload that succeeds also clears the old status message.
TEST(Refresh, ItemsRecountAndUseTheLimit) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& view = app->view<ui::ItemsView>();
  for (int i = 0; i < 60; ++i) insert_item(app->conn, {.url = "https://a.example/" + std::to_string(i)});
  app->set_status("old message");
  view.reload(*app);
  settle(*app);
  EXPECT_EQ(view.total_items, 60u);
  EXPECT_EQ(view.items.size(), 50u);
  EXPECT_FALSE(app->status());

  // A load failure keeps the rows on screen and says why.
  view.item_limit = 100;
  // A blob cannot be read as a title, so this one row fails the whole load. The limit of 100 takes
  // in all 60 rows, so a load that got through would show 60 instead of the kept 50.
  app->conn.execute("UPDATE items SET title = CAST('x' AS BLOB) WHERE id = 60");
  view.reload(*app);
  settle(*app);
  EXPECT_EQ(view.items.size(), 50u);
  EXPECT_EQ(view.total_items, 60u);
  ASSERT_TRUE(app->status());
  EXPECT_NE(app->status()->full.find("title"), std::string::npos) << app->status()->full;

  // A reload that another view asked for ends with that view's message.
  app->conn.execute("UPDATE items SET title = 'fixed' WHERE id = 60");
  // With a message passed in, a successful reload ends by showing it, where the plain reload above
  // left the status empty.
  view.reload(*app, std::string("\u2714 Ingest completed"));
  settle(*app);
  EXPECT_EQ(view.items.size(), 60u);
  EXPECT_EQ(app->status_message(), "\u2714 Ingest completed");
}

}  // namespace
}  // namespace velka::test
