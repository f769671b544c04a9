/*
 * Builds a Markdown report on the last seven days of a SQLite database and writes finished reports
 * to disk. build_weekly_report_at opens the database, fills two temporary tables, runs the queries
 * into a WeeklyFigures and hands that to weekly_markdown, which does no database work. The
 * temporary tables must be filled first and on the same connection, because most later queries
 * read them. An Error in the basic counts ends the report, while one in the later queries only
 * leaves its own part empty or zero. write_weekly_report is a separate step that takes text
 * already built.
 */
#include "velka-ti-ui/views/weekly_report.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include "shared/core/db.h"
#include "shared/core/file.h"
#include "shared/core/output_file.h"
#include "shared/core/text.h"
#include "velka-ti-ui/app/bridge.h"

namespace velka::ui {

namespace fs = std::filesystem;

namespace {

// The seven days are measured back from ?1, the report's "now" in SQLite's
// own text form, so one report sees one instant. The articles and indicators
// of the window are picked once into temporary tables of the report's own
// connection (the database file is not written): the datetime() test runs
// once per row instead of once per query, and the queries then read only the
// week.
constexpr const char* kWeekItems =
    "CREATE TEMP TABLE week_items AS SELECT id, source, published_at, title, item_url, confidence, summary "
    "FROM items WHERE datetime(published_at) >= datetime(?1,'-7 day')";
// Indicators are picked by their own first_seen_at, whether or not their article falls in the
// week.
constexpr const char* kWeekIocs =
    "CREATE TEMP TABLE week_iocs AS SELECT item_id, type, first_seen_at FROM iocs "
    "WHERE datetime(first_seen_at) >= datetime(?1,'-7 day')";
constexpr const char* kItemCount = "SELECT COUNT(*) FROM week_items";
constexpr const char* kIocCount = "SELECT COUNT(*) FROM week_iocs";
constexpr const char* kIocTypes = "SELECT type, COUNT(*) FROM week_iocs GROUP BY type ORDER BY COUNT(*) DESC";
// Articles with a NULL source form one group, labelled '(unknown)'.
constexpr const char* kTopSources =
    "SELECT COALESCE(source,'(unknown)'), COUNT(*) AS n FROM week_items GROUP BY source ORDER BY n DESC LIMIT 5";
// The first ten characters are taken as the day. Seven days counted back from midday touch eight
// calendar days, so eight labels can appear. A day without articles gives no row.
constexpr const char* kItemsPerDay =
    "SELECT substr(published_at,1,10) AS day, COUNT(*) FROM week_items GROUP BY day ORDER BY day";
constexpr const char* kIocsPerDay =
    "SELECT substr(first_seen_at,1,10) AS day, COUNT(*) FROM week_iocs GROUP BY day ORDER BY day";
constexpr const char* kTopTechniques =
    "SELECT it.technique_id, COALESCE(it.technique_name,''), COUNT(*) AS n FROM item_techniques it JOIN week_items i "
    "ON i.id = it.item_id GROUP BY it.technique_id, it.technique_name ORDER BY n DESC LIMIT 5";
// Reads items directly, not week_items: an article without published_at is judged by
// first_seen_at, and junk is left out, so the set of articles can differ from the one behind the
// item count. UPPER merges spellings that differ only in case, and ties are listed by name.
constexpr const char* kTopCves =
    "SELECT UPPER(ic.cve) AS cve, COUNT(*) AS n\n\t FROM item_cves ic\n\t JOIN items i ON i.id = ic.item_id\n"
    "\t WHERE ((i.published_at IS NOT NULL AND i.published_at >= datetime(?1,'-7 day'))\n"
    "    \t OR (i.published_at IS NULL     AND i.first_seen_at >= datetime(?1,'-7 day')))\n"
    "  \t AND IFNULL(i.is_junk,0)=0\n\t GROUP BY UPPER(ic.cve)\n\t ORDER BY n DESC, cve ASC\n\t LIMIT 5;";
// In HAVING a bare "family" names the stored column, not the trimmed
// alias, so a blank family would pass as an empty entry: the test trims.
constexpr const char* kTopMalware =
    "SELECT TRIM(im.family) AS family, COUNT(*) AS n\n\t FROM item_malware im\n\t JOIN items i ON i.id = "
    "im.item_id\n"
    "\t WHERE ((i.published_at IS NOT NULL AND i.published_at >= datetime(?1,'-7 day'))\n"
    "    \t OR (i.published_at IS NULL     AND i.first_seen_at >= datetime(?1,'-7 day')))\n"
    "  \t AND IFNULL(i.is_junk,0)=0\n\t GROUP BY TRIM(im.family)\n\t HAVING TRIM(im.family) <> ''\n"
    "\t ORDER BY n DESC, family ASC\n\t LIMIT 5;";
// In an empty week NULLIF turns the divisor 0 into NULL, the result is NULL, and query_percentage
// reads that as 0.0. With 3 summaries among 8 articles it gives 37.5; a summary of blanks counts
// as none.
constexpr const char* kSummaryCoverage =
    "SELECT 100.0 * SUM(CASE WHEN summary IS NOT NULL AND length(trim(summary))>0 THEN 1 ELSE 0 END) / "
    "NULLIF(COUNT(*),0) FROM week_items";
// The join yields one row per indicator, so DISTINCT is needed: an article with four indicators
// counts once. It joins the full iocs table, so an indicator of any age counts for an article of
// the week.
constexpr const char* kIocCoverage =
    "SELECT 100.0 * COUNT(DISTINCT i.id) / NULLIF((SELECT COUNT(*) FROM week_items),0) FROM week_items i "
    "JOIN iocs x ON x.item_id = i.id";
// Sorts by confidence first and by newest date within it. A confidence other than the three exact
// spellings, NULL included, ranks 0 and comes last.
constexpr const char* kNotables =
    "SELECT id, COALESCE(title,''), COALESCE(item_url,''), COALESCE(source,''), COALESCE(confidence,'') FROM "
    "week_items ORDER BY CASE confidence WHEN 'High' THEN 3 WHEN 'Medium' THEN 2 WHEN 'Low' THEN 1 ELSE 0 END DESC, "
    "published_at DESC LIMIT 3";

// Binds ?1 only where the statement has it.
db::Statement prepare_at(db::Connection& conn, const char* sql, const std::string& now) {
  auto st = conn.prepare(sql);
  // Queries that read only the temporary tables have no parameter, and SQLite reports binding
  // index 1 there as out of range.
  if (st.parameter_count() > 0) st.bind(1, now);
  return st;
}

std::int64_t query_count(db::Connection& conn, const char* sql, const std::string& now) {
  try {
    auto st = prepare_at(conn, sql, now);
    return st.step() ? st.column_int64(0) : 0;
  } catch (const Error& e) {
    throw Error("count: " + e.message());
  }
}

LabelCounts query_label_counts(db::Connection& conn, const char* sql, const std::string& now) {
  auto st = prepare_at(conn, sql, now);
  LabelCounts rows;
  while (st.step()) rows.emplace_back(st.column_text(0), st.column_int64(1));
  return rows;
}

// No row, a NULL result and a failed query all read as 0.0, so coverage cannot stop the report.
double query_percentage(db::Connection& conn, const char* sql, const std::string& now) {
  try {
    auto st = prepare_at(conn, sql, now);
    if (!st.step() || st.is_null(0)) return 0.0;
    return st.column_double(0);
  } catch (const Error&) {
    return 0.0;
  }
}

// Runs f and turns an Error into an empty result, so one failing lookup costs only its own
// section. The return type must be constructible from {}; other exceptions pass through.
template <class F>
auto or_empty(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error&) {
    return {};
  }
}

// Gives "a (3), b (1)" for two rows and an empty string for none. An entry is never empty, as it
// holds at least the count, so testing out is enough to place the commas.
std::string joined(const LabelCounts& rows) {
  std::string out;
  for (const auto& [label, n] : rows) {
    if (!out.empty()) out += ", ";
    out += label + " (" + std::to_string(n) + ")";
  }
  return out;
}

}  // namespace

