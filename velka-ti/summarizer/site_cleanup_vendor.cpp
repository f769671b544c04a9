// Clean-ups of the anti-virus research blogs, the threat-report pages, the
// government advisories, the vendor research blog and the detection-content
// vendor's blog.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/summarizer/line_filters.h"
#include "velka-ti/summarizer/site_cleanup.h"
#include "velka-ti/summarizer/site_text.h"

namespace velka::summarizer {

namespace {

// No-break spaces as blanks; lines normalised; lines that `keep` refuses
// dropped (they do not end a paragraph); paragraphs of the rest. `working`
// receives the text with the blanks replaced.
template <class Keep>
std::vector<std::string> filtered_paragraphs(std::string_view text_in, std::string& working, Keep keep) {
  // Written before any line is filtered, so the caller still has the unfiltered text for its
  // fallback when the filter leaves nothing.
  working = text::replace_all(text_in, "\xC2\xA0", " ");
  std::vector<std::string> lines;
  for (std::string& line : normalize_lines(working, narrow_blank_pattern())) {
    // Empty lines skip the `keep` test because they separate the paragraphs. A refused line leaves
    // no empty line behind, so the text above and below it flows together.
    if (line.empty() || keep(line)) lines.push_back(std::move(line));
  }
  return join_paragraphs(lines);
}

// The fallback of both anti-virus filters when no paragraph is left.
std::string collapsed_whole(std::string_view working) {
  // Works on the unfiltered text, so lines that the filter refused appear again in this result.
  return std::string(text::trim(narrow_blank_pattern().replace_all(working, " ")));
}

// `paragraphs` must not be empty, since its first element is read without a check. Both callers
// return their fallback before that can happen.
std::string most_alphabetic(std::vector<std::string> paragraphs) {
  // The letters are counted before the string is moved out, which the left-to-right order inside
  // the braces guarantees. The emptied first element is then erased so that it does not compete.
  std::pair<std::size_t, std::string> start{text::count_letters(paragraphs.front()).alphabetic, std::move(paragraphs.front())};
  paragraphs.erase(paragraphs.begin());
  return pick_most_alphabetic(std::move(paragraphs), std::move(start)).second;
}

}  // namespace

std::pair<std::size_t, std::string> pick_most_alphabetic(std::vector<std::string> rest,
                                                         std::pair<std::size_t, std::string> best) {
  for (std::string& p : rest) {
    const std::size_t n = text::count_letters(p).alphabetic;
    if (n >= best.first) best = {n, std::move(p)};
  }
  return best;
}

// Label lines are filtered out first, then one paragraph is chosen: the first that opens with a
// month-first date, else the one with the most letters. Input that is all labels comes back whole,
// with its blanks collapsed.
std::string clean_av_research_blog(std::string_view input) {
  static const Regex label(
      R"((?i)^\s*(posted on|thanks|categories:|tags:|share on|subscribe|author:)\b)",
      Regex::kUnicodeClasses);
  // Covers 2 to 26 characters. The caller also asks for at most three words and under 30 bytes, so
  // "Threat Reports" is dropped as a menu entry, while a short line with a comma or a colon stays.
  static const Regex short_label(R"((?i)^[A-Z][A-Za-z0-9 ./'()-]{1,25}$)");
  // Matches openings such as "On Sep. 12, 2023" or "May 3 2024"; the dot, the comma and the
  // leading "on" are optional.
  static const Regex month_date(
      R"((?i)^\s*(on\s+)?(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\.?\s+\d{1,2},?\s+\d{4})",
      Regex::kUnicodeClasses);
  // The trailing word characters admit both "12 Mar 2024" and "12 March 2024". A "minute read"
  // right after the year is part of the match and is removed with the date.
  static const Regex day_month_year(
      R"((?i)^\s*\d{1,2}\s+(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{4}\s*(minute read\s*)?)",
      Regex::kUnicodeClasses);
  std::string working;
  std::vector<std::string> paragraphs = filtered_paragraphs(input, working, [](const std::string& line) {
    if (label.search(line)) return false;
    return !(text::count_words(line) <= 3 && line.size() < 30 && short_label.search(line));
  });
  if (paragraphs.empty()) return collapsed_whole(working);

  std::string chosen;
  auto dated = std::find_if(paragraphs.begin(), paragraphs.end(),
                            [](const std::string& p) { return month_date.search(p); });
  // The paragraphs may be moved only in the second branch, where no dated paragraph was found and
  // the iterator is not used again.
  chosen = dated != paragraphs.end() ? *dated : most_alphabetic(std::move(paragraphs));
  std::string_view rest = chosen;
  // Only the day-first form is cut: "12 March 2024 Researchers found ..." becomes "Researchers
  // found ...".
  if (auto m = day_month_year.match_at(rest, 0)) rest.remove_prefix(m->end);
  return std::string(text::trim(rest));
}

std::string clean_tracker_boilerplate(std::string_view input, const PublisherHosts& sites) {
  // An empty pattern would match every line and so drop the whole page, hence the expression that
  // can never match. The host is escaped so that its dots stand for dots only.
  auto host_pattern = [](std::string_view host) {
    // An unset host matches nothing.
    return host.empty() ? std::string("(?!)") : "(?i)" + Regex::escape(host);
  };
  // The two empty entries are slots for the hosts, filled by index further down. An entry added
  // before them shifts those indexes. A slot left empty would match every line.
  static const std::vector<std::string> kFixed = {
      R"((?i)window\.addEventListener)",
      R"((?i)CustomEvent\()",
      "",
      R"((?i)\bGTM-[A-Z0-9]+)",
      R"((?i)BOOMR)",
      "",
      R"((?i)dataLayer)",
      R"((?i)<iframe)",
      R"((?i)\.cls-1\{fill:)",
      R"((?i)Award-winning news, views, and insight from the ESET security community)",
      R"((?i)WeLiveSecurity)",
      R"((?i)ESET Research Blogposts Podcasts White papers Threat reports)",
      R"((?i)English Español Deutsch Português Français)",
  };
  // A copy, because the shared list is built once while the hosts come from the table of each
  // call.
  std::vector<std::string> patterns = kFixed;
  patterns[2] = host_pattern(sites.tag_manager_host);
  patterns[5] = host_pattern(sites.analytics_beacon_host);
  // One alternation answers for the whole set in one pass.
  std::string all;
  // Every pattern gets its own group, which keeps its case flag and its alternatives from
  // spreading to its neighbours.
  for (const std::string& p : patterns) all += (all.empty() ? "(?:" : "|(?:") + p + ")";
  // The text of the pattern depends on the site table. A function-level static, as used for the
  // other patterns, would keep the hosts of the first call for all later ones.
  const Regex& tracker = compiled_once(all);

  std::string working;
  std::vector<std::string> paragraphs = filtered_paragraphs(input, working, [&](const std::string& line) {
    return !tracker.search(line) && !symbol_only_line().search(line);
  });
  if (paragraphs.empty()) return collapsed_whole(working);

  // The markers hold a view of this string, so it has to outlive them. It is lower-cased because
  // the paragraphs are compared in lower case.
  const std::string stem = text::ascii_lower(without_top_level_domain(sites.tag_manager_host));
  std::array<std::string_view, 7> markers = {"window.", stem, "datalayer", "boomerang", "gtm-", "boomr", "<iframe"};
  const std::string* best = nullptr;
  std::size_t best_count = 0;
  for (const std::string& p : paragraphs) {
    const std::string lower = text::unicode_lower(p);
    // The stem is empty when no host is set, and an empty marker is found in any text. Without the
    // emptiness test every paragraph would be refused here.
    if (std::any_of(markers.begin(), markers.end(),
                    [&](std::string_view m) { return !m.empty() && lower.find(m) != std::string::npos; }))
      continue;
    if (text::count_words(p) < 20) continue;
    const std::size_t n = text::count_letters(p).alphabetic;
    // On equal counts the earlier paragraph stays, the reverse of `pick_most_alphabetic`. A
    // paragraph without letters is never chosen, because the count starts at zero.
    if (n > best_count) {
      best = &p;
      best_count = n;
    }
  }
  if (best) return *best;
  // Reached when each paragraph is under 20 words, has no letters or holds a marker. Those tests
  // are then waived. `best` points into `paragraphs`, so the move is allowed only after the return
  // above.
  return most_alphabetic(std::move(paragraphs));
}

std::vector<std::string> keep_nonempty_trimmed(std::vector<std::string> paragraphs) {
  std::vector<std::string> out;
  for (std::string& p : paragraphs) {
    std::string_view t = text::trim(p);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

namespace {

// A year from 2000 to 2099 and the word "report", in either order, on one
// line: the first occurrence of one ends before the last of the other
// begins. Same answer as "\b20\d{2}\b.*\breport\b|\breport\b.*\b20\d{2}\b"
// without its backtracking from every year to the end of the line.
bool names_year_and_report(std::string_view paragraph) {
  static const Regex year(R"(\b20\d{2}\b)", Regex::kUnicodeClasses);
  static const Regex report(R"((?i)\breport\b)", Regex::kUnicodeClasses);
  // Taken line by line so that a year in one line and "report" in the next don't count as a pair.
  for (std::string_view line : split_on(paragraph, "\n")) {
    std::vector<RegexMatch> years = year.find_all(line);
    if (years.empty()) continue;
    std::vector<RegexMatch> reports = report.find_all(line);
    if (reports.empty()) continue;
    // If any year stands before any "report", then the first year stands before the last "report",
    // so one comparison for each order is enough. In "2024 threat report" the year ends at 4 and
    // "report" starts at 12, so the first test holds.
    if (years.front().end() <= reports.back().start() || reports.front().end() <= years.back().start()) return true;
  }
  return false;
}

}  // namespace

// Turns markup into paragraphs, refuses those that look like labels, headings, script or report
// promotion, and then looks for the first one with threat wording as the start of the extract.
// Returns an empty string when every paragraph is refused.
std::string clean_vendor_threat_report(std::string_view input, const PublisherHosts& sites) {
  static const Regex p1(
      R"((?i)\b(affected platforms|impact(ed)? users|impact:|severity level|severity:|summary:|author:|posted|figure\b|victim industries|table of contents|read more|subscribe|share\b|copyright|global threat landscape report|download now)\b)",
      Regex::kUnicodeClasses);
  std::string p2_alternatives = R"(window\.|function\s*\(|newrelic|google|gtag|licen[cs]e|nr-loader)";
  // Added only when there is a host: an empty alternative at the end would match every paragraph
  // and leave no candidates. The stem is escaped because it is literal text inside a pattern.
  if (const std::string_view stem = without_top_level_domain(sites.monitoring_beacon_host); !stem.empty())
    p2_alternatives += "|" + Regex::escape(stem);
  const Regex& p2 = compiled_once("(?i)(" + p2_alternatives + ")");
  // A label at the start of the paragraph, 2 to 31 characters up to the colon. A colon later in a
  // sentence does not count once more text than that stands before it.
  static const Regex p3(R"((?i)^[A-Z][A-Za-z0-9 /()'-]{1,30}:\s+)", Regex::kUnicodeClasses);
  static const Regex p4(R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-\|]{1,80}\s*$)", Regex::kUnicodeClasses);
  static const Regex keywords(
      R"((?i)\b(threat|attack|campaign|malware|botnet|iot|device|actor|adversar|exploit|vulnerab|fortiguard|fortinet|observed|identified|infection|spread|propagat|registry|forensic|autologger|startup|boot|persistence|dll|logging|wmi|event|timeline)\b)",
      Regex::kUnicodeClasses);

  // The lines below are views into this string, so it must live until they have been copied.
  const std::string page = markup_to_text(input);
  std::vector<std::string> lines;
  for (std::string_view line : text::split_lines(page)) lines.push_back(drop_script_lines(line));

  std::vector<std::string> candidates;
  std::unordered_set<std::string> seen;
  for (std::string& p : keep_nonempty_trimmed(join_paragraphs(lines))) {
    if (p1.search(p) || p2.search(p) || p3.search(p) || names_year_and_report(p)) continue;
    // A paragraph of at most 81 characters made only of letters, digits, blanks and a few marks
    // reads as a heading. One closing full stop is enough to keep it.
    if (p4.search(p) && p.find_first_of(".!?") == std::string::npos) continue;
    std::string lower = text::unicode_lower(p);
    if (lower.find("threat landscape report") != std::string::npos) continue;
    // A bar together with "20" is the mark of a dated by-line, such as "Threat Research | March 4,
    // 2024". The "20" may stand anywhere, not just in a year.
    if (p.find('|') != std::string::npos && p.find("20") != std::string::npos) continue;
    // `lower` is moved into the set here, so tests on it belong above this line. Repeats are found
    // ignoring case, and the first copy is the one kept.
    if (!seen.insert(std::move(lower)).second) continue;
    candidates.push_back(std::move(p));
  }
  if (candidates.empty()) return {};
  // Stays 0 when no candidate passes the test below, so the extract then begins with the first
  // candidate.
  std::size_t start = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& c = candidates[i];
    if (text::count_words(c) >= 12 && c.find('.') != std::string::npos && keywords.search(c)) {
      start = i;
      break;
    }
  }
  return up_to_three_from(candidates, start);
}

namespace {

// Sentence ends of the advisory summary: "!", "?", and "." before a blank,
// a line feed or the end, except the closing dot of "U.S.".
bool is_sentence_end(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '!' || c == '?') return true;
  if (c != '.') return false;
  if (i + 1 < s.size() && s[i + 1] != ' ' && s[i + 1] != '\n') return false;
  return !(i >= 3 && s.substr(i - 3, 3) == "U.S");
}

std::size_t count_sentence_ends(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) n += is_sentence_end(s, i) ? 1 : 0;
  return n;
}

}  // namespace

