// The weekly report at a fixed instant: the populated and the empty week
// as golden Markdown, the number and file-name rules, and the export.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "tests/ui/frame_driver.h"
#include "velka-ti-ui/views/weekly_report.h"
#include "velka-ti-ui/views/weekly_view.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// 2025-12-29 12:00:00 UTC, a Monday in ISO week 2026-W01.
const timeutil::Instant kNow = timeutil::Instant(std::chrono::seconds(1767009600));

// Builds the weekly report from a seeded database at a fixed instant and compares the whole
// Markdown text. The rows are chosen so that each lands inside or outside the week for a different
// reason, and the numbers in the expected text follow from them. Rounding and file names are
// checked on their own. The export test then drives the view through its refusals and its writes.
struct Article {
  const char* source;
  const char* url;
  std::optional<std::string> title;
  std::optional<std::string> published;
  std::optional<std::string> first_seen;
  std::optional<std::string> confidence;
  std::optional<std::string> summary;
  int junk;
};

// The week runs from 2025-12-22 12:00 to 2025-12-29 12:00. Articles 1 to 3 count as items. Article
// 4 is too old, and article 5 has no published date, so it is missing from the items but its CVE
// and malware family are still listed.
void seed_week(db::Connection& conn) {
  const Article articles[] = {
      {"Alpha Wire", "https://a.example/1", "Loader returns", "2025-12-28T09:00:00Z", {}, "Medium", "short", 0},
      {"Alpha Wire", "https://a.example/2", "Phishing wave", "2025-12-27T09:00:00Z", {}, "High", "  ", 0},
      {"   ", "", std::nullopt, "2025-12-27T15:00:00Z", {}, std::nullopt, std::nullopt, 1},
      {"Old News", "https://o.example/4", "Last month", "2025-12-01T00:00:00Z", {}, "High", "old", 0},
      {"No Date", "https://n.example/5", "Undated", std::nullopt, "2025-12-28 00:00:00", "High", {}, 0},
      // On the cutoff day but before the cutoff time: only the CVE and
      // malware lists, which compare the stored text, still see it.
      {"Edge", "https://e.example/6", "Edge", "2025-12-22T08:00:00Z", {}, "Low", {}, 0},
  };
  for (const Article& a : articles)
    conn.execute(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, confidence, summary, "
        "is_junk) VALUES (?1, 'https://feed.example/rss', ?2 || (SELECT COUNT(*) FROM items), ?3, ?4, ?5, ?6, ?7, ?8)",
        std::string(a.source), std::string(a.url), a.title, a.published, a.first_seen, a.confidence, a.summary,
        static_cast<std::int64_t>(a.junk));
  // The third article's address is made empty for the unlinked notable.
  conn.execute("UPDATE items SET item_url = '' WHERE id = 3");
  // Three of the four fall in the week, on articles 1 and 2. That makes two of three items with
  // indicators, or 66.7%.
  conn.execute(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES "
      "(1, 'ip', '203.0.113.1', '2025-12-28 10:00:00'), (1, 'domain', 'evil.example', '2025-12-28 11:00:00'), "
      "(2, 'ip', '203.0.113.2', '2025-12-26 10:00:00'), (4, 'ip', '198.51.100.4', '2025-12-01 00:00:00')");
  // The empty name makes the report print the bare id without a dash. T1204 is listed although its
  // article is marked as junk; the CVE and malware lists leave that article out.
  conn.execute(
      "INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES "
      "(1, 'T1566', 'Phishing'), (2, 'T1566', 'Phishing'), (2, 'T1059.001', ''), (4, 'T1000', 'Old'), "
      "(3, 'T1204', 'User Execution')");
  // The lower-case entry is counted together with the upper-case one, which gives CVE-2025-1111
  // (2). CVE-2025-9999 belongs to the junk article and does not appear.
  conn.execute(
      "INSERT INTO item_cves(item_id, cve) VALUES (1, 'cve-2025-1111'), (2, 'CVE-2025-1111'), "
      "(3, 'CVE-2025-9999'), (5, 'CVE-2025-2222'), (6, 'CVE-2025-0001')");
  // Names are trimmed before counting, so " Emotet " and "Emotet" make 2, and a name of spaces
  // alone is dropped.
  conn.execute(
      "INSERT INTO item_malware(item_id, family) VALUES (1, ' Emotet '), (2, 'Emotet'), (5, 'Qakbot'), "
      "(3, 'Junkware'), (6, '   ')");
}

