// Search over the stored articles, and the row-limit choices.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/search.h"

namespace velka::test {
namespace {

std::int64_t add_article(db::Connection& conn, const std::string& url, const std::string& content,
                         const std::optional<std::string>& published, const std::string& title = "Title") {
  conn.execute(
      "INSERT INTO items(source, source_url, item_url, title, published_at, content) VALUES "
      "('src', 'https://feed.example/rss', ?1, ?2, ?3, ?4)",
      url, title, published, content);
  return conn.last_insert_rowid();
}

std::vector<std::int64_t> ids(const std::vector<ui::SearchHit>& hits) {
  std::vector<std::int64_t> out;
  for (const auto& h : hits) out.push_back(h.id);
  return out;
}

TEST(Search, FindsByAddressContentOrIndicatorOnce) {
  TempDir dir;
  auto conn = open_with_schema(dir / "ti.db");
  auto five = add_article(conn, "https://news.example/a", "nothing here", "2024-05-01T00:00:00Z");
  for (int i = 0; i < 5; ++i) insert_ioc(conn, five, "domain", "evil" + std::to_string(i) + ".example");
  auto titled = add_article(conn, "https://news.example/b", "plain", "2024-05-02T00:00:00Z", "evil.example in title");
  auto wild = add_article(conn, "https://news.example/a_b", "costs 100% more", "2024-05-03T00:00:00Z");
  auto axb = add_article(conn, "https://news.example/axb", "only 100 units", "2024-05-04T00:00:00Z");
  auto slash = add_article(conn, "https://news.example/c", "C:\\Temp\\x.exe dropped", "2024-05-05T00:00:00Z");
  auto undated = add_article(conn, "https://news.example/undated", "evil.example again", std::nullopt);
  auto bad_date = add_article(conn, "https://news.example/bad", "EVIL.example shouting", "not a date");
  auto newest = add_article(conn, "https://evil.example/post", "", "2024-06-01T00:00:00Z");
  (void)titled;

  static const struct {
    const char* text;
    std::vector<std::int64_t> want;
  } cases[] = {
      {"evil", {newest, five, undated, bad_date}},  // five indicators, listed once
      {"  evil3.EXAMPLE ", {five}},                 // trimmed, ASCII case ignored
      {"in title", {}},                             // titles are not searched
      {"a_b", {wild}},                              // "_" is a character, not a wildcard
      {"100%", {wild}},                             // "%" too
      {"100", {axb, wild}},
      {"\\Temp\\", {slash}},                        // the escape character itself
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = ids(ui::search_items(conn, c.text, 50));
    // Undated and unreadable dates come last in no fixed order between them.
    if (got.size() == 4 && c.want.size() == 4 && got[2] == c.want[3]) std::swap(got[2], got[3]);
    EXPECT_EQ(got, c.want) << "text: " << c.text;
  }
  auto hit = ui::search_items(conn, "axb", 50);
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0].item_url, "https://news.example/axb");
  EXPECT_EQ(hit[0].content, "only 100 units");
  EXPECT_EQ(hit[0].published_at, "2024-05-04T00:00:00Z");
  EXPECT_EQ(hit[0].summary, std::nullopt);
}

TEST(Search, RunSearchStatesAndLimits) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& view = app->view<ui::ItemsView>();
  for (int i = 0; i < 300; ++i)
    add_article(app->conn, "https://news.example/" + std::to_string(i), "match",
                timeutil::format_utc(timeutil::Instant(std::chrono::seconds(1700000000 + i * 60)), "%Y-%m-%dT%H:%M:%SZ"));
  app->set_status("earlier");

  // Blank text: no query, results emptied, flag cleared, status untouched.
  view.search_hits.resize(3);
  view.search_active = true;
  view.search_text = "  \t ";
  view.run_search(*app);
  EXPECT_FALSE(view.searching());
  EXPECT_TRUE(view.search_hits.empty());
  EXPECT_FALSE(view.search_active);
  EXPECT_EQ(app->status_message(), "earlier");

  // A text that matches nothing still shows the (empty) results.
  view.search_text = "no such thing";
  view.run_search(*app);
  EXPECT_TRUE(view.searching());  // the search runs beside the window
  settle(*app);
  EXPECT_TRUE(view.search_active);
  EXPECT_TRUE(view.search_hits.empty());

  // The item row limit bounds the search; the newest come first.
  view.search_text = " match ";
  view.run_search(*app);
  settle(*app);
  ASSERT_EQ(view.search_hits.size(), 50u);
  EXPECT_EQ(view.search_hits[0].item_url, "https://news.example/299");
  EXPECT_EQ(view.search_hits[49].item_url, "https://news.example/250");
  EXPECT_EQ(view.search_text, " match ");

  // Choosing 250 runs the search again with the text as it now stands.
  view.search_text = "match";
  view.choose_limit(*app, 250);
  settle(*app);
  EXPECT_EQ(view.item_limit, 250u);
  EXPECT_EQ(view.search_hits.size(), 250u);

  // A failure clears the results and says so; a later success leaves the text.
  app->conn.execute("ALTER TABLE iocs RENAME TO iocs_gone");
  view.run_search(*app);
  settle(*app);
  EXPECT_FALSE(view.search_active);
  EXPECT_TRUE(view.search_hits.empty());
  EXPECT_EQ(app->status_message(), "Search failed: no such table: iocs");
  app->conn.execute("ALTER TABLE iocs_gone RENAME TO iocs");
  view.run_search(*app);
  settle(*app);
  EXPECT_TRUE(view.search_active);
  EXPECT_EQ(app->status_message(), "Search failed: no such table: iocs");

  // Refresh while a search runs: its hits never come.
  view.run_search(*app);
  view.clear_search();
  settle(*app);
  EXPECT_FALSE(view.search_active);
  EXPECT_TRUE(view.search_hits.empty());
}

TEST(Search, RowLimitChoicesReloadTheirView) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& items = app->view<ui::ItemsView>();
  auto& iocs = app->view<ui::IocsView>();
  for (int i = 0; i < 120; ++i) {
    auto id = add_article(app->conn, "https://news.example/" + std::to_string(i), "", "2024-01-01T00:00:00Z");
    insert_ioc(app->conn, id, "ip", "10.0.0." + std::to_string(i));
    insert_ioc(app->conn, id, "domain", "d" + std::to_string(i) + ".example");
    insert_ioc(app->conn, id, "md5", std::string(31, 'a') + std::to_string(i % 10));
  }
  items.choose_limit(*app, 100);
  settle(*app);
  EXPECT_EQ(items.items.size(), 100u);
  EXPECT_FALSE(items.search_active);
  iocs.choose_limit(*app, 250);
  settle(*app);
  EXPECT_EQ(iocs.ioc_limit, 250u);
  EXPECT_EQ(iocs.iocs.size(), 250u);
  EXPECT_EQ(items.item_limit, 100u);
}

}  // namespace
}  // namespace velka::test