std::string format_percentage(double value) {
  char buf[64];
  // The C library rounds the exact binary value, halfway cases to even.
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

std::string weekly_markdown(const WeeklyFigures& f, timeutil::Instant now) {
  const std::string end = timeutil::format_utc(now, "%Y-%m-%d");
  // 604800 is 7 * 86400 seconds, so the start date falls on the same weekday as the end date.
  const std::string start = timeutil::format_utc(now - std::chrono::seconds(604800), "%Y-%m-%d");
  std::string md = "# Weekly Report (UTC) \u2014 " + start + " \u2192 " + end + "\n";
  md += "\n## Overview\n";
  md += "- Items ingested: " + std::to_string(f.items) + "\n";
  // The breakdown by type follows the total in brackets; without types the brackets are left out
  // too.
  if (f.ioc_types.empty()) {
    md += "- IOCs added: " + std::to_string(f.iocs) + "\n";
  } else {
    md += "- IOCs added: " + std::to_string(f.iocs) + " (";
    for (std::size_t i = 0; i < f.ioc_types.size(); ++i) {
      if (i) md += ", ";
      md += f.ioc_types[i].first + ": " + std::to_string(f.ioc_types[i].second);
    }
    md += ")\n";
  }
  if (!f.sources.empty()) {
    md += "- Top sources:\n";
    for (const auto& [source, n] : f.sources)
      md += "  - " + (text::trim(source).empty() ? std::string("(unknown)") : source) + " (" + std::to_string(n) +
            ")\n";
  }
  md += "\n## Highlights\n";
  if (!f.techniques.empty()) {
    md += "- Top MITRE techniques:\n";
    for (const TechniqueCount& t : f.techniques) {
      md += "  - " + t.id;
      if (!t.name.empty()) md += " \u2013 " + t.name;
      md += " (" + std::to_string(t.count) + ")\n";
    }
  }
  if (!f.cves.empty()) md += "\n- Top CVEs: " + joined(f.cves) + "\n";
  if (!f.malware.empty()) md += "\n- Top malware: " + joined(f.malware) + "\n";
  md += "\n## Trends\n";
  if (!f.items_per_day.empty()) md += "- Items/day: " + joined(f.items_per_day) + "\n\n";
  if (!f.iocs_per_day.empty()) md += "- IOCs/day: " + joined(f.iocs_per_day) + "\n\n";
  md += "\n## Coverage\n";
  md += "- Items with summaries: " + format_percentage(f.summary_coverage) + "%\n";
  md += "- Items yielding IOCs: " + format_percentage(f.ioc_coverage) + "%\n";
  // The headings above are written even when they have nothing under them; this one appears only
  // with entries.
  if (!f.notables.empty()) {
    md += "\n## Notables\n";
    for (const NotableItem& n : f.notables) {
      // Without an address the title is written as plain text, as a link would have an empty
      // target.
      if (n.url.empty()) md += "- " + n.title;
      else md += "- [" + n.title + "](" + n.url + ")";
      md += " \u2014 " + n.source + " (conf: " + n.confidence + ") [id:" + std::to_string(n.id) + "]\n";
    }
  }
  return md;
}

JobResult build_weekly_report_at(const fs::path& db_path, timeutil::Instant now) {
  std::error_code ec;
  // fs::canonical fails for a path that does not exist, so a missing database ends here, before an
  // open is tried.
  fs::path canonical = fs::canonical(db_path, ec);
  if (ec) return JobResult::failure("canonicalize(" + display(db_path) + "): " + os_error_text(ec.value()));
  // An optional lets the connection be opened inside the try and live on for the queries, which
  // need its temporary tables.
  std::optional<db::Connection> conn;
  try {
    conn.emplace(db::Connection::open(canonical.string()));
  } catch (const Error& e) {
    return JobResult::failure("open db '" + display(canonical) + "': " + e.message());
  }
  const std::string at = timeutil::to_sqlite(now);
  WeeklyFigures f;
  try {
    // The inner try gives a failure to fill the tables the same "count: " prefix that query_count
    // adds itself. Errors from the label queries reach the outer catch with their message
    // unchanged.
    try {
      prepare_at(*conn, kWeekItems, at).run();
      prepare_at(*conn, kWeekIocs, at).run();
    } catch (const Error& e) {
      throw Error("count: " + e.message());
    }
    f.items = query_count(*conn, kItemCount, at);
    f.iocs = query_count(*conn, kIocCount, at);
    f.ioc_types = query_label_counts(*conn, kIocTypes, at);
    f.sources = query_label_counts(*conn, kTopSources, at);
    f.items_per_day = query_label_counts(*conn, kItemsPerDay, at);
    f.iocs_per_day = query_label_counts(*conn, kIocsPerDay, at);
  } catch (const Error& e) {
    return JobResult::failure(e.message());
  }
  // From here on a failed query no longer ends the report.
  f.techniques = or_empty([&] {
    auto st = prepare_at(*conn, kTopTechniques, at);
    std::vector<TechniqueCount> rows;
    while (st.step()) rows.push_back({st.column_text(0), st.column_text(1), st.column_int64(2)});
    return rows;
  });
  f.cves = or_empty([&] { return query_label_counts(*conn, kTopCves, at); });
  f.malware = or_empty([&] { return query_label_counts(*conn, kTopMalware, at); });
  f.summary_coverage = query_percentage(*conn, kSummaryCoverage, at);
  f.ioc_coverage = query_percentage(*conn, kIocCoverage, at);
  f.notables = or_empty([&] {
    auto st = prepare_at(*conn, kNotables, at);
    std::vector<NotableItem> rows;
    while (st.step())
      rows.push_back({st.column_int64(0), st.column_text(1), st.column_text(2), st.column_text(3), st.column_text(4)});
    return rows;
  });
  return JobResult::success(weekly_markdown(f, now));
}

JobResult build_weekly_report(const fs::path& db_path) { return build_weekly_report_at(db_path, timeutil::now()); }

// %G is the year that belongs to ISO week %V. Around New Year it can differ from the calendar
// year: a late December day may lie in week 01 of the next year, and the calendar year would then
// name the wrong week.
std::string weekly_file_name(timeutil::Instant now) {
  return "weekly-" + timeutil::format_utc(now, "%G") + "-W" + timeutil::format_utc(now, "%V") + ".md";
}

fs::path write_weekly_report(const fs::path& db_path, std::string_view markdown, timeutil::Instant now) {
  fs::path base = db_path.parent_path();
  // A bare root is its own parent, and only that case falls back to the current folder. A plain
  // file name has an empty parent, which joins to the relative path "reports".
  if (db_path.has_root_path() && base == db_path) base = ".";
  const fs::path folder = base / "reports";
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(folder, ec);
  if (ec) throw Error("mkdir reports: " + os_error_text(ec.value()));
  const fs::path file = folder / weekly_file_name(now);
  try {
    // A failed write leaves the week's earlier file as it was.
    auto out = OutputFile::create(file.string());
    out.append(markdown);
    // Closed inside the try, so an Error from this step is also reported with the file's path.
    out.close();
  } catch (const Error& e) {
    throw Error("write " + display(file) + ": " + e.message());
  }
  return file;
}

}  // namespace velka::ui
