#pragma once
// The per-line filters that the line-based clean-ups share: split a text
// into lines, tidy each line, rebuild paragraphs from runs of non-empty
// lines (an empty line, of the source or made empty by a filter, ends a
// paragraph).
//
// Pure and thread-safe; the patterns are compiled once per process.
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/regex.h"

namespace velka::summarizer {

// "[ \t\r]+": blanks, tabs and carriage returns.
const Regex& narrow_blank_pattern();
// "[ \t\x0B\f\r]+": also vertical tabs and form feeds.
const Regex& wide_blank_pattern();

// The line trimmed (Unicode White_Space), every match of `collapse`
// replaced by one blank, and trimmed again.
std::string normalize_line_whitespace(std::string_view line, const Regex& collapse);

// Host names of the browser-monitoring service whose snippets pages embed;
// lines naming them are script, not prose. Compared with the lower-cased
// line, so they must be lower case; an empty name matches nothing.
struct MonitoringHosts {
  // The service's data host.
  std::string_view data_host;
  // Its beacon host without the top-level domain.
  std::string_view beacon_host_stem;
};

inline constexpr MonitoringHosts kMonitoringHosts{
    .data_host = "bam.nr-data.net",
    .beacon_host_stem = "bam-cell.nr-data",
};

// The line normalised with the narrow pattern, or the empty line when it
// holds a script or tracker marker ("NREUM" case-sensitively; "window.",
// "function(", "table." and the others in any letter case).
std::string drop_script_lines(std::string_view line,
                              const MonitoringHosts& hosts = kMonitoringHosts);

// Splits `text` into lines (line feeds; a carriage return before one goes
// with it; a final line feed adds no line) and passes each through
// normalize_line_whitespace with `collapse`. Empty results stay.
std::vector<std::string> normalize_lines(std::string_view text, const Regex& collapse);

// Paragraphs from lines: each run of consecutive non-empty lines, joined
// with one blank. Empty lines only separate.
std::vector<std::string> join_paragraphs(const std::vector<std::string>& lines);

}  // namespace velka::summarizer
