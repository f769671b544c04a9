// What runs beside the window: the frame goes on and says so while a search,
// an actor's detail or an export runs; the busy card's progress and Cancel;
// long job output shown by its end.
#include "tests/ui/frame_driver.h"
#include "velka-ti-ui/app/shown_text.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/exports.h"
#include "velka-ti-ui/views/ingest.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;

class WindowJobs : public FrameDriver {
 protected:
  // Frames until `name` is drawn (the work behind it reports as it goes).
  bool frames_until_drawn(ui::GuiApp& app, const std::string& name) {
    for (int i = 0; i < 10000; ++i) {
      frame(app);
      if (ui::probe_find(name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(WindowJobs, SearchActorAndExportsRunBesideTheWindow) {
  auto app = make_app(dir_ / "ti.db");
  insert_item(app->conn, {.url = "https://a.example/evil", .published_at = "2024-05-01T00:00:00Z"});
  ref_intel::init_ref_schema(app->conn);
  app->conn.execute("INSERT INTO ref_actors(id, canonical_name) VALUES (1, 'Alpha Bear')");
  auto& items = app->view<ui::ItemsView>();
  auto& actors = app->view<ui::ActorsView>();
  auto& exports = app->view<ui::ExportsView>();
  auto gate = std::make_shared<Gate>();
  items.runners.search = [gate](const std::string& db, std::string_view text, std::uint64_t limit) {
    gate->wait();
    return ui::search_database(db, text, limit);
  };
  actors.runners.detail = [gate](const std::string& db, std::int64_t id) {
    gate->wait();
    return ui::load_actor_detail_at(db, id);
  };
  exports.runners.rules = [gate](const fs::path&, const ui::RuleKind& kind) {
    gate->wait();
    return std::string("\u2714 ") + kind.word + " export completed (0 rules) : exports/x";
  };
  exports.runners.stix = [gate](const fs::path&, ui::JobContext&) {
    gate->wait();
    return std::string("\u2714 STIX export completed to /data");
  };
  actors.reload(*app);  // the reference tables came after the start
  settle_frames(*app);

  // Each starts, the frames go on and show it running; nothing is shown
  // before its result.
  items.search_text = "evil";
  click(*app, "search:button");
  frame(*app);
  EXPECT_TRUE(ui::probe_find("search:running"));
  EXPECT_FALSE(items.search_active);
  click(*app, "btn:rules");
  frame(*app);
  EXPECT_GE(ui::probe_find("menu:rules")->y0, ui::probe_find("btn:rules")->y1);  // below its button
  click(*app, "rules:yara");
  frame(*app);
  EXPECT_TRUE(ui::probe_find("rules:running"));
  click(*app, "btn:stix");
  frame(*app);
  EXPECT_TRUE(ui::probe_find("stix:running"));
  app->view_mode = ui::kActorsView;
  frame(*app);
  click(*app, "actor:1");
  frame(*app);
  EXPECT_TRUE(ui::probe_find("actor:loading"));
  EXPECT_EQ(actors.selected_actor_id, 1);
  EXPECT_FALSE(actors.actor_detail);
  for (int i = 0; i < 2000 && gate->count() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(gate->count(), 4);

  gate->release();
  settle_frames(*app);
  EXPECT_FALSE(ui::probe_find("actor:loading"));
  ASSERT_TRUE(actors.actor_detail);
  EXPECT_EQ(actors.actor_detail->actor.canonical_name, "Alpha Bear");
  EXPECT_TRUE(items.search_active);
  EXPECT_EQ(items.search_hits.size(), 1u);
  EXPECT_FALSE(ui::probe_find("rules:running"));
  EXPECT_FALSE(ui::probe_find("stix:running"));
  // Both exports reported; the one that came last holds the message.
  const std::string status = *app->status_message();
  EXPECT_TRUE(status == "\u2714 YARA export completed (0 rules) : exports/x" ||
              status == "\u2714 STIX export completed to /data")
      << status;
}

TEST_F(WindowJobs, BusyCardShowsProgressAndCancelEndsTheChild) {
  fs::create_directories(dir_ / "data");
  const fs::path db = dir_ / "data" / "ti.db";
  auto app = make_app(db);
  // A console program that reads two feeds and then takes its time.
  const fs::path cli = dir_ / "velka-ti";
  write_file(cli,
             "#!/bin/sh\n"
             "echo '[ingest] window UTC(yesterday) \xE2\x86\x92 UTC: a to b'\n"
             "echo '[ingest] Alpha Wire'\n"
             "echo '[ingest] fetch_and_parse failed for https://b.example/rss: timed out' >&2\n"
             "sleep 30 &\nwait\n"
             "touch \"$0.done\"\n");
  fs::permissions(cli, fs::perms::owner_all);
  ScopedEnv cli_env("VELKA_TI_CLI", cli.string());
  ScopedEnv db_env("VELKA_TI_DB", std::nullopt);
  auto& console = app->view<ui::ConsoleJobsView>();
  settle_frames(*app);

  click(*app, "btn:ingest");
  ASSERT_TRUE(frames_until_drawn(*app, "progress:ingest"));
  for (int i = 0; i < 10000 && console.ingest_progress().units < 2; ++i) {
    frame(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ui::busy_progress(console.ingest_progress(), "feeds read"), "feeds read: 2");
  EXPECT_TRUE(ui::probe_find("dim"));
  // Meanwhile the child stored an article.
  insert_item(app->conn, {.url = "https://a.example/stored", .title = "stored before the cancel"});

  // The card grows with what it shows; a frame or two, and it stands still.
  for (int i = 0; i < 3; ++i) frame(*app);
  click(*app, "cancel:ingest");
  settle_frames(*app);
  EXPECT_FALSE(console.ingest_running());
  EXPECT_FALSE(ui::probe_find("busy:ingest"));
  EXPECT_EQ(app->status_message(), "Ingest cancelled");
  EXPECT_EQ(console.ingest_error, "cancelled");
  EXPECT_FALSE(fs::exists(dir_ / "velka-ti.done"));  // the child did not go on
  // What it had stored shows; a new ingest can start.
  ASSERT_EQ(app->view<ui::ItemsView>().items.size(), 1u);
  EXPECT_FALSE(console.ingest_started);
}

TEST_F(WindowJobs, LongJobOutputIsShownByItsEnd) {
  auto app = make_app(dir_ / "ti.db");
  insert_item(app->conn, {.url = "https://a.example/1", .title = "still in view"});
  std::string log;
  for (int i = 1; i <= 40000; ++i) log += "[!] line " + std::to_string(i) + "\n";
  app->view<ui::ConsoleJobsView>().runners.ingest = [log](const fs::path&, ui::JobContext&) {
    return ui::JobResult::failure(log);
  };
  settle_frames(*app);
  click(*app, "btn:ingest");
  settle_frames(*app);
  ASSERT_TRUE(app->status());
  const ui::ShownText& status = *app->status();
  EXPECT_EQ(status.full, "Ingest failed: " + log);  // Copy hands out all of it
  EXPECT_EQ(status.shown.rfind("\u2026 39800 earlier lines\n[!] line 39801\n", 0), 0u);
  EXPECT_TRUE(ui::probe_find("status:copy"));
  // The table stays on screen below the message.
  auto table = ui::probe_find("items_table");
  ASSERT_TRUE(table);
  EXPECT_LT(table->y0, 400);
}

TEST(ShownText, KeepsTheEndOfLongTexts) {
  auto lines = [](int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "l" + std::to_string(i) + "\n";
    return s;
  };
  static const struct {
    std::string full;
    std::size_t max_lines, max_bytes;
    std::string shown;
    std::size_t hidden;
  } cases[] = {
      {"short", 200, 65536, "short", 0},
      {lines(1, 5), 5, 65536, lines(1, 5), 0},
      {lines(1, 6), 5, 65536, "\u2026 1 earlier line\n" + lines(2, 6), 1},
      {lines(1, 6) + "tail", 2, 65536, "\u2026 5 earlier lines\nl6\ntail", 5},
      {std::string(30, 'a') + "\n" + std::string(10, 'b'), 200, 20, "\u2026 1 earlier line\n" + std::string(10, 'b'), 1},
      {std::string(30, 'a'), 200, 10, "\u2026" + std::string(10, 'a'), 0},
      {"x\xC3\xA9" + std::string(9, 'y'), 200, 10, "\u2026" + std::string(9, 'y'), 0},  // no half character
  };
  for (const auto& c : cases) {
    ui::ShownText t = ui::shown_text(c.full, c.max_lines, c.max_bytes);
    EXPECT_EQ(t.full, c.full);
    EXPECT_EQ(t.shown, c.shown) << c.full.substr(0, 40);
    EXPECT_EQ(t.hidden_lines, c.hidden) << c.full.substr(0, 40);
  }
}

}  // namespace
}  // namespace velka::test
