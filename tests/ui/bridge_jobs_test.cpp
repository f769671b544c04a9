// Finding the console program, child runs, and the console jobs over a
// stand-in console program.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/bridge.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/exports.h"
#include "velka-ti-ui/views/ingest.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/summary.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;

// The lookup of the running program's own path is passed in as a function, so the cases can place
// the app beside the console program, alone in a folder, or nowhere, wherever the test binary
// itself lies.
TEST(Bridge, ResolvesTheConsoleProgram) {
  TempDir dir;
  write_file(dir / "app" / "velka-ti-ui", "");
  write_file(dir / "app" / "velka-ti", "");
  write_file(dir / "tools" / "cli.sh", "");
  fs::create_directories(dir / "lonely");
  auto beside = [&] { return dir / "app" / "velka-ti-ui"; };
  auto alone = [&] { return dir / "lonely" / "velka-ti-ui"; };
  // Plays a failed lookup of the program's own path. The exception must not leave
  // resolve_cli_path; its text has to come back in the error field behind "current_exe failed: ".
  auto no_exe = []() -> fs::path { throw Error("No such file or directory"); };
  const std::string tools = (dir / "tools" / "cli.sh").string();

  // An absent cli means the variable is unset, and then the folder of the app is searched. Where
  // the variable names a program, that name decides, so a missing one is an error even in the
  // cases where a console program lies beside the app.
  static const struct Case {
    std::optional<std::string> cli;
    int exe;  // 0 beside, 1 alone, 2 not found
    std::string want_path;  // relative to dir, or as given when it starts with '='
    std::string want_error;
  } cases[] = {
      {std::nullopt, 0, "app/velka-ti", ""},
      {std::nullopt, 1, "", "CLI not found next to app: {dir}/lonely/velka-ti (or set VELKA_TI_CLI to full path)"},
      {std::nullopt, 2, "", "current_exe failed: No such file or directory"},
      {"velka-ti", 1, "=velka-ti", ""},  // a bare name is left to PATH
      {"", 1, "=", ""},
      {"{dir}/tools/cli.sh", 1, "tools/cli.sh", ""},
      {"{dir}/tools/missing", 0, "", "VELKA_TI_CLI missing: {dir}/tools/missing"},
      {"missing.sh", 0, "", "VELKA_TI_CLI missing: missing.sh"},  // an extension must exist
  };
  // Puts the temporary folder's path in for each {dir}. The search starts again from the front
  // after every replacement, so the loop ends only because that path does not itself contain
  // {dir}.
  auto fill = [&](std::string s) {
    for (auto p = s.find("{dir}"); p != std::string::npos; p = s.find("{dir}")) s.replace(p, 5, dir.path().string());
    return s;
  };
  for (const auto& c : cases) {
    ScopedEnv env("VELKA_TI_CLI", c.cli ? std::optional(fill(*c.cli)) : std::nullopt);
    // Lambdas each have a type of their own, so beside and alone are wrapped in ExeFinder to give
    // the conditional a common type, to which no_exe then converts.
    ui::ExeFinder finder = c.exe == 0 ? ui::ExeFinder(beside) : c.exe == 1 ? ui::ExeFinder(alone) : no_exe;
    auto got = ui::resolve_cli_path(finder);
    SCOPED_TRACE(c.cli.value_or("<unset>"));
    EXPECT_EQ(got.error, fill(c.want_error));
    if (c.want_error.empty()) {
      // A path marked '=' is compared as plain text, because a bare name has no file to resolve.
      // The others are compared with the canonical path, so the result must be absolute and free
      // of symbolic links, even when the temporary folder is reached through one.
      if (c.want_path.rfind('=', 0) == 0) EXPECT_EQ(got.path.string(), c.want_path.substr(1));
      else EXPECT_EQ(got.path, fs::canonical(dir / c.want_path));
    }
  }
}

TEST(Bridge, ExitStatusTextsAndWorkingFolders) {
  static const struct {
    unsigned status;
    const char* text;
  } statuses[] = {{0, "exit code: 0"}, {1, "exit code: 1"}, {143, "exit code: 143"},
                  {0xC0000005u, "exit code: 0xc0000005"}};
  // Ordinary statuses are written in decimal, while 0xC0000005, too large for a signed 32-bit
  // number, is written in hex.
  for (const auto& s : statuses) EXPECT_EQ(ui::format_exit_status(s.status), s.text);

  static const struct {
    const char* db;
    const char* dir;
  } dirs[] = {{"/data/ti.db", "/data"}, {"ti.db", "."}, {"sub/ti.db", "sub"}};
  // A bare file name has an empty parent path, which is turned into "." so that the child is given
  // a folder that exists.
  for (const auto& d : dirs) EXPECT_EQ(ui::job_working_dir(d.db), fs::path(d.dir));
}

