// Clean-ups of the news site, the threat-research blog and the
// engineering blog.
#include <algorithm>
#include <array>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/summarizer/line_filters.h"
#include "velka-ti/summarizer/site_cleanup.h"
#include "velka-ti/summarizer/site_text.h"

namespace velka::summarizer {

namespace {

// Used by the news clean-up to tell short lower-case widget lines, which are dropped, from short
// headings or names. Bytes that don't decode are passed over, so damaged text alone never counts
// as a capital.
bool has_upper(std::string_view s) {
  for (auto c : text::CodePoints(s)) {
    if (c.valid && text::is_upper(c.code_point)) return true;
  }
  return false;
}

// More than one run of `author_words` consecutive words of the line reads
// exactly like the author.
bool repeats_author(std::string_view line, std::string_view author, std::size_t author_words) {
  // The line is cut into runs side by side, counted from its first word, not into a sliding
  // window. With a two-word author, "Jane Doe Jane Doe" gives two equal runs and is a repeat,
  // while "Jane Doe reports" gives one and is not.
  std::vector<std::string_view> words = text::split_words(line);
  std::size_t equal_runs = 0;
  // `author_words` must be at least 1, since a step of zero would never end the loop. The caller
  // takes it from a trimmed line that is not empty.
  for (std::size_t i = 0; i < words.size(); i += author_words) {
    std::string run;
    for (std::size_t k = i; k < std::min(words.size(), i + author_words); ++k) {
      if (k > i) run += ' ';
      run += words[k];
    }
    // The run is rebuilt with single blanks and compared byte for byte, so case matters here,
    // unlike in the caller's whole-line comparison.
    if (run == author) ++equal_runs;
  }
  return equal_runs > 1;
}

}  // namespace

// The lines, the author and the kept list are views into `input`. It must stay unchanged until the
// output has been built.
std::string clean_news_site_nav(std::string input) {
  // One to four words, each a capital followed by lower-case letters: "Threat Intelligence" goes,
  // "CISA" stays because no lower-case letter follows its first capital.
  static const Regex menu_line(R"(^(?x)[A-Z][a-z]+(?:\s+[A-Z][a-z]+){0,3}\s*$)", Regex::kUnicodeClasses);
  static const Regex lone_by(R"((?i)^\s*by\s*$)", Regex::kUnicodeClasses);
  static const Regex share_button(R"((?i)^\s*(facebook|linkedin|twitter|copy link)\s*$)", Regex::kUnicodeClasses);
  static constexpr std::array<std::string_view, 4> kCutMarkers = {"More Like This", "Top Stories", "Related Stories",
                                                                  "Read More"};
  // A marker that is absent yields npos, which is larger than any size, so the minimum keeps the
  // full length. With several markers the earliest one wins, whatever its place in the list. The
  // search respects case and also hits inside a line.
  std::size_t cut = input.size();
  for (std::string_view marker : kCutMarkers) cut = std::min(cut, input.find(marker));
  std::string_view s = std::string_view(input).substr(0, cut);

  std::vector<std::string_view> lines;
  for (std::string_view line : text::split_lines(s)) {
    line = text::trim(line);
    if (!line.empty()) lines.push_back(line);
  }
  std::optional<std::string_view> author;
  // The line after the first lone "by" is taken as the author. The bound keeps `i + 1` valid, so a
  // "by" on the last line names nobody. Empty lines are already gone, so blanks between the two
  // don't matter.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lone_by.search(lines[i])) {
      author = lines[i + 1];
      break;
    }
  }
  const std::size_t author_words = author ? text::count_words(*author) : 0;

  std::vector<std::string_view> kept;
  for (std::string_view line : lines) {
    if (menu_line.search(line) || lone_by.search(line)) continue;
    // Needed besides the menu pattern for author lines that it does not match, such as a name in
    // capitals or with initials.
    if (author && (text::iequals_ascii(line, *author) || repeats_author(line, *author, author_words))) continue;
    if (share_button.search(line)) continue;
    // "min read" goes, while "Patch now" stays for its capital. Digits don't count as capitals, so
    // "3 comments" goes too.
    if (text::count_words(line) <= 3 && !has_upper(line)) continue;
    // Compared with the last kept line rather than the last input line, so two equal lines with
    // only dropped lines between them collapse into one. Equal lines further apart both stay.
    if (!kept.empty() && kept.back() == line) continue;
    kept.push_back(line);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

bool looks_like_script_junk(std::string_view text_in) {
  static constexpr std::array<std::string_view, 14> kMarkers = {
      "var maindomain_lang",          "var main_site_url", "ajax_url",          "function getparameterbyname",
      "webdata.",                     "globalconfig",      "<link rel=",        "wp-admin/admin-ajax.php",
      "criticaltop.min.css",          "criticaltopproductnav.min.css",        "deferedproductnav.min.css",
      "jquery",                       "document.",         "window."};
  const std::string lower = text::unicode_lower(text::trim(text_in));
  // Each marker counts once however often it occurs. Ten times "window." is still 1, while
  // "jquery" plus "document." reaches 2. A lone hit is not enough, because prose can end a
  // sentence with "document.".
  int found = 0;
  for (std::string_view m : kMarkers) found += lower.find(m) != std::string::npos ? 1 : 0;
  return found >= 2;
}

// The phrases count anywhere in the line, the prefixes only at its start, so "market share grew"
// is not refused for its "share ". Both lists must stay in lower case, since they are compared
// with the lower-cased line.
bool is_research_page_chrome_line(std::string_view line) {
  static constexpr std::array<std::string_view, 15> kPhrases = {
      "subscribe",     "get updates",      "your email",   "captcha",
      "privacy statement", "terms of use", "related articles", "related general resources",
      "back to top",   "table of contents", "your browser does not support the video tag",
      "default heading", "read the article", "seekbar",    "volume"};
  static constexpr std::array<std::string_view, 4> kPrefixes = {"share on", "share ", "related posts", "read also"};
  const std::string lower = text::unicode_lower(line);
  for (std::string_view p : kPhrases) {
    if (lower.find(p) != std::string::npos) return true;
  }
  for (std::string_view p : kPrefixes) {
    if (std::string_view(lower).starts_with(p)) return true;
  }
  return false;
}

// Decides whether a block reads like prose, for both the heading search and the fallback of the
// page summary. The refusals come first; what is left must still have 12 words and not look like a
// heading.
bool is_research_summary_block(std::string_view block) {
  static constexpr std::array<std::string_view, 12> kPrefixes = {
      "cortex", "categories:", "tags:", "author:", "published:", "by:", "threat research center",
      "related products", "recent ", "next:", "menu", "unit 42 incident response"};
  static constexpr std::array<std::string_view, 25> kScript = {
      "var ",        "function ",        "ajax_url",   "maindomain_lang", "main_site_url",
      "webdata.",    "globalconfig",     "window.",    "document.",       "jquery",
      "xmlhttprequest", "appendchild",   "onreadystatechange", "recaptcha", "grecaptcha",
      "coveo",       "lozad",            "wp-content/", "wp-admin/",      "sourceurl=",
      "sourcemappingurl", "<link",       "<script",    "</script",        "@context"};
  // A label is 2 to 41 characters followed by a colon and white space, as in "Affected products:
  // ...". Case is ignored, so a lower-case opening counts too.
  static const Regex label(R"((?i)^\s*[A-Z][A-Za-z0-9 /()'-]{1,40}:\s+)", Regex::kUnicodeClasses);
  static const Regex list_item(R"(^\s*(?:[-*•–—]\s+|\d+[.)]\s+))", Regex::kUnicodeClasses);
  static const Regex heading_like(R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-]{1,60}\s*$)", Regex::kUnicodeClasses);
  if (block.empty()) return false;
  const std::size_t words = text::count_words(block);
  const std::string lower = text::unicode_lower(block);
  const std::string_view lv = lower;
  for (std::string_view p : kPrefixes) {
    if (lv.starts_with(p)) return false;
  }
  if (lv == "insights" || lv == "general") return false;
  // The line test is applied to the whole block here, so one chrome phrase anywhere in a long
  // paragraph refuses all of it.
  if (is_research_page_chrome_line(block)) return false;
  for (std::string_view m : kScript) {
    if (lv.find(m) != std::string_view::npos) return false;
  }
  if (block.find('{') != std::string_view::npos || block.find('}') != std::string_view::npos ||
      block.find(");") != std::string_view::npos)
    return false;
  if (label.search(block) || list_item.search(block)) return false;
  // The heading pattern allows at most 3 blanks and 61 characters, 64 in all, which is why blocks
  // of 65 bytes pass without it. A shorter block of 12 words passes only if it holds a character
  // outside the pattern, such as a closing full stop.
  return words >= 12 && (block.size() >= 65 || !heading_like.search(block));
}

