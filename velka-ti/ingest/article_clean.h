#pragma once
// Article text from the raw HTML of a vendor threat-research post, by
// regular expressions alone (no document tree).
//
// With an "Executive Summary" heading (h1-h4, any case, inner tags
// allowed): the first prose paragraph of that section, plus the next prose
// paragraph when the first is under 240 bytes, cut to 1500 bytes. Without
// one: the page's h2, h3 and paragraph texts in page order, separated by
// blank lines. Script, style, noscript, comments and link tags never reach
// the result; character references are not decoded. Too little prose
// (under 120 letters) gives "".
//
// All functions are pure, never fail and are thread-safe.
#include <string>
#include <string_view>

namespace velka::ingest {

// The article text, or "" when nothing usable was found.
std::string clean_article_html(std::string_view html);

// True when `text` looks like script code rather than prose: its first 800
// characters hold a script marker ("var ", "function(", "document." ...,
// case-sensitive) and under 45% of their bytes are letters.
bool drop_script_noise_lines(std::string_view text);

// True when `paragraph` reads like prose: it has letters, at least 12
// words or a full stop, and at least a quarter of its letters are lower
// case.
bool is_prose_paragraph(std::string_view paragraph);

}  // namespace velka::ingest
