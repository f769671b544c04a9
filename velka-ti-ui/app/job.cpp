/*
 * Turns the raw output of a running job into progress the window can read. output() cuts the
 * pieces of each stream into lines, line() draws the newest text, count and unit from them, and
 * progress() returns a copy under the same mutex. The waker is atomic because workers read it from
 * their own threads.
 */
#include "velka-ti-ui/app/job.h"

#include "shared/core/text.h"

namespace velka::ui {

namespace {
std::atomic<void (*)()> window_waker{nullptr};

bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void set_window_waker(void (*wake)()) { window_waker.store(wake); }

std::optional<std::pair<std::uint64_t, std::uint64_t>> fraction_in_line(std::string_view line) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
  for (std::size_t at = line.find(" of "); at != std::string_view::npos; at = line.find(" of ", at + 1)) {
    std::size_t a = at;
    while (a > 0 && digit(line[a - 1])) --a;
    std::size_t b = at + 4, e = b;
    while (e < line.size() && digit(line[e])) ++e;
    // Whole numbers only: "v2 of 3x" is no count.
    if (a == at || e == b || (a > 0 && text::is_ascii_alpha(line[a - 1])) ||
        (e < line.size() && text::is_ascii_alpha(line[e])) || at - a > 18 || e - b > 18)
      continue;
    // At most 18 digits pass the check above, so neither number can overflow. "3 of 12" gives 3
    // and 12; "5 of 2" is passed over and an earlier pair stays.
    std::uint64_t n = std::stoull(std::string(line.substr(a, at - a)));
    std::uint64_t total = std::stoull(std::string(line.substr(b, e - b)));
    if (n <= total) found.emplace(n, total);
  }
  return found;
}

namespace detail {

void wake_window() {
  if (auto wake = window_waker.load()) wake();
}

void JobFeed::output(int stream, std::string_view piece) {
  std::lock_guard lock(mutex_);
  // Each stream has its own buffer, so interleaved pieces of the two never mix within a line.
  std::string& partial = partial_[stream == 2 ? 1 : 0];
  for (char c : piece) {
    if (c != '\n') {
      // A line longer than any progress line is kept only in part.
      if (partial.size() < 4096) partial += c;
      continue;
    }
    line(partial);
    partial.clear();
  }
}

// Runs with mutex_ already held by output() and must not lock it again.
void JobFeed::line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text::trim(text).empty()) return;
  progress_.last_line = text::to_valid_utf8(text);
  if (auto f = fraction_in_line(text)) progress_.fraction = f;
  if (unit_of_) {
    if (auto unit = unit_of_(text)) {
      units_.insert(std::move(*unit));
      progress_.units = units_.size();
    }
  }
}

JobProgress JobFeed::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

}  // namespace detail
}  // namespace velka::ui
