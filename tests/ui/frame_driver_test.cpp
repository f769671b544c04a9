// The frame routine driven headless: a toolkit context without a window,
// synthetic clicks at the places the last frame drew its widgets.
#include "tests/ui/frame_driver.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/summary_view.h"
#include "velka-ti-ui/views/techniques_view.h"

namespace velka::test {
namespace {

// A gate holds the ingest job open between two sets of checks: what the window shows while it
// runs, and what the lists hold once it has ended. The second item is stored in between, after the
// view clicks, so the old lists cannot already contain it.
TEST_F(FrameDriver, IngestShowsTheBusyNoticeThenReloadsBothLists) {
  auto app = make_app(dir_ / "ti.db");
  auto first = insert_item(app->conn, {.url = "https://a.example/1", .title = "first"});
  insert_ioc(app->conn, first, "ip", "10.0.0.1");
  auto& console = app->view<ui::ConsoleJobsView>();
  auto& items = app->view<ui::ItemsView>();
  // The runner's lambda holds its own reference, so the gate lives as long as the runner does,
  // even when an assertion leaves the test body early.
  auto gate = std::make_shared<Gate>();
  console.runners.ingest = [gate](const std::filesystem::path&, ui::JobContext&) {
    gate->wait();
    return ui::JobResult::success("\u2714 Ingest completed");
  };

  settle_frames(*app);
  EXPECT_EQ(items.total_items, 1u);  // counted on the first frame
  EXPECT_FALSE(ui::probe_find("busy:ingest"));
  EXPECT_FALSE(ui::probe_find("dim"));

  // click() ends with the frame that sees the mouse released, and frame() clears the probes first,
  // so the dim layer and the notice have to be drawn in that very frame.
  click(*app, "btn:ingest");
  EXPECT_TRUE(console.ingest_running());
  EXPECT_TRUE(ui::probe_find("dim"));
  EXPECT_TRUE(ui::probe_find("busy:ingest"));

  // The header stays usable under the dim layer, and a second ingest
  // click starts nothing.
  for (int i = 0; i < 500 && gate->count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The job runs beside the frames, so the loop above gives it up to about a second (500 waits of
  // 2 ms) to enter the gate; checked at once, the count could still be 0.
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
  settle_frames(*app);
  EXPECT_FALSE(console.ingest_running());
  EXPECT_FALSE(ui::probe_find("busy:ingest"));
  EXPECT_FALSE(ui::probe_find("dim"));
  EXPECT_EQ(app->status_message(), "\u2714 Ingest completed");
  ASSERT_EQ(items.items.size(), 2u);
  EXPECT_EQ(items.items[0].title, "second");
  EXPECT_EQ(app->view<ui::IocsView>().iocs.size(), 2u);
  EXPECT_EQ(items.total_items, 2u);
}

// The rising dates list item 3 first and item 1 last, so for row:3 the place in the list and the
// item id differ, and a mix-up of the two would show.
TEST_F(FrameDriver, RowButtonsActOnTheirOwnRow) {
  auto app = make_app(dir_ / "ti.db");
  for (int i = 1; i <= 3; ++i)
    insert_item(app->conn, {.url = "https://a.example/" + std::to_string(i),
                            .published_at = "2024-05-0" + std::to_string(i) + "T00:00:00Z",
                            .title = "title " + std::to_string(i)});
  // The runners fill these vectors from their jobs while frames go on; the mutex guards them, and
  // the test takes it too before it reads.
  std::mutex m;
  std::vector<std::int64_t> summaries, techniques;
  auto& summary = app->view<ui::SummaryView>();
  auto& mitre = app->view<ui::TechniquesView>();
  summary.runners.summary = [&](const std::filesystem::path&, std::int64_t id) {
    std::lock_guard lock(m);
    summaries.push_back(id);
    return ui::JobResult::success("summary " + std::to_string(id));
  };
  mitre.runners.techniques = [&](const std::filesystem::path&, std::int64_t id) {
    std::lock_guard lock(m);
    techniques.push_back(id);
    return ui::TechniqueResult{true, {"T1566 Phishing"}, ""};
  };
  settle_frames(*app);

  click(*app, "row:2:summary");
  EXPECT_TRUE(summary.summary_open);
  EXPECT_EQ(summary.summary_item_id, 2);
  summary.summary_open = false;  // the window lies over the table
  click(*app, "row:3:mitre");
  EXPECT_TRUE(mitre.techniques_open);
  EXPECT_EQ(mitre.technique_item_id, 3);
  settle_frames(*app);
  std::lock_guard lock(m);
  EXPECT_EQ(summaries, std::vector<std::int64_t>{2});
  EXPECT_EQ(techniques, std::vector<std::int64_t>{3});
  EXPECT_EQ(summary.summary_text, "summary 2");
  EXPECT_EQ(mitre.technique_list, std::vector<std::string>{"T1566 Phishing"});
}

TEST_F(FrameDriver, ThemeMenuSavesTheChoice) {
  auto app = make_app(dir_ / "ti.db");
  // click() looks its target up among the probes of the last frame, so one frame has to be drawn
  // before the first click.
  frame(*app);
  click(*app, "btn:gear");
  frame(*app);  // a popup finds its size and place in its first frame, unseen
  // It opens below its button, not over it.
  EXPECT_GE(ui::probe_find("menu:updates")->y0, ui::probe_find("btn:gear")->y1);
  click(*app, "menu:themes");
  frame(*app);
  click(*app, "theme:Velka Ember");
  EXPECT_EQ(app->theme.name, "Velka Ember");
  // The name in memory could be right without a save; reading it back through the connection shows
  // that it was stored.
  EXPECT_EQ(ui::load_theme_setting(app->conn), "Velka Ember");
}

}  // namespace
}  // namespace velka::test
