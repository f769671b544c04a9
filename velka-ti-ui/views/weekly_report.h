#pragma once
// The weekly report: the last seven days of the database as one Markdown
// document, and its export to the reports folder beside the database.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/time.h"
#include "velka-ti-ui/app/messages.h"

namespace velka::ui {

using LabelCounts = std::vector<std::pair<std::string, std::int64_t>>;

struct TechniqueCount {
  std::string id;
  std::string name;
  std::int64_t count = 0;
};

struct NotableItem {
  std::int64_t id = 0;
  std::string title, url, source, confidence;
};

// Everything one report shows, in query order.
struct WeeklyFigures {
  std::int64_t items = 0;
  std::int64_t iocs = 0;
  LabelCounts ioc_types, sources, items_per_day, iocs_per_day;
  std::vector<TechniqueCount> techniques;
  LabelCounts cves, malware;
  double summary_coverage = 0.0;
  double ioc_coverage = 0.0;
  std::vector<NotableItem> notables;
};

// The report of the database at `db_path` for the seven days before `now`
// (UTC): the Markdown text, or an error text ("canonicalize(...): ",
// "open db '...': ", "count: ..." or the database's message).
JobResult build_weekly_report_at(const std::filesystem::path& db_path, timeutil::Instant now);

// The Markdown of `figures` for the week ending `now`.
std::string weekly_markdown(const WeeklyFigures& figures, timeutil::Instant now);

// A percentage with one decimal, the exact value rounded to the nearest
// tenth, ties to even (6.25 -> "6.2").
std::string format_percentage(double value);

// "weekly-<ISO year>-W<ISO week, two digits>.md" for the UTC date of `now`.
std::string weekly_file_name(timeutil::Instant now);

// The report of the database at `db_path` for the seven days before now
// (on a job's thread).
JobResult build_weekly_report(const std::filesystem::path& db_path);

// Writes `markdown` to reports/<weekly file name> beside the database at
// `db_path` (through a temporary file renamed into place) and returns the
// file's path. Throws velka::Error ("mkdir reports: ..." or "write <path>:
// ...").
std::filesystem::path write_weekly_report(const std::filesystem::path& db_path, std::string_view markdown,
                                          timeutil::Instant now);

}  // namespace velka::ui