std::string summarize_government_advisory(std::string_view input) {
  const std::vector<std::string_view> lines = text::split_lines(input);
  // Runs parallel to `lines`, index for index: the markers are looked up here, while the text is
  // taken from the original spelling.
  std::vector<std::string> lower;
  lower.reserve(lines.size());
  for (std::string_view l : lines) lower.push_back(text::unicode_lower(l));
  auto has = [](const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; };

  // Without a release marker only the first line is left out. With one, the body starts on the
  // line after the first line that holds it.
  std::size_t from = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (has(lower[i], "released") || has(lower[i], "release date") || has(lower[i], "related topics")) {
      from = i + 1;
      break;
    }
  }
  std::vector<std::string> paragraphs;
  std::string buffer;
  bool started = false;
  auto flush = [&] {
    std::string_view t = text::trim(buffer);
    if (!t.empty()) paragraphs.emplace_back(t);
    buffer.clear();
  };
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string_view l = lower[i];
    // Tested before anything else, so a marker ends the body even when no text has been collected
    // yet. "privacy & use" and "notification" count anywhere in a line, the others at its start or
    // as the whole line.
    if (l.starts_with("key recommendations") || l.starts_with("about cisa") || l.starts_with("### about cisa") ||
        has(lower[i], "privacy & use") || has(lower[i], "notification") || l == "tags")
      break;
    if (l.starts_with("read guidance")) continue;
    // Until the body has started, lines without sentence punctuation are passed over, empty ones
    // included. "today" and "washington" let a dateline start the body although its first line may
    // have no full stop. After the start, every line up to a marker is taken, apart from the "read
    // guidance" ones.
    if (!started && lines[i].find_first_of(".!?") == std::string_view::npos && !has(lower[i], "today") &&
        !has(lower[i], "washington"))
      continue;
    if (lines[i].empty()) {
      started = true;
      flush();
      continue;
    }
    if (!buffer.empty()) buffer += ' ';
    buffer += lines[i];
    started = true;
  }
  // The last paragraph has no empty line after it when a marker or the end of the text stops the
  // loop, so it is stored here.
  flush();

  std::string joined;
  std::size_t ends = 0;
  for (const std::string& p : paragraphs) {
    if (!joined.empty()) joined += ' ';
    joined += p;
    ends += count_sentence_ends(p);
    // Whole paragraphs are added until at least four sentence ends are in. Paragraphs with 2, 1
    // and 3 ends give 2, 3 and 6, so the third is still taken and a fourth is not. The cut below
    // then limits the text to six.
    if (ends > 3) break;
  }
  if (text::trim(joined).empty()) return std::string(text::trim(input));
  std::size_t cut = joined.size();
  std::size_t seen_ends = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    // The counter moves only at a sentence end, because the right side is skipped otherwise. The
    // cut lies after the mark, so the sixth sentence keeps its punctuation.
    if (is_sentence_end(joined, i) && ++seen_ends == 6) {
      cut = i + 1;
      break;
    }
  }
  return std::string(text::trim(std::string_view(joined).substr(0, cut)));
}

