#pragma once
// Small text steps that several site clean-ups share.
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/regex.h"

namespace velka::summarizer {

// "^[\s\W_]{0,40}$": a line of at most 40 characters without a letter or
// digit (rules, bullets, separators).
const Regex& symbol_only_line();

// The pieces of `text` between occurrences of `sep` (not empty).
std::vector<std::string_view> split_on(std::string_view text, std::string_view sep);

// The pattern compiled on its first use in the process and kept for all
// later ones (patterns built from the site table; a test table adds its
// own), with Regex::kUnicodeClasses like every clean-up pattern.
// Thread-safe.
const Regex& compiled_once(const std::string& pattern);

// A host name without its last label ("bam.nr-data.net" -> "bam.nr-data").
std::string_view without_top_level_domain(std::string_view host);

// "(?is)<[^>]+>": one tag of any kind.
const Regex& markup_tag_pattern();

// The plain block tags ("</p>", "</div>", "</li>", "</section>", "<br>",
// "<br/>", "<br />", "</h1>" to "</h4>", "<p>", "<div>", "<section>", written
// exactly so) each replaced by two line feeds.
std::string block_tags_to_breaks(std::string_view html);

// Page markup turned into paragraph breaks and blanks: no-break spaces as
// blanks, the plain block tags as two line feeds, scripts, styles,
// comments and every other tag as one blank.
std::string markup_to_text(std::string_view page);

// The paragraph at `start`; then, while the text is at most 1799 bytes
// long, two line feeds and the next one; three paragraphs at most. Each
// trimmed.
std::string up_to_three_from(const std::vector<std::string>& paragraphs, std::size_t start);

}  // namespace velka::summarizer