TEST(WeeklyReport, PopulatedWeekGolden) {
  TempDir dir;
  auto conn = open_with_schema(dir / "ti.db");
  seed_week(conn);
  auto result = ui::build_weekly_report_at(dir / "ti.db", kNow);
  ASSERT_TRUE(result.ok) << result.text;
  // Article 2's blank summary does not count, which leaves one in three, or 33.3%. The notables
  // put High before Medium although the Medium article is newer. The blank source is "(unknown)"
  // among the top sources but printed as its three spaces in the last notable, hence the five
  // spaces after the dash.
  EXPECT_EQ(result.text,
            "# Weekly Report (UTC) \u2014 2025-12-22 \u2192 2025-12-29\n"
            "\n## Overview\n"
            "- Items ingested: 3\n"
            "- IOCs added: 3 (ip: 2, domain: 1)\n"
            "- Top sources:\n"
            "  - Alpha Wire (2)\n"
            "  - (unknown) (1)\n"
            "\n## Highlights\n"
            "- Top MITRE techniques:\n"
            "  - T1566 \u2013 Phishing (2)\n"
            "  - T1059.001 (1)\n"
            "  - T1204 \u2013 User Execution (1)\n"
            "\n- Top CVEs: CVE-2025-1111 (2), CVE-2025-0001 (1), CVE-2025-2222 (1)\n"
            "\n- Top malware: Emotet (2), Qakbot (1)\n"
            "\n## Trends\n"
            "- Items/day: 2025-12-27 (2), 2025-12-28 (1)\n\n"
            "- IOCs/day: 2025-12-26 (1), 2025-12-28 (2)\n\n"
            "\n## Coverage\n"
            "- Items with summaries: 33.3%\n"
            "- Items yielding IOCs: 66.7%\n"
            "\n## Notables\n"
            "- [Phishing wave](https://a.example/21) \u2014 Alpha Wire (conf: High) [id:2]\n"
            "- [Loader returns](https://a.example/10) \u2014 Alpha Wire (conf: Medium) [id:1]\n"
            "-  \u2014     (conf: ) [id:3]\n");
}

TEST(WeeklyReport, EmptyWeekGoldenAndFailures) {
  TempDir dir;
  // The returned connection closes at once; only the file with its empty tables is needed.
  open_with_schema(dir / "ti.db");
  auto result = ui::build_weekly_report_at(dir / "ti.db", kNow);
  ASSERT_TRUE(result.ok) << result.text;
  // With no items the percentages are 0.0 instead of a division by zero. Empty lists are left out,
  // and the Notables section goes with its heading.
  EXPECT_EQ(result.text,
            "# Weekly Report (UTC) \u2014 2025-12-22 \u2192 2025-12-29\n"
            "\n## Overview\n"
            "- Items ingested: 0\n"
            "- IOCs added: 0\n"
            "\n## Highlights\n"
            "\n## Trends\n"
            "\n## Coverage\n"
            "- Items with summaries: 0.0%\n"
            "- Items yielding IOCs: 0.0%\n");

  // A missing file is reported when its path is resolved.
  auto missing = ui::build_weekly_report_at(dir / "none.db", kNow);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "canonicalize(" + (dir / "none.db").string() + "): No such file or directory (os error 2)");
  // Opening without applying the schema gives a database with no tables, so the report fails at
  // its first count.
  db::Connection::open((dir / "bare.db").string());
  auto bare = ui::build_weekly_report_at(dir / "bare.db", kNow);
  EXPECT_FALSE(bare.ok);
  EXPECT_EQ(bare.text, "count: no such table: items");
}

