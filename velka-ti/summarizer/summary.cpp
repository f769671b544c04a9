/*
 * Builds a short summary of an article by fixed rules. summarize_text first asks
 * find_summary_section for a sentence announced by a heading and returns it if there is one.
 * Otherwise the text passes through drop_boilerplate_lines and then strip_title_byline_date, and
 * sentences are picked paragraph by paragraph from what is left. That order counts: the title,
 * by-line and date are looked for only at the very start, where boilerplate lines could stand
 * before them. The patterns are function-local statics, built on first use and then shared by all
 * calls.
 */
#include "velka-ti/summarizer/summary.h"

#include <array>
#include <string>
#include <vector>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/summarizer/sentences.h"
#include "velka-ti/summarizer/site_text.h"

namespace velka::summarizer {

namespace {

// None of these is a prefix of another, so at most one fits a line and their order has no effect.
// A shorter entry such as "key" would have to stand after the longer ones, or it would win and
// leave "findings" in the text.
constexpr std::array<std::string_view, 9> kSummaryHeadings = {
    "executive summary", "summary",      "overview",    "highlights", "key findings",
    "key takeaways",     "key points",   "at a glance", "in brief"};

// The boilerplate lines, as one alternation: a line is dropped when any
// member matches, so one engine pass answers for the whole set.
const Regex& boilerplate_set() {
  static const Regex re = [] {
    static constexpr std::array<std::string_view, 19> kPatterns = {
        R"((?i)^\s*by\s+[A-Za-z][\w\-\.' ]{0,80}\s*$)",
        R"((?i)^\s*\d{1,2}\s+(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{4}.*$)",
        R"((?i)^\s*\d{1,2}:\d{2}\s*(am|pm)?\b.*$)",
        R"((?i)^\s*minute read\s*$)",
        R"((?i)^\s*table of contents\s*$)",
        R"((?i)^\s*authors?\s*$)",
        R"((?i)^\s*share( this)?\s*$)",
        R"((?i)^\s*(flipboard|reddit|whatsapp|email|twitter|facebook|linkedin)\s*$)",
        R"((?i)^\s*(flipboard|reddit|whatsapp|email|twitter|facebook|linkedin)\s*[:\-]?$)",
        R"((?i)^\s*by\s+[A-Z][\w\.\-’' ]{1,80}\s*$)",
        R"((?i)^\s*(updated|published|last\s+updated)\s*:?.*$)",
        R"((?i)^\s*(\d{1,2}\s+[A-Za-z]{3,9}\s+\d{4})(.*)$)",
        R"((?i)^\s*(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{1,2},\s+\d{4}.*$)",
        R"((?i)^\s*\d{1,2}:\d{2}(\s*[ap]m)?\s*(ist|utc|gmt|et|pt)?\b.*$)",
        R"((?i)^\s*minute\s+read\s*$)",
        R"((?i)^\s*table\s+of\s+contents\s*$)",
        R"((?i)^\s*(flipboard|reddit|whatsapp|email|twitter|facebook|linkedin)\s*$)",
        R"((?i)^\s*editor[’']s\s+note\s*:?.*$)",
        R"((?i)^\s*(get\s+in\s+touch|learn\s+more|talk\s+to\s+a\s+chrome(?:os)?\s*expert)\s*$)",
    };
    std::string all;
    for (std::string_view p : kPatterns) {
      if (!all.empty()) all += '|';
      // The group confines a member's (?i) and any '|' inside it to that member.
      all += "(?:";
      all += p;
      all += ')';
    }
    return Regex(all, Regex::kUnicodeClasses);
  }();
  return re;
}

// Whole words only: "Share on Twitter" matches, "shared" does not. Ordinary prose uses these words
// too, so drop_boilerplate_lines asks this only of short lines.
const Regex& share_word_pattern() {
  static const Regex re(
      R"((?i)\b(flipboard|reddit|whatsapp|email|share|twitter|facebook|linkedin)\b)",
      Regex::kUnicodeClasses);
  return re;
}

// Has no closing anchor, since it takes a by-line off the front of longer text. The name cannot
// contain a line feed and ends after 81 characters at the latest; one dash or bar behind it goes
// too.
const Regex& byline_pattern() {
  static const Regex re(
      R"((?is)^\s*(?:written\s+by|by)\s+[A-Z][\w .,'’\-]{2,80}\s*(?:[-–—|]\s*)?)",
      Regex::kUnicodeClasses);
  return re;
}

// Takes "12/03/2024 - in News - read more" as a whole; the parts after the date are optional.
const Regex& leading_date_pattern() {
  static const Regex re(
      R"((?is)^\s*[-–—]?\s*\d{1,2}[/-]\d{1,2}[/-]\d{2,4}\s*(?:[-–—]\s*in\s+[A-Za-z0-9 &/]+)?\s*(?:[-–—]\s*(download|read more))?\s*)",
      Regex::kUnicodeClasses);
  return re;
}

// Splits at every "\n\n", each piece trimmed, empty pieces dropped.
std::vector<std::string_view> paragraphs_of(std::string_view body) {
  // The pieces are views into `body`, which must outlive them. Of three line feeds in a row, the
  // third starts the next piece and is trimmed off.
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from <= body.size()) {
    std::size_t at = body.find("\n\n", from);
    std::string_view piece = body.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    piece = text::trim(piece);
    if (!piece.empty()) out.push_back(piece);
    if (at == std::string_view::npos) break;
    from = at + 2;
  }
  return out;
}

bool is_list_marker(char c) { return c == ' ' || c == '*' || c == '-' || c == '.' || c == ')' || (c >= '0' && c <= '9'); }

// Markers may be mixed and repeated: "- 1) Patch now" becomes "Patch now". The bullet is three
// bytes long, so it needs a test of its own beside the single-char one.
std::string_view strip_list_marker(std::string_view line) {
  static constexpr std::string_view kBullet = "\xE2\x80\xA2";
  for (;;) {
    if (!line.empty() && is_list_marker(line.front())) {
      line.remove_prefix(1);
    } else if (line.starts_with(kBullet)) {
      line.remove_prefix(kBullet.size());
    } else {
      return line;
    }
  }
}

// The second non-empty trimmed line of a paragraph, without its list marker.
std::string_view line_after_lead(std::string_view paragraph) {
  bool passed_first = false;
  for (std::string_view line : text::split_lines(paragraph)) {
    line = text::trim(line);
    if (line.empty()) continue;
    if (!passed_first) {
      passed_first = true;
      continue;
    }
    return text::trim(strip_list_marker(line));
  }
  return {};
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::string_view sep) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}


