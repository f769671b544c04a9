// The frame routine driven headless: a toolkit context without a window,
// synthetic clicks at the places the last frame drew its widgets.
#include "tests/ui/frame_driver.h"

namespace velka::test {
namespace {

TEST_F(FrameDriver, IngestShowsTheBusyNoticeThenReloadsBothLists) {
  auto app = make_app(dir_ / "ti.db");
  auto first = insert_item(app->conn, {.url = "https://a.example/1", .title = "first"});
  insert_ioc(app->conn, first, "ip", "10.0.0.1");
  auto gate = std::make_shared<Gate>();
  app->jobs.ingest = [gate](const std::filesystem::path&) {
    gate->wait();
    return ui::JobResult::success("\u2714 Ingest completed");
  };

  frame(*app);
  EXPECT_EQ(app->total_items, 1u);  // counted on the first frame
  EXPECT_FALSE(ui::probe_find("busy:ingest"));

  click(*app, "btn:ingest");
  EXPECT_TRUE(app->ingest_running);
  EXPECT_TRUE(ui::probe_find("dim:ingest"));
  EXPECT_TRUE(ui::probe_find("busy:ingest"));

  // The header stays usable under the dim layer, and a second ingest
  // click starts nothing.
  for (int i = 0; i < 50 && gate->count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  click(*app, "btn:ingest");
  EXPECT_EQ(gate->count(), 1);
  click(*app, "view:IOCs");
  EXPECT_EQ(app->view_mode, ui::kIocsView);
  click(*app, "view:Items");

  // Meanwhile the console program stored more.
  auto second = insert_item(app->conn, {.url = "https://a.example/2", .published_at = "2099-01-01T00:00:00Z",
                                        .title = "second"});
  insert_ioc(app->conn, second, "domain", "evil.example");
  gate->release();
  for (int i = 0; i < 400 && app->ingest_running; ++i) {
    frame(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app->ingest_running);
  frame(*app);
  EXPECT_FALSE(ui::probe_find("busy:ingest"));
  EXPECT_EQ(app->status, "\u2714 Ingest completed");
  ASSERT_EQ(app->items.size(), 2u);
  EXPECT_EQ(app->items[0].title, "second");
  EXPECT_EQ(app->iocs.size(), 2u);
  EXPECT_EQ(app->total_items, 2u);
}

TEST_F(FrameDriver, RowButtonsActOnTheirOwnRow) {
  auto app = make_app(dir_ / "ti.db");
  for (int i = 1; i <= 3; ++i)
    insert_item(app->conn, {.url = "https://a.example/" + std::to_string(i),
                            .published_at = "2024-05-0" + std::to_string(i) + "T00:00:00Z",
                            .title = "title " + std::to_string(i)});
  std::mutex m;
  std::vector<std::int64_t> summaries, techniques;
  app->jobs.summary = [&](const std::filesystem::path&, std::int64_t id) {
    std::lock_guard lock(m);
    summaries.push_back(id);
    return ui::JobResult::success("summary " + std::to_string(id));
  };
  app->jobs.techniques = [&](const std::filesystem::path&, std::int64_t id) {
    std::lock_guard lock(m);
    techniques.push_back(id);
    return ui::TechniqueResult{true, {"T1566 Phishing"}, ""};
  };
  frame(*app);
  frame(*app);

  click(*app, "row:2:summary");
  EXPECT_TRUE(app->summary_open);
  EXPECT_EQ(app->summary_item_id, 2);
  app->summary_open = false;  // the window lies over the table
  click(*app, "row:3:mitre");
  EXPECT_TRUE(app->techniques_open);
  EXPECT_EQ(app->technique_item_id, 3);
  for (int i = 0; i < 400 && (app->summary_running || app->techniques_running); ++i) {
    frame(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard lock(m);
  EXPECT_EQ(summaries, std::vector<std::int64_t>{2});
  EXPECT_EQ(techniques, std::vector<std::int64_t>{3});
  EXPECT_EQ(app->summary_text, "summary 2");
  EXPECT_EQ(app->technique_list, std::vector<std::string>{"T1566 Phishing"});
}

TEST_F(FrameDriver, ThemeMenuSavesTheChoice) {
  auto app = make_app(dir_ / "ti.db");
  frame(*app);
  click(*app, "btn:gear");
  click(*app, "menu:themes");
  frame(*app);
  click(*app, "theme:Velka Ember");
  EXPECT_EQ(app->theme.name, "Velka Ember");
  EXPECT_EQ(ui::load_theme_setting(app->conn), "Velka Ember");
}

}  // namespace
}  // namespace velka::test
