// Worker channels, the result steps of the frame routine and the update
// check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/app/update.h"

namespace velka::test {
namespace {

// Runs the result steps until `done` holds (workers are real threads).
template <class Pred>
void poll_until(ui::GuiApp& app, Pred done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    ui::take_update_result(app);
    ui::take_ingest_result(app);
    ui::take_weekly_result(app);
    ui::take_stats_result(app);
    ui::take_techniques_result(app);
    ui::take_summary_result(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(done());
}

TEST(Channels, OneMessageThenEnded) {
  auto [tx, rx] = ui::make_channel<int>();
  int got = 0;
  EXPECT_EQ(rx.try_take(got), ui::Poll::Empty);
  tx.send(7);
  EXPECT_EQ(rx.try_take(got), ui::Poll::Message);
  EXPECT_EQ(got, 7);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_take(got), ui::Poll::Ended);
}

TEST(Channels, ThrowingWorkersReportDisconnected) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto boom = [](auto&&...) -> ui::JobResult { throw std::runtime_error("boom"); };
  app->jobs.ingest = boom;
  app->jobs.enrich = boom;
  app->jobs.stats = boom;
  app->jobs.summary = boom;
  app->jobs.weekly = boom;
  app->jobs.techniques = [](auto&&...) -> ui::TechniqueResult { throw std::runtime_error("boom"); };
  app->jobs.update_check = []() -> ui::UpdateResult { throw std::runtime_error("boom"); };
  app->summary_item_id = 1;
  app->technique_list = {"old"};

  ui::start_ingest(*app);
  ui::start_enrich(*app);
  ui::spawn_stats_worker(*app);
  ui::spawn_summary_worker(*app);
  ui::spawn_weekly_worker(*app);
  ui::start_techniques(*app, 3);
  ui::spawn_update_check(*app);
  poll_until(*app, [&] { return !ui::any_job_outstanding(*app); });

  EXPECT_EQ(app->ingest_error, "Ingest worker disconnected");
  EXPECT_FALSE(app->ingest_running || app->ingest_started || app->enrich_running || app->enrich_busy);
  EXPECT_EQ(app->enrich_result, ui::JobResult::failure("Enrich worker disconnected"));
  EXPECT_EQ(app->stats_error, "Stats worker disconnected");
  EXPECT_EQ(app->summary_error, "Summary worker disconnected");
  EXPECT_EQ(app->weekly_error, "Weekly worker disconnected");
  EXPECT_EQ(app->technique_error, "MITRE worker disconnected");
  EXPECT_TRUE(app->technique_list.empty());
  EXPECT_EQ(app->update_message, "Update check failed");
  EXPECT_TRUE(app->show_update_failed);
}

TEST(Channels, ErrorsKeepTheLastSuccessAndTheNewestTechniqueStartWins) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  app->stats_text = "previous report";
  app->jobs.stats = [](std::uint32_t, bool, const std::filesystem::path&) { return ui::JobResult::failure("no"); };
  ui::spawn_stats_worker(*app);
  poll_until(*app, [&] { return !app->stats_running; });
  EXPECT_EQ(app->stats_text, "previous report");
  EXPECT_EQ(app->stats_error, "no");

  app->jobs.techniques = [](const std::filesystem::path&, std::int64_t id) {
    if (id == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ui::TechniqueResult{true, {"item " + std::to_string(id)}, ""};
  };
  ui::start_techniques(*app, 1);
  ui::start_techniques(*app, 2);
  poll_until(*app, [&] { return !app->techniques_running; });
  EXPECT_EQ(app->technique_list, std::vector<std::string>{"item 2"});
}

TEST(Channels, SummaryForAnotherItemIsNotShownThere) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  std::vector<std::int64_t> asked;
  app->jobs.summary = [&asked](const std::filesystem::path&, std::int64_t id) {
    asked.push_back(id);  // the window thread waits for each result, so no race
    return ui::JobResult::success("summary of " + std::to_string(id));
  };
  app->summary_item_id = 1;
  ui::spawn_summary_worker(*app);
  app->summary_item_id = 2;  // the user moved on before the result came
  poll_until(*app, [&] { return !app->summary_running && !app->summary_text.empty(); });
  EXPECT_EQ(app->summary_text, "summary of 2");
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 2}));
}