// 6.25 is exact in binary, so it is a true tie and goes to the even digit, 6.2. The others only
// look like ties: 6.35 is stored slightly below its value and gives 6.3, and 0.05 slightly above
// and gives 0.1.
TEST(WeeklyReport, NumbersAndFileNames) {
  static const struct {
    double value;
    const char* want;
  } percentages[] = {{6.25, "6.2"}, {6.35, "6.3"}, {0.0, "0.0"}, {100.0, "100.0"}, {200.0 / 3, "66.7"}, {0.05, "0.1"}};
  for (const auto& p : percentages) EXPECT_EQ(ui::format_percentage(p.value), p.want) << p.value;

  // The year in the name is the ISO week's year, not the calendar's: 2025-12-29 already belongs to
  // 2026-W01, and 2021-01-03 still to 2020-W53.
  static const struct {
    std::int64_t epoch;
    const char* want;
  } names[] = {
      {1767009600, "weekly-2026-W01.md"},  // 2025-12-29
      {1609632000, "weekly-2020-W53.md"},  // 2021-01-03
      {1737331200, "weekly-2025-W04.md"},  // 2025-01-20
  };
  for (const auto& n : names)
    EXPECT_EQ(ui::weekly_file_name(timeutil::Instant(std::chrono::seconds(n.epoch))), n.want) << n.epoch;
}

TEST(WeeklyReport, ExportWritesTheShownReportOnly) {
  TempDir dir;
  fs::create_directories(dir / "db");
  auto app = make_app(dir / "db" / "ti.db");
  auto& view = app->view<ui::WeeklyView>();
  // The reports folder lies beside the database file and does not exist yet; the first successful
  // export creates it.
  const fs::path file = dir / "db" / "reports" / "weekly-2026-W01.md";

  // While the report is being made.
  auto gate = std::make_shared<Gate>();
  // The gate keeps the job running, so the export below surely meets an unfinished report.
  view.runners.weekly = [gate](const fs::path&) {
    gate->wait();
    return ui::JobResult::success("# made\n");
  };
  view.request(*app);
  view.export_report(*app, kNow);
  EXPECT_EQ(view.weekly_error, "Export refused: the weekly report is still being calculated.");
  gate->release();
  // The job's result has to be taken before the fields are set by hand below, or it could
  // overwrite them later.
  settle(*app);

  static const struct {
    const char* markdown;
    std::optional<std::string> error;
    const char* want_error;
  } refusals[] = {
      {"", std::string("count: disk I/O error"), "Export refused: the weekly report failed: count: disk I/O error"},
      {"", std::nullopt, "Export refused: there is no weekly report to export."},
  };
  // Both refusals have empty Markdown, but a stored error is named first. Neither may show a toast
  // or leave a file.
  for (const auto& r : refusals) {
    view.weekly_markdown = r.markdown;
    view.weekly_error = r.error;
    view.export_report(*app, kNow);
    EXPECT_EQ(view.weekly_error, r.want_error);
    EXPECT_FALSE(app->toast);
    EXPECT_FALSE(fs::exists(file));
  }

  // The toast names the file written.
  view.weekly_error.reset();
  view.weekly_markdown = "# first\n";
  view.export_report(*app, kNow);
  EXPECT_EQ(read_file(file), "# first\n");
  EXPECT_EQ(app->toast, "Export completed: " + file.string());
  view.weekly_markdown = "# second\n";
  view.export_report(*app, kNow);
  EXPECT_EQ(read_file(file), "# second\n");
  // One entry after two exports: the second replaced the first, and no other file was left in the
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "db" / "reports"), fs::directory_iterator()), 1);

  // A file where the folder should be.
  write_file(dir / "blocked", "");
  // A folder cannot be made below a plain file. rfind with position 0 tests for the prefix alone,
  // as the rest of the message comes from the system.
  EXPECT_EQ(error_of([&] { ui::write_weekly_report(dir / "blocked" / "ti.db", "x", kNow); }).rfind("mkdir reports: ", 0),
            0u);
}

}  // namespace
}  // namespace velka::test