std::string clean_vendor_research_advisory(std::string_view input) {
  static const Regex r1(R"((?i)\b(cookie|cookies|consent|privacy|gdpr|preferences)\b)", Regex::kUnicodeClasses);
  static const Regex r2(R"((?i)\b(subscribe|register|captcha|your email)\b)", Regex::kUnicodeClasses);
  static const Regex r3(R"((?i)^[A-Z][A-Za-z0-9 /()'-]{1,40}:\s+)", Regex::kUnicodeClasses);
  static const Regex r4(R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-]{1,60}\s*$)", Regex::kUnicodeClasses);
  static const Regex keywords(
      R"((?i)\b(windows|graphics|gdi|rce|code execution|memory|exposure|cve|vulnerab|exploit|heap|overflow|out-of-bounds|checkpoint research|technical details)\b)",
      Regex::kUnicodeClasses);

  const std::string page = markup_to_text(input);
  std::vector<std::string> candidates;
  std::unordered_set<std::string> seen;
  for (std::string& p : keep_nonempty_trimmed(join_paragraphs(normalize_lines(page, narrow_blank_pattern())))) {
    if (r1.search(p) || r2.search(p) || r3.search(p)) continue;
    // The pattern spans at most 3 blanks and 61 characters, which is where the limit of 64 comes
    // from.
    if (r4.search(p) && p.size() <= 64) continue;
    if (!seen.insert(text::unicode_lower(p)).second) continue;
    candidates.push_back(std::move(p));
  }
  if (candidates.empty()) return {};

  // The candidates are joined with empty lines so that they remain separate when the text is split
  // again, now with no-break spaces as blanks. The positions used from here on refer to this
  // second list.
  std::string rejoined;
  for (const std::string& c : candidates) rejoined += (rejoined.empty() ? "" : "\n\n") + c;
  rejoined = text::replace_all(rejoined, "\xC2\xA0", " ");
  const std::vector<std::string> paragraphs = join_paragraphs(normalize_lines(rejoined, narrow_blank_pattern()));
  if (paragraphs.empty()) return {};

  // Rounded to the nearest whole number: 8 paragraphs give 2.8 and skip 3, a single one gives 0.35
  // and skips none.
  const auto skip = static_cast<std::size_t>(std::lround(0.35f * static_cast<float>(paragraphs.size())));
  for (std::size_t i = skip; i < paragraphs.size(); ++i) {
    if (keywords.search(paragraphs[i]) && text::count_words(paragraphs[i]) >= 10) {
      // Looks the paragraph up by its text. Should two have become equal through the replaced
      // blanks, the extract starts at the first of them, even if that lies in the skipped part.
      const auto first = std::find(paragraphs.begin(), paragraphs.end(), paragraphs[i]);
      return up_to_three_from(paragraphs, static_cast<std::size_t>(first - paragraphs.begin()));
    }
  }
  std::string out;
  // With 7 paragraphs the middle is 3, so those at 3, 4 and 5 are taken, counted from 0. With two
  // paragraphs only the second is returned.
  const std::size_t mid = paragraphs.size() / 2;
  for (std::size_t i = mid; i < paragraphs.size() && i < mid + 3; ++i) out += (i > mid ? "\n\n" : "") + paragraphs[i];
  return out;
}