TEST(Update, VersionParts) {
  static const struct {
    const char* text;
    std::vector<std::uint32_t> parts;
  } cases[] = {
      {"1.4.1", {1, 4, 1}},   {"", {0}},          {"1..2", {1, 0, 2}},        {"+2.0.0", {2, 0, 0}},
      {"v1.5.0", {0, 5, 0}},  {" 1.5", {0, 5}},   {"1.5.0-beta", {1, 5, 0}},  {"-1", {0}},
      {"+", {0}},             {"4294967295", {4294967295u}},                  {"4294967296", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::parse_version_parts(c.text), c.parts) << c.text;
}

TEST(Update, NewerOnlyByNumbers) {
  static const struct {
    const char* remote;
    bool newer;
  } cases[] = {{"1.4.1", false}, {"1.4.1.0", false}, {"1.4.2", true},   {"1.10.0", true},  {"2", true},
               {"+2.0.0", true}, {"1.4", false},     {"v1.5.0", false}, {" 1.5.0", false}, {"1.5.0-beta", true},
               {"1.4.1-rc1", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(ui::is_newer_version(c.remote), c.newer) << c.remote;
}

TEST(Update, ManifestParse) {
  static const struct {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"version":"1.5.0","download_url":"https://d.example/x"})", true},
      {R"({"download_url":"https://d.example/x","version":"1.5.0","changelog_url":null,"extra":[1]})", true},
      {R"(["1.5.0","https://d.example/x",null,"notes"])", true},
      {R"({"version":"1.5.0"})", false},
      {R"({"version":"1.5.0","download_url":"u","notes":5})", false},
      {R"({"version":"1.5.0","version":"1.6.0","download_url":"u"})", false},
      {R"({"version":1.5,"download_url":"u"})", false},
      {R"(["1.5.0","u",null])", false},
      {R"(["1.5.0","u",null,null,null])", false},
      {"not json", false},
      {"\"1.5.0\"", false},
  };
  for (const auto& c : cases) {
    if (c.ok) EXPECT_NO_THROW(ui::parse_update_manifest(c.body)) << c.body;
    else EXPECT_THROW(ui::parse_update_manifest(c.body), Error) << c.body;
  }
  auto info = ui::parse_update_manifest(R"(["1.5.0","https://d.example/x",null,"notes"])");
  EXPECT_EQ(info, (ui::UpdateInfo{"1.5.0", "https://d.example/x", std::nullopt, "notes"}));
}

TEST(Update, CheckAgainstALocalServer) {
  LocalServer server;
  std::string agent, accept;
  server.server().Get("/releases/latest.json", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    accept = req.get_header_value("Accept");
    res.set_content(R"({"version":"1.5.0","download_url":"https://d.example/x"})", "application/json");
  });
  server.server().Get("/bad.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{", "application/json");
  });
  server.start();

  auto good = ui::check_for_update(server.url("/releases/latest.json"));
  ASSERT_TRUE(std::holds_alternative<ui::UpdateInfo>(good));
  EXPECT_EQ(std::get<ui::UpdateInfo>(good).version, "1.5.0");
  EXPECT_EQ(agent, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) VelkaCTI/1.4");
  EXPECT_EQ(accept, "application/json,text/plain,*/*");

  auto missing = ui::check_for_update(server.url("/nothing"));
  EXPECT_EQ(std::get<std::string>(missing), "Update check failed: HTTP 404 Not Found");
  auto bad = ui::check_for_update(server.url("/bad.json"));
  EXPECT_EQ(std::get<std::string>(bad).rfind("Invalid update response: ", 0), 0u);

  // The frame routine's side: a newer version opens "Update Available".
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  const std::string url = server.url("/releases/latest.json");
  app->jobs.update_check = [url] { return ui::check_for_update(url); };
  app->show_update_failed = true;
  ui::spawn_update_check(*app);
  EXPECT_FALSE(app->show_update_failed);  // a new check closes the old dialog
  ui::spawn_update_check(*app);           // refused while the first runs
  poll_until(*app, [&] { return !app->update_checking; });
  EXPECT_TRUE(app->show_update_available);
  EXPECT_FALSE(app->show_no_updates);
  EXPECT_EQ(app->latest_version, "1.5.0");
  EXPECT_EQ(app->download_url, "https://d.example/x");
}

}  // namespace
}  // namespace velka::test

namespace velka::test {
namespace {

TEST(Channels, EnrichmentClickWhileRunningStartsNothingButShowsTheNotice) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto item = insert_item(app->conn, {.url = "https://a.example/1"});
  insert_ioc(app->conn, item, "ip", "10.0.0.1");
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto release = std::make_shared<std::atomic<bool>>(false);
  app->jobs.enrich = [calls, release](const std::filesystem::path&) {
    ++*calls;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ui::JobResult::success("\u2714 Enrichment completed");
  };
  ui::start_enrich(*app);
  app->enrich_busy = false;
  ui::start_enrich(*app);
  EXPECT_TRUE(app->enrich_busy);
  *release = true;
  poll_until(*app, [&] { return !app->enrich_running; });
  EXPECT_EQ(*calls, 1);
  EXPECT_FALSE(app->enrich_busy);
  EXPECT_EQ(app->status, "\u2714 Enrichment completed");
  EXPECT_EQ(app->iocs.size(), 1u);  // the indicators were reloaded
}

}  // namespace
}  // namespace velka::test
