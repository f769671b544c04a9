#include "velka-ti-ui/app/shown_text.h"

#include <algorithm>

namespace velka::ui {

ShownText shown_text(std::string full, std::size_t max_lines, std::size_t max_bytes) {
  ShownText t;
  // A final line feed ends the last line; it starts no new one.
  const std::size_t end = !full.empty() && full.back() == '\n' ? full.size() - 1 : full.size();
  const std::size_t lines =
      full.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(full.begin(), full.begin() + end, '\n'));
  if (lines <= max_lines && full.size() <= max_bytes) {
    t.shown = full;
    t.full = std::move(full);
    return t;
  }
  // Walk back over whole lines while both limits hold.
  std::size_t start = full.size(), kept = 0, pos = end;
  while (kept < max_lines) {
    std::size_t nl = pos == 0 ? std::string::npos : full.rfind('\n', pos - 1);
    std::size_t line_start = nl == std::string::npos ? 0 : nl + 1;
    if (full.size() - line_start > max_bytes) break;
    start = line_start;
    ++kept;
    if (nl == std::string::npos) break;
    pos = nl;
  }
  std::string tail;
  if (kept == 0) {
    // The last line alone is too long: keep its end, from a character start.
    std::size_t from = full.size() - max_bytes;
    while (from < full.size() && (static_cast<unsigned char>(full[from]) & 0xC0) == 0x80) ++from;
    tail = "\u2026" + full.substr(from);
    kept = 1;
  } else {
    tail = full.substr(start);
  }
  t.hidden_lines = lines - kept;
  if (t.hidden_lines > 0)
    t.shown = "\u2026 " + std::to_string(t.hidden_lines) + " earlier line" + (t.hidden_lines == 1 ? "" : "s") + "\n";
  t.shown += tail;
  t.full = std::move(full);
  return t;
}

}  // namespace velka::ui
