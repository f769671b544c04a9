/*
 * Tidies text line by line and builds paragraphs from the result. An empty string is the signal
 * that ties the steps together: the line functions return it for a blank or rejected line, and
 * join_paragraphs treats it as a break. Filters must therefore keep their empty results in the
 * list, or neighbouring paragraphs would merge.
 */
#include "velka-ti/summarizer/line_filters.h"

#include "shared/core/text.h"

namespace velka::summarizer {

const Regex& narrow_blank_pattern() {
  static const Regex re("[ \\t\\r]+");
  return re;
}

const Regex& wide_blank_pattern() {
  static const Regex re("[ \\t\\x0B\\f\\r]+");
  return re;
}

std::string normalize_line_whitespace(std::string_view line, const Regex& collapse) {
  std::string collapsed = collapse.replace_all(text::trim(line), " ");
  return std::string(text::trim(collapsed));
}

std::string drop_script_lines(std::string_view line, const MonitoringHosts& hosts) {
  // Compared with the lower-cased line, so an entry with a capital letter would never match.
  static constexpr std::string_view kLowerMarkers[] = {
      "newrelic",
      "window.",
      "function(",
      "function (",
      "function loadadbtgt",
      "document.createelement('script'",
      "document.createelement(\"script\"",
      "/etc/designs/fortinet/adb-target",
      "table.details-tbl",
      "table.",
      "tr th {",
      "tr td {",
  };
  // Collapsing first lets markers containing one blank match wider spacing: "tr   th {" becomes
  // "tr th {".
  std::string clean = normalize_line_whitespace(line, narrow_blank_pattern());
  if (clean.find("NREUM") != std::string::npos) return {};
  const std::string lower = text::unicode_lower(clean);
  auto holds = [&](std::string_view marker) {
    // An empty marker would be found in every line, hence the guard.
    return !marker.empty() && lower.find(marker) != std::string::npos;
  };
  if (holds(hosts.data_host) || holds(hosts.beacon_host_stem)) return {};
  for (std::string_view marker : kLowerMarkers) {
    if (holds(marker)) return {};
  }
  return clean;
}

std::vector<std::string> normalize_lines(std::string_view text, const Regex& collapse) {
  std::vector<std::string> out;
  for (std::string_view line : text::split_lines(text)) {
    out.push_back(normalize_line_whitespace(line, collapse));
  }
  return out;
}

// For example, "a", "b", "", "c" gives "a b" and "c".
std::vector<std::string> join_paragraphs(const std::vector<std::string>& lines) {
  std::vector<std::string> paragraphs;
  std::string current;
  bool open = false;
  for (const std::string& line : lines) {
    if (line.empty()) {
      if (open) paragraphs.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      current.clear();
      open = false;
      continue;
    }
    if (open) current += ' ';
    current += line;
    open = true;
  }
  // Flushes the last paragraph when no empty line follows it.
  if (open) paragraphs.push_back(std::move(current));
  return paragraphs;
}

}  // namespace velka::summarizer
