// Worker channels, the result steps of the frame routine and the update
// check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/stats_view.h"
#include "velka-ti-ui/views/summary_view.h"
#include "velka-ti-ui/views/techniques_view.h"
#include "velka-ti-ui/views/update.h"
#include "velka-ti-ui/views/update_view.h"
#include "velka-ti-ui/views/weekly_view.h"

namespace velka::test {
namespace {

TEST(Channels, OneMessageThenEnded) {
  auto [tx, rx] = ui::make_channel<int>();
  int got = 0;
  // Empty means that the sender still exists and a message may come, so the caller should ask
  // again later.
  EXPECT_EQ(rx.try_take(got), ui::Poll::Empty);
  tx.send(7);
  EXPECT_EQ(rx.try_take(got), ui::Poll::Message);
  EXPECT_EQ(got, 7);
  { auto gone = std::move(tx); }
  // Moving the sender into an inner scope destroys it there. Ended tells the receiver that no
  // message can follow, which is how a worker that went away without a result is noticed.
  EXPECT_EQ(rx.try_take(got), ui::Poll::Ended);
}

TEST(Jobs, NewestStartWinsAndOutputGivesProgress) {
  // The function names the unit of work a line reports, or returns nullopt for lines that report
  // none. The job counts the names it gets from it.
  ui::Job<int> job("Counter worker disconnected", [](std::string_view line) -> std::optional<std::string> {
    if (line.rfind("did ", 0) == 0) return std::string(line.substr(4));
    return std::nullopt;
  });
  // Shared ownership, because a superseded worker keeps running by itself and may read the gate
  // after the test has moved on.
  auto gate = std::make_shared<std::atomic<bool>>(false);
  job.start([gate](ui::JobContext& ctx) {
    // Output arrives in arbitrary pieces. Neither piece ends with a line end, so "3 of 1" and
    // "partial" are unfinished, and the \r before \n does not become part of the line.
    ctx.output(1, "did a\ndid b\ndid a\n3 of 1");
    ctx.output(2, "0\nstep 2 of 10\r\npartial");
    while (!*gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  });
  // The worker writes from its own thread, so the test waits for the last whole line. The closed
  // gate then keeps the job running while the progress is read.
  for (int i = 0; i < 5000 && job.progress().last_line != "step 2 of 10"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ui::JobProgress p = job.progress();
  EXPECT_EQ(p.last_line, "step 2 of 10");  // whole lines only
  EXPECT_EQ(p.fraction, (std::pair<std::uint64_t, std::uint64_t>{2, 10}));  // "3 of 1" counts nothing
  // Three lines name a unit, but "a" comes twice, so the count is of different names.
  EXPECT_EQ(p.units, 2u);
  EXPECT_FALSE(job.take());

  job.start([] { return 2; });  // the first one now runs on unseen
  std::optional<ui::JobDone<int>> done;
  for (int i = 0; i < 5000 && !(done = job.take()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done);
  // The first worker is still held at the gate and can deliver nothing yet. Its result of 1 must
  // not turn up later either.
  EXPECT_EQ(done->result, 2);
  EXPECT_FALSE(done->cancelled);
  *gate = true;
  // The first worker may still be on its way out, but once the newest result is taken the job no
  // longer counts as running.
  EXPECT_FALSE(job.running());

  static const struct {
    const char* line;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> fraction;
  } lines[] = {{"[enrich] 3 of 70", std::pair<std::uint64_t, std::uint64_t>{3, 70}},
               {"12 of 12 done", std::pair<std::uint64_t, std::uint64_t>{12, 12}},
               {"v2 of 3", std::nullopt},
               {"one of two", std::nullopt},
               {"7 of 3", std::nullopt}};
  // Both numbers must stand as words of their own, which rules out "v2 of 3", and the first may
  // not exceed the second, which rules out "7 of 3". Equal numbers are fine, and other text may
  // surround them.
  for (const auto& l : lines) EXPECT_EQ(ui::fraction_in_line(l.line), l.fraction) << l.line;
}

TEST(Channels, ThrowingWorkersReportWhy) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  // The open parameter list lets one lambda serve runners with different arguments. The return
  // type has to be written out because the body never returns a value.
  auto boom = [](auto&&...) -> ui::JobResult { throw std::runtime_error("boom"); };
  auto& console = app->view<ui::ConsoleJobsView>();
  auto& stats = app->view<ui::StatsView>();
  auto& summary = app->view<ui::SummaryView>();
  auto& weekly = app->view<ui::WeeklyView>();
  auto& mitre = app->view<ui::TechniquesView>();
  auto& update = app->view<ui::UpdateView>();
  console.runners.ingest = boom;
  console.runners.enrich = boom;
  stats.runners.stats = boom;
  summary.runners.summary = boom;
  // Throws the program's own Error with a cause attached, so that the message must come out joined
  // as "no disk: EIO".
  weekly.runners.weekly = [](const std::filesystem::path&) -> ui::JobResult { throw Error("no disk", {"EIO"}); };
  mitre.runners.techniques = [](auto&&...) -> ui::TechniqueResult { throw std::runtime_error("boom"); };
  update.runners.update_check = []() -> ui::UpdateResult { throw std::runtime_error("boom"); };
  // An old entry, so that the empty list checked below means it was cleared and not merely never
  // filled.
  mitre.technique_list = {"old"};

  console.start_ingest(*app);
  console.start_enrich(*app);
  stats.request(*app);
  summary.open_for(*app, 1);
  weekly.request(*app);
  mitre.start(*app, 3);
  update.spawn();
  // All the jobs were started before this one call, so their failures arrive together and must
  // each reach their own view.
  settle(*app);

  // The worker's exception says why, after the text the window always had.
  EXPECT_EQ(console.ingest_error, "Ingest worker disconnected: boom");
  // The running and busy flags have to drop after an exception too, or the window would go on
  // showing a job that has ended.
  EXPECT_FALSE(console.ingest_running() || console.ingest_started || console.enrich_running() || console.enrich_busy);
  EXPECT_EQ(console.enrich_result, ui::JobResult::failure("Enrich worker disconnected: boom"));
  EXPECT_EQ(stats.stats_error->full, "Stats worker disconnected: boom");
  EXPECT_EQ(summary.summary_error->full, "Summary worker disconnected: boom");
  EXPECT_EQ(weekly.weekly_error, "Weekly worker disconnected: no disk: EIO");
  EXPECT_EQ(mitre.technique_error->full, "MITRE worker disconnected: boom");
  EXPECT_TRUE(mitre.technique_list.empty());
  EXPECT_EQ(update.update_message, "Update check failed: boom");
  EXPECT_TRUE(update.show_update_failed);
}

TEST(Channels, ErrorsKeepTheLastSuccessAndTheNewestTechniqueStartWins) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& stats = app->view<ui::StatsView>();
  stats.runners.stats = [](std::uint32_t, bool, const std::filesystem::path&) { return ui::JobResult::failure("no"); };
  stats.request(*app);
  // Set after the request and before the result, so the check is about what the failing result
  // does to the text and not about what the request does.
  stats.stats_text = "previous report";
  settle(*app);
  EXPECT_EQ(stats.stats_text, "previous report");
  EXPECT_EQ(stats.stats_error->full, "no");

  auto& mitre = app->view<ui::TechniquesView>();
  mitre.runners.techniques = [](const std::filesystem::path&, std::int64_t id) {
    // Delays the older start so that its result comes after the newer one. Were it accepted, it
    // would overwrite "item 2".
    if (id == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ui::TechniqueResult{true, {"item " + std::to_string(id)}, ""};
  };
  mitre.start(*app, 1);
  mitre.start(*app, 2);
  settle(*app);
  EXPECT_EQ(mitre.technique_list, std::vector<std::string>{"item 2"});
}

TEST(Channels, SummaryForAnotherItemIsNotShownThere) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& summary = app->view<ui::SummaryView>();
  std::vector<std::int64_t> asked;
  summary.runners.summary = [&asked](const std::filesystem::path&, std::int64_t id) {
    asked.push_back(id);  // the window thread waits for each result, so no race
    return ui::JobResult::success("summary of " + std::to_string(id));
  };
  summary.open_for(*app, 1);
  summary.open_for(*app, 2);  // the user moved on before the result came
  // Both items are asked for in turn, so one settle may deliver just the dropped result for item
  // 1. The limit of ten keeps a lost result from looping forever.
  for (int i = 0; i < 10 && summary.summary_text.empty(); ++i) settle(*app);
  EXPECT_EQ(summary.summary_text, "summary of 2");
  // The first job is not recalled when the user moves on; it runs, and its text is then discarded.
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
  // A part that is not a plain number becomes 0 and keeps its place: "1..2" gives 1, 0, 2 and
  // "v1.5.0" gives 0, 5, 0. A leading plus is accepted. 4294967295 is the largest value that fits
  // 32 bits, and one more counts as unreadable and gives 0, not a clamped value.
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
  // An object may leave out the optional fields and carry unknown ones, but a repeated key or a
  // wrong type is refused. An array is read by position and must have exactly four entries, so
  // three or five are refused even when the missing or extra one is null.
  for (const auto& c : cases) {
    if (c.ok) EXPECT_NO_THROW(ui::parse_update_manifest(c.body)) << c.body;
    else EXPECT_THROW(ui::parse_update_manifest(c.body), Error) << c.body;
  }
  auto info = ui::parse_update_manifest(R"(["1.5.0","https://d.example/x",null,"notes"])");
  EXPECT_EQ(info, (ui::UpdateInfo{"1.5.0", "https://d.example/x", std::nullopt, "notes"}));
}

TEST(Update, CheckAgainstALocalServer) {
  LocalServer server;
  // Filled in by the server's thread while it answers, and read here after the check has returned.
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
  // The result holds either the manifest or an error text, and a failed check comes back as that
  // text without an exception.
  ASSERT_TRUE(std::holds_alternative<ui::UpdateInfo>(good));
  EXPECT_EQ(std::get<ui::UpdateInfo>(good).version, "1.5.0");
  EXPECT_EQ(agent, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) VelkaCTI/1.4");
  EXPECT_EQ(accept, "application/json,text/plain,*/*");

  // No handler is registered for this path, so the server answers 404, and the status line goes
  // into the message.
  auto missing = ui::check_for_update(server.url("/nothing"));
  EXPECT_EQ(std::get<std::string>(missing), "Update check failed: HTTP 404 Not Found");
  auto bad = ui::check_for_update(server.url("/bad.json"));
  EXPECT_EQ(std::get<std::string>(bad).rfind("Invalid update response: ", 0), 0u);

  // The frame routine's side: a newer version opens "Update Available".
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& update = app->view<ui::UpdateView>();
  const std::string url = server.url("/releases/latest.json");
  // Counted on the worker's thread and read on this one, hence atomic.
  std::atomic<int> checks{0};
  update.runners.update_check = [url, &checks] {
    ++checks;
    return ui::check_for_update(url);
  };
  update.show_update_failed = true;
  update.spawn();
  EXPECT_FALSE(update.show_update_failed);  // a new check closes the old dialog
  update.spawn();                           // refused while the first runs
  settle(*app);
  // The second spawn came before the first result was taken, so one check shows that it was
  // refused and not queued.
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(update.show_update_available);
  EXPECT_FALSE(update.show_no_updates);
  EXPECT_EQ(update.latest_version, "1.5.0");
  EXPECT_EQ(update.download_url, "https://d.example/x");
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
  auto& console = app->view<ui::ConsoleJobsView>();
  // The worker owns its share of the counter and the gate, so they remain valid for as long as it
  // runs.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto release = std::make_shared<std::atomic<bool>>(false);
  console.runners.enrich = [calls, release](const std::filesystem::path&, ui::JobContext&) {
    ++*calls;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ui::JobResult::success("\u2714 Enrichment completed");
  };
  console.start_enrich(*app);
  // Clears the notice while the job is still held at its gate, so the next click has to bring it
  // back by itself.
  console.enrich_busy = false;
  console.start_enrich(*app);
  EXPECT_TRUE(console.enrich_busy);
  *release = true;
  settle(*app);
  // The second click returned without reaching the runner; a queued or parallel run would make
  // this 2.
  EXPECT_EQ(*calls, 1);
  EXPECT_FALSE(console.enrich_busy);
  EXPECT_EQ(app->status_message(), "\u2714 Enrichment completed");
  EXPECT_EQ(app->view<ui::IocsView>().iocs.size(), 1u);  // the indicators were reloaded
}

}  // namespace
}  // namespace velka::test