std::optional<std::string> summarize_threat_research_page(std::string_view input) {
  static const Regex exec_heading(R"((?i)^\s*executive\s+summary\s*$)", Regex::kUnicodeClasses);
  static const Regex takeaway_heading(R"((?i)^\s*the\s+takeaway\s*$)", Regex::kUnicodeClasses);
  static constexpr std::array<std::string_view, 16> kBreaks = {
      "<link", "<script", "</script>", "var ", "function ", "webData.", "globalConfig", "{\"@context\"",
      "Threat Research Center", "Recent cyberattacks attributed", "From Custom Binaries to Identity Abuse",
      "Moving Up the Escalation Ladder", "The Outlook: A Changed Strategic Calculus", "Back to top",
      "Related Articles", "Get updates from Unit 42"};
  std::string s = text::replace_all(input, "\xC2\xA0", " ");
  // A line feed goes before each marker, but after "</script>", so that the tag stays with its
  // script. A marker already at the start of a line thereby gets an empty line before it and opens
  // a new block in the first split below. One in the middle of a line is separated only by the
  // second split.
  for (std::string_view marker : kBreaks) {
    const bool after = marker == "</script>";
    s = text::replace_all(s, marker, after ? std::string(marker) + "\n" : "\n" + std::string(marker));
  }

  auto blocks_at = [&](std::string_view sep) {
    std::vector<std::string> out;
    // Empty pieces are dropped, so the neighbour `i + 1` used below is the next block with text.
    for (std::string_view piece : split_on(s, sep)) {
      std::string block = normalize_line_whitespace(piece, narrow_blank_pattern());
      if (!block.empty()) out.push_back(std::move(block));
    }
    return out;
  };
  std::vector<std::string> blocks = blocks_at("\n\n");
  // Fewer than four blocks is taken to mean that the page separates its paragraphs with single
  // line feeds, so each line becomes a block.
  if (blocks.size() < 4) blocks = blocks_at("\n");

  // The first passing block after `heading`, with the next one when short.
  auto after_heading = [&](std::size_t heading) -> std::optional<std::string> {
    // Blocks that fail between the heading and the prose are skipped, so by-lines or tags there do
    // no harm.
    for (std::size_t i = heading + 1; i < blocks.size(); ++i) {
      if (!is_research_summary_block(blocks[i])) continue;
      std::string out = blocks[i];
      // At most one block is added, and only the direct neighbour. A block of 180 bytes takes the
      // next one along if that passes, one of 300 bytes stands alone.
      if (out.size() <= 299 && i + 1 < blocks.size() && is_research_summary_block(blocks[i + 1])) {
        out += ' ';
        out += blocks[i + 1];
      }
      return std::string(text::trim(out));
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (exec_heading.search(blocks[i]) || takeaway_heading.search(blocks[i])) {
      if (auto found = after_heading(i)) return found;
      // Later headings need no try: the search already ran to the last block, and a later start
      // would see only part of the same blocks.
      break;
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string lower = text::unicode_lower(blocks[i]);
    // The looser pass accepts the phrase anywhere in a block, such as "Executive Summary of the
    // Campaign". That block itself is never returned, because the search starts after it.
    if (lower.find("executive summary") != std::string::npos || lower.find("the takeaway") != std::string::npos) {
      if (auto found = after_heading(i)) return found;
      break;
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!is_research_summary_block(blocks[i])) continue;
    std::string out = blocks[i];
    // Unlike the search after a heading, this may join more than two blocks. Three of 120 bytes
    // grow to 120, 241 and 362, and then it stops. The first block that fails ends the run, so the
    // text stays contiguous.
    for (std::size_t k = i + 1; out.size() < 300 && k < blocks.size() && is_research_summary_block(blocks[k]); ++k) {
      out += ' ';
      out += blocks[k];
    }
    return std::string(text::trim(out));
  }
  return std::nullopt;
}

namespace {

// Checks the shape only, four digits, two and two with dashes between, not whether the month or
// day exists. The length test must come first, as the loop reads ten bytes.
bool is_iso_date_line(std::string_view line) {
  line = text::trim(line);
  if (line.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? line[i] != '-' : !(line[i] >= '0' && line[i] <= '9')) return false;
  }
  return true;
}

// One to four words, each a capital followed by letters or hyphens: "By Ana Lopez-Ruiz" fits, "Ana
// and Ben" does not because of "and". A sentence of the body normally fails on its length or full
// stop, which ends the header skipping in the engineering-blog clean-up.
bool is_byline_like(std::string_view line) {
  line = text::trim(line);
  if (line.starts_with("By ")) line.remove_prefix(3);
  if (line.empty() || line.size() > 80) return false;
  if (line.find_first_of(":,.") != std::string_view::npos) return false;
  std::vector<std::string_view> words = text::split_words(line);
  if (words.empty() || words.size() > 4) return false;
  for (std::string_view word : words) {
    bool first = true;
    for (auto c : text::CodePoints(word)) {
      if (!c.valid) return false;
      const char32_t cp = c.code_point;
      if (first) {
        if (!text::is_upper(cp)) return false;
        first = false;
      } else if (!(cp == U'-' || text::is_alphabetic(cp))) {
        return false;
      }
    }
  }
  return true;
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

}  // namespace

std::string clean_engineering_blog(std::string_view input, std::string_view title_in) {
  std::vector<std::string_view> lines = text::split_lines(input);
  std::size_t first = 0, last = lines.size();
  while (first < last && is_blank(lines[first])) ++first;
  while (last > first && is_blank(lines[last - 1])) --last;
  if (first == last) return {};
  lines = std::vector<std::string_view>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                        lines.begin() + static_cast<std::ptrdiff_t>(last));

  // Everything up to the first line that equals the title is dropped with it. Without a title, or
  // when no line equals it, the body starts at the first line that is not blank.
  std::size_t start = 0;
  const std::string_view title = text::trim(title_in);
  if (!title.empty()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (text::trim(lines[i]) == title) {
        start = i + 1;
        break;
      }
    }
  }
  std::size_t k = start;
  while (k < lines.size() && is_blank(lines[k])) ++k;
  // The date is optional and accepted only as the first line with text after the title. The
  // by-line skip must come after it, since a date line is not by-line-like and would stop that
  // loop.
  if (k < lines.size()) start = is_iso_date_line(lines[k]) ? k + 1 : k;
  while (start < lines.size() && (is_blank(lines[start]) || is_byline_like(lines[start]))) ++start;

  // Lines of a paragraph one line feed apart, paragraphs one empty line
  // apart, however many blank lines stood between them.
  std::string out;
  // Remembers a gap instead of writing it, so several blank lines count as one and none is left at
  // the end. The lines "a", "b", "", "", "c" give "a", a line feed, "b", an empty line, "c".
  bool after_blank = false;
  for (std::size_t i = start; i < lines.size(); ++i) {
    if (is_blank(lines[i])) {
      after_blank = true;
      continue;
    }
    if (!out.empty()) out += after_blank ? "\n\n" : "\n";
    out += text::trim(lines[i]);
    after_blank = false;
  }
  return std::string(text::trim(out));
}

}  // namespace velka::summarizer