// Removes the match of an anchored pattern at the start of `s`.
std::string_view drop_leading_match(const Regex& re, std::string_view s) {
  if (auto m = re.match_at(s, 0)) return s.substr(m->end);
  return s;
}

}  // namespace

// The first line with a heading decides. If the text after it is refused below, later headings are
// not tried.
std::optional<std::string> find_summary_section(std::string_view content) {
  // Offsets below refer to the text with every line end a line feed.
  std::string norm;
  norm.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r') {
      norm += '\n';
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else {
      norm += content[i];
    }
  }
  const std::string_view s = norm;

  std::size_t rest = std::string_view::npos;
  for (std::size_t line_start = 0; line_start <= s.size() && rest == std::string_view::npos;) {
    std::size_t end = s.find('\n', line_start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(line_start, end - line_start);
    std::string_view body = text::trim_start(line);
    for (std::string_view heading : kSummaryHeadings) {
      if (body.size() >= heading.size() && text::iequals_ascii(body.substr(0, heading.size()), heading)) {
        // The size difference is the indentation: for "  Summary: X" it is 2, plus 7 for the
        // heading, so `rest` points 9 bytes into the line, at the colon.
        rest = line_start + (line.size() - body.size()) + heading.size();
        break;
      }
    }
    if (end == s.size()) break;
    line_start = end + 1;
  }
  if (rest == std::string_view::npos) return std::nullopt;

  // Leading white space, colons and dashes go.
  std::size_t pos = rest;
  // Line feeds are white space too, so a heading alone on its line leads on to the next line with
  // text. The two long dashes take several bytes each, hence the decoding; an ill-formed byte ends
  // the skipping.
  while (pos < s.size()) {
    text::Decoded d = text::decode_next(s, pos);
    const char32_t cp = d.code_point;
    if (!d.valid || !(text::is_white_space(cp) || cp == U':' || cp == U'-' || cp == 0x2013 || cp == 0x2014)) break;
    pos += d.size;
  }

  // Copies up to and including the first period. A run of white space becomes one blank, line
  // feeds included, so the sentence may span several lines.
  std::string copy;
  bool in_space = false;
  while (pos < s.size()) {
    text::Decoded d = text::decode_next(s, pos);
    if (d.valid && text::is_white_space(d.code_point)) {
      if (!in_space) copy += ' ';
      in_space = true;
    } else {
      copy.append(s.substr(pos, d.size));
      in_space = false;
      if (d.size == 1 && s[pos] == '.') break;
    }
    pos += d.size;
  }
  std::string_view trimmed = text::trim(copy);
  if (trimmed.empty()) return std::nullopt;
  // Without a final period the text simply ran out; such a remainder needs at least 30 bytes to
  // count.
  if (trimmed.back() != '.' && trimmed.size() < 30) return std::nullopt;
  std::string_view cut = text::cut_at_byte_limit(trimmed, 1000);
  // Counted after the cut, so the minimum holds for what is returned. "Summary: See below." leaves
  // two words and therefore gives nothing.
  if (text::count_words(cut) < 5) return std::nullopt;
  return std::string(cut);
}