TEST(Bridge, RunsByArgumentListAndDrainsBothPipes) {
  TempDir dir;
  // Unless FAKE_MODE says otherwise, the fake program prints one "arg:" line for each argument,
  // then its folder and its database setting, and writes "to-stderr" to standard error. The
  // expected texts in this file are built from these lines.
  auto cli = write_fake_cli(dir.path());
  fs::create_directories(dir / "work");

  // Arguments reach the child unchanged: no shell ever sees them.
  auto outcome = ui::run_console_child(cli, {"a b", "$(touch pwned)", "; rm -rf /"}, dir / "work",
                                       fs::path("/x/ti.db"), false);
  // std::get throws if the outcome holds a SpawnFailure, so a child that could not start fails the
  // test here.
  auto& out = std::get<ui::ChildOutput>(outcome);
  EXPECT_EQ(out.status, 0u);
  EXPECT_EQ(out.stdout_text, "arg:a b\narg:$(touch pwned)\narg:; rm -rf /\ncwd:" + (dir / "work").string() +
                                 "\ndb:/x/ti.db\n");
  EXPECT_EQ(out.stderr_text, "to-stderr\n");
  // A shell would have run the touch in the child's folder, which is work, and left the file
  // there.
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned"));

  {
    ScopedEnv mode("FAKE_MODE", "big");
    // Each stream carries 1 MiB, far more than a pipe holds. A parent that read one stream to its
    // end before the other would wait forever, since the child would block writing to the full
    // pipe. Both have to be drained at the same time.
    auto big = std::get<ui::ChildOutput>(ui::run_console_child(cli, {}, dir / "work", std::nullopt, false));
    const std::size_t mib = 1048576;
    // The size is checked first because the subtraction on the next line is unsigned and would
    // wrap around for a shorter text. Other output comes before the run of 'a', hence greater and
    // not equal.
    ASSERT_GT(big.stdout_text.size(), mib);
    EXPECT_EQ(big.stdout_text.substr(big.stdout_text.size() - mib), std::string(mib, 'a'));
    EXPECT_EQ(big.stderr_text, "to-stderr\n" + std::string(mib, 'b'));
  }
  {
    ScopedEnv mode("FAKE_MODE", "signal");
    auto killed = std::get<ui::ChildOutput>(ui::run_console_child(cli, {}, dir / "work", std::nullopt, false));
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: SIGTERM
    // is 15, which gives 143.
    EXPECT_EQ(killed.status, 128u + 15u);
  }
  auto missing = ui::run_console_child(dir / "nope", {}, dir / "work", std::nullopt, true);
  // A program that cannot be started is a different alternative from one that ran and failed, so
  // callers can tell the two apart without reading a status. The text carries the system's message
  // and errno, here 2 for a missing file.
  auto& failure = std::get<ui::SpawnFailure>(missing);
  EXPECT_EQ(failure.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(failure.fallback);  // no extended-length prefix, no second start
}

TEST(Bridge, OutputComesAsItIsWrittenAndCancelEndsTheChild) {
  TempDir dir;
  const fs::path cli = dir / "slow-cli";
  // The child and what it started: both end when the job is cancelled.
  write_file(cli, "#!/bin/sh\necho 'feed 1 of 3'\nsleep 30 &\nwait\necho 'feed 3 of 3'\ntouch \"$0.done\"\n");
  // The system refuses to run a script that has no execute permission.
  fs::permissions(cli, fs::perms::owner_all);
  ui::Job<ui::ChildOutcome> job("Child worker disconnected");
  // Passing the context is what connects the child to the job: its output lines become progress,
  // and cancel can reach it. The lambda holds cli and dir by reference, which works because both
  // are declared before the job and so outlive it.
  job.start([&](ui::JobContext& ctx) { return ui::run_console_child(cli, {}, dir.path(), std::nullopt, false, &ctx); });
  // Polls for at most 10000 short sleeps, so a child that never reports fails the test and does
  // not hang it.
  for (int i = 0; i < 10000 && !job.progress().fraction; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The line came while the child still ran.
  EXPECT_EQ(job.progress().fraction, (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
  // The script is still in its wait, so there is progress but no result to take yet.
  EXPECT_FALSE(job.take());
  // Cancelling does not throw the result away. It still arrives through take, marked as cancelled,
  // once the child has ended.
  job.cancel();
  EXPECT_TRUE(job.cancelling());
  std::optional<ui::JobDone<ui::ChildOutcome>> done;
  // The background sleep inherits the script's output pipe. If the shell alone were ended, the
  // pipe would stay open and a reader waiting for its end would sit there until the 30 seconds
  // were over.
  for (int i = 0; i < 20000 && !(done = job.take()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done) << "the child was not ended";
  EXPECT_TRUE(done->cancelled);
  const auto& out = std::get<ui::ChildOutput>(*done->result);
  EXPECT_EQ(out.status, 128u + 15u);
  // The output read before the cancel is kept. The missing "feed 3 of 3" and the absent .done file
  // both show that the script never got past its wait.
  EXPECT_EQ(out.stdout_text, "feed 1 of 3\n");
  EXPECT_FALSE(fs::exists(dir / "slow-cli.done"));
}

TEST(ConsoleJobs, ProgressFromTheirOutput) {
  static const struct {
    const char* line;
    std::optional<std::string> feed, indicator;
  } lines[] = {
      {"[ingest] window UTC(yesterday) \u2192 UTC: 2025-01-01 00:00:00 UTC to ...", {}, {}},
      {"[ingest] Example Wire", "Example Wire", {}},
      {"[ingest] fetch_and_parse failed for https://f.example/rss: timed out", "fetch_and_parse failed for https://f.example/rss", {}},
      {"[ingest] upsert failed: disk full", {}, {}},
      {"[feeds] loaded: 3 unique", {}, {}},
      {"[vt] ip 8.8.8.8 -> http_status=200 OK", {}, "ip 8.8.8.8"},
      {"[urlhaus] md5 d41d8 -> query_status=no_results", {}, "md5 d41d8"},
      {"Enrich failed for (sha1 abc), src#1: bad http status: 401", {}, "sha1 abc"},
      {"[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data", {}, {}},
  };
  for (const auto& l : lines) {
    EXPECT_EQ(ui::ingest_feed_of_line(l.line), l.feed) << l.line;
    // The indicator is its type and value, found before the arrow or inside the brackets of a
    // failure line, so a failed lookup moves the progress on as well.
    EXPECT_EQ(ui::enrich_indicator_of_line(l.line), l.indicator) << l.line;
  }
  ui::JobProgress p;
  EXPECT_EQ(ui::busy_progress(p, "feeds read"), "");
  p.units = 3;
  EXPECT_EQ(ui::busy_progress(p, "feeds read"), "feeds read: 3");
  p.fraction = {{2, 5}};
  // The units are still 3 here, yet the fraction is shown: a known total takes precedence over a
  // bare count.
  EXPECT_EQ(ui::busy_progress(p, "feeds read"), "2 of 5");
}

// One row of a table: the behaviour asked of the fake program, and the JobResult that must come of
// it.
struct JobCase {
  const char* mode;  // FAKE_MODE
  bool ok;
  std::string text;  // with {out} for the child's standard output
};

TEST(ConsoleJobs, IngestAndEnrichmentTexts) {
  TempDir dir;
  auto cli = write_fake_cli(dir.path());
  fs::create_directories(dir / "data");
  const fs::path db = dir / "data" / "ti.db";
  // The jobs check that the file exists before they start a child. The returned connection is
  // dropped at once, so the test holds no handle on the database while they run.
  open_with_schema(db);
  ScopedEnv cli_env("VELKA_TI_CLI", cli.string());
  // A value inherited from the environment could take the place of the path passed in, as the STIX
  // export test shows, so the variable is cleared.
  ScopedEnv db_env("VELKA_TI_DB", std::nullopt);
  const std::string child_out = "arg:ingest-yesterday-only\ncwd:" + (dir / "data").string() + "\ndb:" + db.string() + "\n";

  const JobCase ingest_cases[] = {
      {"", true, "\u2714 Ingest completed"},
      {"fail", false, "Ingest failed (exit exit code: 1): stdout: " + child_out + "\nstderr: to-stderr\n"},
      {"usage", false, "Ingest failed (exit exit code: 2): stdout: " + child_out + "\nstderr: to-stderr\n"},
      {"signal", false, "Ingest failed (exit exit code: 143): stdout: " + child_out + "\nstderr: to-stderr\n"},
  };
  for (const auto& c : ingest_cases) {
    ScopedEnv mode("FAKE_MODE", c.mode);
    // A non-zero exit and a signal both end as a failure that quotes the two streams. The 143 is
    // 128 plus SIGTERM's 15. The child's folder is data, the parent of the database, and not the
    // folder that holds the program.
    auto r = ui::run_ingest_yesterday(db);
    EXPECT_EQ(r, (ui::JobResult{c.ok, c.text})) << c.mode;
  }

  const JobCase enrich_cases[] = {
      {"", true, "\u2714 Enrichment completed"},
      {"nokeys", true, "No VT or URLHaus API keys configured; skipping IOC enrichment."},
  };
  for (const auto& c : enrich_cases) {
    ScopedEnv mode("FAKE_MODE", c.mode);
    // A run without keys is still a success, with the reason in place of the completed text, so
    // the window does not present it as an error.
    EXPECT_EQ(ui::run_enrich_iocs(db), (ui::JobResult{c.ok, c.text})) << c.mode;
  }

  // The database must be there before anything starts.
  EXPECT_EQ(ui::run_ingest_yesterday(dir / "gone.db"),
            ui::JobResult::failure("VELKA_TI_DB='" + (dir / "gone.db").string() + "' does not exist."));
  {
    // The database exists here, so the job gets as far as looking for the program and puts its own
    // prefix before the error from resolve_cli_path.
    ScopedEnv missing("VELKA_TI_CLI", (dir / "no-cli").string());
    EXPECT_EQ(ui::run_enrich_iocs(db),
              ui::JobResult::failure("CLI resolve error: VELKA_TI_CLI missing: " + (dir / "no-cli").string()));
  }
}

TEST(ConsoleJobs, StatsArgumentsAndTexts) {
  TempDir dir;
  auto cli = write_fake_cli(dir.path());
  const fs::path db = dir / "ti.db";
  open_with_schema(db);
  ScopedEnv cli_env("VELKA_TI_CLI", cli.string());
  const std::string tail = "cwd:" + dir.path().string() + "\ndb:" + db.string() + "\n";

  // On success the child's standard output is the report, unchanged, so the expected text also
  // shows the argument list: --days and its number are two separate arguments.
  EXPECT_EQ(ui::run_cli_stats(7, false, db),
            ui::JobResult::success("arg:stats\narg:--days\narg:7\n" + tail));
  EXPECT_EQ(ui::run_cli_stats(7, true, db),
            ui::JobResult::success("arg:stats\narg:--days\narg:7\narg:--include-junk\n" + tail));
  ScopedEnv mode("FAKE_MODE", "fail");
  // The failure text puts standard error first. That stream ends with a newline of its own and
  // another is added, which leaves a blank line before "stdout:".
  EXPECT_EQ(ui::run_cli_stats(14, false, db),
            ui::JobResult::failure("Stats failed (exit code: 1): to-stderr\n\nstdout: arg:stats\narg:--days\narg:14\n" + tail));
  // FAKE_MODE is still "fail", but the wording is that of the database check, so no child was
  // started.
  EXPECT_EQ(ui::run_cli_stats(14, false, dir / "gone.db"),
            ui::JobResult::failure("DB not found at " + (dir / "gone.db").string()));
}

TEST(ConsoleJobs, SummaryReadsBackWhatWasStored) {
  TempDir dir;
  auto cli = write_fake_cli(dir.path());
  const fs::path db = dir / "ti.db";
  // Kept open while the jobs run, so reading the summary has to work beside another connection to
  // the same file.
  auto conn = open_with_schema(db);
  auto stored = insert_item(conn, {.url = "https://a.example/1", .summary = "  A summary.\n"});
  auto blank = insert_item(conn, {.url = "https://a.example/2", .summary = " \n\t "});
  auto none = insert_item(conn, {.url = "https://a.example/3"});
  ScopedEnv cli_env("VELKA_TI_CLI", cli.string());

  // The fake program stores nothing, so the texts come from the rows inserted above. A real
  // summary is returned untrimmed, while blank, missing and deleted rows give the same notice as a
  // success. A failed child hides a summary that is already stored.
  const struct {
    std::int64_t id;
    const char* mode;
    ui::JobResult want;
  } cases[] = {
      {stored, "", ui::JobResult::success("  A summary.\n")},
      {blank, "", ui::JobResult::success("Summary not available.")},
      {none, "", ui::JobResult::success("Summary not available.")},
      {9999, "", ui::JobResult::success("Summary not available.")},  // row gone
      {stored, "fail", ui::JobResult::failure("Summary failed (exit code: 1): to-stderr\n")},
  };
  for (const auto& c : cases) {
    ScopedEnv mode("FAKE_MODE", c.mode);
    EXPECT_EQ(ui::summarize_item(db, c.id), c.want) << c.id << " " << c.mode;
  }
}

}  // namespace
}  // namespace velka::test

namespace velka::test {
namespace {

TEST(HeaderActions, StixExportReportsInTheStatusLine) {
  TempDir dir;
  auto cli = write_fake_cli(dir.path());
  fs::create_directories(dir / "data");
  auto app = make_app(dir / "data" / "ti.db");
  ScopedEnv cli_env("VELKA_TI_CLI", cli.string());
  ScopedEnv db_env("VELKA_TI_DB", std::nullopt);
  std::vector<std::string> opened;
  // Records the targets so that no real folder or browser window opens. The function refers to the
  // local vector, so it must be taken out again before the test ends.
  ui::set_opener([&](const std::string& t) { opened.push_back(t); });
  const std::string cwd = (dir / "data").string();

  // Through the header's view: a job, whose message comes to the status.
  auto& exports = app->view<ui::ExportsView>();
  // Only the start happens here. The status message and the opening of the folder follow when
  // settle takes the finished job.
  exports.start_stix(*app);
  EXPECT_TRUE(exports.stix_running());
  settle(*app);
  EXPECT_EQ(app->status_message(), "\u2714 STIX export completed to " + cwd);
  EXPECT_EQ(opened, std::vector<std::string>{cwd});
  {
    ScopedEnv mode("FAKE_MODE", "fail");
    EXPECT_EQ(ui::run_stix_export(app->db_path),
              "Export failed (status exit code: 1): to-stderr\n\n(cli: " + cli.string() + " | cwd: " + cwd + ")");
  }
  {
    ScopedEnv missing("VELKA_TI_DB", (dir / "gone.db").string());
    // The environment variable wins over the path passed in: app->db_path exists, yet the missing
    // file is the one reported.
    EXPECT_EQ(ui::run_stix_export(app->db_path), "VELKA_TI_DB='" + (dir / "gone.db").string() + "' does not exist.");
  }
  // Still the one folder from the first export; neither failure opened anything.
  EXPECT_EQ(opened.size(), 1u);
  ui::set_opener({});
}

// The Refresh button: every view hears it, the shown one reloads.
void press_refresh(ui::GuiApp& app) {
  // Which view counts as shown depends on view_mode, so a test must set it before calling. The
  // other views get the call too, with false, and can drop state without loading.
  ui::View* shown = app.shown_tab();
  for (const auto& v : app.views()) v->refresh(app, v.get() == shown);
  settle(app);
}

TEST(HeaderActions, RefreshClearsTheSearchAndReloadsTheView) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  auto& items = app->view<ui::ItemsView>();
  auto& actors = app->view<ui::ActorsView>();
  insert_item(app->conn, {.url = "https://a.example/1"});
  items.search_text = "apt";
  items.search_active = true;
  items.search_hits.push_back({});
  app->set_status("kept");
  app->view_mode = ui::kIocsView;
  press_refresh(*app);
  // The items view was not the shown one, so this relies on refresh reaching hidden views too.
  EXPECT_TRUE(items.search_text.empty() && items.search_hits.empty() && !items.search_active);
  EXPECT_TRUE(items.items.empty());  // the IOCs view reloads only indicators
  EXPECT_EQ(app->status_message(), "kept");
  app->view_mode = ui::kItemsView;
  press_refresh(*app);
  EXPECT_EQ(items.items.size(), 1u);

  // Without reference tables there are no actors, and that is no error.
  app->view_mode = ui::kActorsView;
  // A blank row gives the reload something to replace; without it an empty list would say nothing
  // about whether the reload took place.
  actors.actors.push_back({});
  press_refresh(*app);
  EXPECT_FALSE(actors.actor_error);
  EXPECT_TRUE(actors.actors.empty());
  EXPECT_FALSE(actors.reference_data);
  // A failing reload keeps what it had.
  ref_intel::init_ref_schema(app->conn);
  // A blob where text is expected makes the list query throw, which provides the failing reload.
  app->conn.execute("INSERT INTO ref_actors(canonical_name, first_seen) VALUES ('Blob', x'00')");
  actors.actors.push_back({});
  press_refresh(*app);
  ASSERT_TRUE(actors.actor_error);
  // rfind with position 0 tests for a prefix, so the reason that follows is left open.
  EXPECT_EQ(actors.actor_error->rfind("Failed to refresh actors: ", 0), 0u) << *actors.actor_error;
  EXPECT_EQ(actors.actors.size(), 1u);

  // The selected actor: reloaded, or cleared when it is gone.
  app->conn.execute("DELETE FROM ref_actors");
  app->conn.execute("INSERT INTO ref_actors(id, canonical_name) VALUES (5, 'Five'), (6, 'Six')");
  actors.select_actor(*app, 5);
  settle(*app);
  // Changed behind the panel's back, so the detail it holds is stale until the refresh reads it
  // again.
  app->conn.execute("UPDATE ref_actors SET description = 'now known' WHERE id = 5");
  press_refresh(*app);
  ASSERT_TRUE(actors.actor_detail);
  EXPECT_EQ(actors.actor_detail->actor.description, "now known");
  EXPECT_FALSE(actors.actor_error);
  app->conn.execute("DELETE FROM ref_actors WHERE id = 5");
  press_refresh(*app);
  // This differs from selecting an unknown id, which keeps the selection and reports "Actor not
  // found". A selected actor that vanishes between refreshes is let go without an error.
  EXPECT_FALSE(actors.selected_actor_id);
  EXPECT_FALSE(actors.actor_detail);
  EXPECT_FALSE(actors.actor_error);
  EXPECT_EQ(actors.actors.size(), 1u);
}

TEST(MainView, FilterLinksAndAddresses) {
  const ui::IocRow sha{42, "ABCDEF", "sha256", {}, {}, {}};
  static const struct {
    const char* filter;
    bool shown;
  } filters[] = {{"", true}, {"sha", true}, {"abc", true}, {"42", true}, {"4", true}, {"md5", false}};
  // The text may match the type, the value without regard to case, or part of the id's digits:
  // "abc" finds ABCDEF and "4" finds 42.
  for (const auto& f : filters) EXPECT_EQ(ui::ioc_matches_filter(f.filter, sha), f.shown) << f.filter;

  static const struct {
    const char* type;
    std::optional<std::string> link;
  } links[] = {{"ip", "https://www.virustotal.com/gui/ip-address/v"},
               {"md5", "https://www.virustotal.com/gui/file/v"},
               {"domain", "https://www.virustotal.com/gui/domain/v"},
               {"IP", std::nullopt},
               {"email", std::nullopt},
               {"cve", std::nullopt}};
  // Types are matched exactly, so "IP" gets no link where "ip" does. Hashes lead to the file page,
  // and types without a page give nullopt.
  for (const auto& l : links) EXPECT_EQ(ui::virustotal_gui_link(l.type, "v"), l.link) << l.type;
  // A value cannot leave its path segment.
  EXPECT_EQ(ui::virustotal_gui_link("domain", "a.example/../x?q=1#f"),
            "https://www.virustotal.com/gui/domain/a.example%2F..%2Fx%3Fq%3D1%23f");
  // The colons of an IPv6 address are escaped as well, each as %3A.
  EXPECT_EQ(ui::virustotal_gui_link("ip", "2001:db8::1"), "https://www.virustotal.com/gui/ip-address/2001%3Adb8%3A%3A1");

  std::vector<std::string> opened;
  ui::set_opener([&](const std::string& t) { opened.push_back(t); });
  for (const char* url : {"  example.com/a b  ", "HTTP://x.example", "http://y.example", "https://z.example"})
    ui::open_url(url);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a%20b", "https://HTTP://x.example",
                                              "http://y.example", "https://z.example"}));
  // A blank address throws before the opener is called.
  EXPECT_EQ(error_of([] { ui::open_url(" \t"); }), "empty URL");
  ui::set_opener({});

  static const struct {
    double elapsed;
    std::optional<int> alpha;
  } toasts[] = {{0.0, 220}, {2.0, 220}, {2.8, 110}, {2.99, 5}, {3.0, std::nullopt}};
  // The fading samples fit a straight line from 220 down to 0 over the last 0.4 seconds. At 2.8
  // half of that is left, giving 110; at 2.99 a fortieth is left, 5.5, cut to 5. From 3.0 on there
  // is nothing to draw.
  for (const auto& t : toasts) EXPECT_EQ(ui::toast_alpha(t.elapsed), t.alpha) << t.elapsed;
  EXPECT_TRUE(ui::message_is_success("\u2714 done"));
  // The check mark has to be the very first character, so job texts that should show as a success
  // must not be indented.
  EXPECT_FALSE(ui::message_is_success(" \u2714 done"));
}

}  // namespace
}  // namespace velka::test