std::string clean_detection_vendor_blog(std::string_view input, const PublisherHosts& sites) {
  static const Regex consent(R"((?i)\b(cookie|cookies|consent|privacy|gdpr|preferences)\b)", Regex::kUnicodeClasses);
  static const Regex product_menu(
      R"((?i)\b(threat detection marketplace|fortify siem posture|accelerate mdr services|hyperscale siem migration|bear fence|professional services overview|mitre att&ck audit|custom content engineering|why soc prime)\b)",
      Regex::kUnicodeClasses);
  const std::string working = text::replace_all(input, "\xC2\xA0", " ");
  std::vector<std::string> paragraphs;
  std::string current;
  for (std::string_view line : text::split_lines(working)) {
    line = text::trim(line);
    if (line.empty()) {
      if (!current.empty()) paragraphs.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next paragraph
      // is collected.
      current.clear();
      continue;
    }
    if (!current.empty()) current += ' ';
    current += line;
  }
  if (!current.empty()) paragraphs.push_back(std::move(current));
  if (paragraphs.empty()) return {};

  // Stays empty when the table has no entry. Otherwise the quoted frame around the missing value
  // would still be searched for and could match a page.
  const std::string template_assignment =
      sites.detection_theme_url.empty() ? std::string() : "templateUrl = '" + std::string(sites.detection_theme_url) + "'";
  const std::string json_ld =
      sites.json_ld_vocabulary.empty() ? std::string() : "{\"@context\":\"" + std::string(sites.json_ld_vocabulary) + "\"";
  // An empty text is found in any string, so without the first test an unset table entry would
  // refuse every paragraph.
  auto holds = [](std::string_view s, std::string_view what) {
    return !what.empty() && s.find(what) != std::string_view::npos;
  };
  // `what` must not be empty, because the search would then stay at the same position for ever.
  // Hits are counted without overlap.
  auto occurrences = [](std::string_view s, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
    return n;
  };
  for (const std::string& p : paragraphs) {
    const std::string_view t = text::trim(p);
    if (text::count_words(t) < 20) continue;
    if (holds(t, "img:is([sizes=\"auto\"") || holds(t, "contain-intrinsic-size")) continue;
    if (holds(t, template_assignment) || holds(t, json_ld)) continue;
    if (consent.search(t) || product_menu.search(t)) continue;
    // Six semicolons, four braces or four quote-and-colon pairs mark style sheets, script or JSON.
    // Smaller numbers are tolerated, as prose about detection rules may quote a little code.
    if (std::count(t.begin(), t.end(), ';') > 5) continue;
    if (std::count(t.begin(), t.end(), '{') + std::count(t.begin(), t.end(), '}') >= 4) continue;
    if (occurrences(t, "\":") >= 4) continue;
    // The paragraph is trimmed, so its closing full stop is not followed by a blank. One long
    // sentence is therefore refused unless it has such a stop inside it.
    if (t.find(". ") == std::string_view::npos) continue;
    return std::string(text::cut_at_byte_limit(t, 2000));
  }
  // When no paragraph passes, the text is returned with the refused ones in it, under the same
  // limit of 2000 bytes.
  return std::string(text::cut_at_byte_limit(text::trim(working), 2000));
}

}  // namespace velka::summarizer