std::string drop_boilerplate_lines(std::string_view text) {
  std::string out;
  // Set by an empty line, cleared by a kept line and left alone by a dropped one. Empty lines on
  // both sides of a dropped line therefore give one paragraph break, not two.
  bool last_was_break = false;
  for (std::string_view raw : text::split_lines(text)) {
    std::string_view line = text::trim(raw);
    if (line.empty()) {
      if (!out.empty() && !last_was_break) out += "\n\n";
      last_was_break = true;
      continue;
    }
    // Counts bytes, not characters. Empty lines must be handled before this test, or they would be
    // skipped without marking a break.
    if (line.size() < 6) continue;
    if (boilerplate_set().search(line)) continue;
    if (line.size() <= 39 && share_word_pattern().search(line)) continue;
    if (symbol_only_line().search(line)) continue;
    if (!out.empty() && !last_was_break) out += '\n';
    out += line;
    last_was_break = false;
  }
  return std::string(text::trim(out));
}

std::string strip_title_byline_date(std::string_view title_in, std::string_view text_in) {
  std::string_view s = text::trim(text_in);
  const std::string_view title = text::trim(title_in);
  if (!title.empty()) {
    const std::size_t n = text::cut_at_byte_limit(title, 200).size();
    // A cheap comparison of at most 200 bytes comes first, so that lower-casing is done only for a
    // likely match.
    if (s.size() >= n && text::iequals_ascii(s.substr(0, n), title.substr(0, n))) {
      const std::string lower_title = text::unicode_lower(title);
      // A lower-case mapping at most triples or thirds a character's bytes;
      // this much of the text covers every prefix that could match.
      const std::string lower_head = text::unicode_lower(text::cut_at_byte_limit(s, 3 * lower_title.size() + 4));
      if (std::string_view(lower_head).starts_with(lower_title)) {
        s = text::trim_start(s.substr(std::min(title.size(), s.size())));
      }
    }
  }
  // Both patterns are tried only at offset 0, so a date behind a by-line is reached only once the
  // by-line is gone.
  s = drop_leading_match(byline_pattern(), s);
  s = drop_leading_match(leading_date_pattern(), s);
  return std::string(text::trim_start(s));
}

std::string summarize_text(std::string_view title, std::string_view content, const SummaryOptions& options) {
  // Returned as it is: `options` plays no part here, and the section's own limit of 1000 bytes
  // applies.
  if (auto section = find_summary_section(content)) return *section;

  const std::string cleaned = drop_boilerplate_lines(content);
  const std::string body = strip_title_byline_date(title, cleaned);

  std::vector<std::string> picks;
  for (std::string_view paragraph : paragraphs_of(body)) {
    if (picks.size() >= options.max_sentences) break;
    std::vector<std::string> sentences = split_sentences(paragraph);
    if (sentences.empty()) continue;
    std::string pick = std::move(sentences.front());
    // A lead-in ending with a colon says little alone, so the paragraph's next line joins it:
    // "Affected products:" and "- Router X" give "Affected products: Router X".
    if (pick.back() == ':') {
      std::string_view next = line_after_lead(paragraph);
      if (!next.empty()) {
        pick += ' ';
        pick += next;
      }
    }
    picks.push_back(std::move(pick));
  }
  // With two picks and a minimum of five, the first three sentences of the body are appended, or
  // fewer if it has fewer.
  if (picks.size() < options.min_sentences) {
    for (std::string& sentence : split_sentences(body)) {
      if (picks.size() >= options.min_sentences) break;
      picks.push_back(std::move(sentence));
    }
  }
  std::string joined = join(picks, 0, " ");
  // Split again because a pick with a joined list line can hold several sentences; what goes is
  // the first sentence, not the first pick. A lone sentence stays, so the result is not emptied.
  std::vector<std::string> resplit = split_sentences(joined);
  if (resplit.size() >= 2) joined = join(resplit, 1, " ");
  return std::string(text::trim(text::cut_at_byte_limit(joined, options.max_bytes)));
}

}  // namespace velka::summarizer
