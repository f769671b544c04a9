#pragma once
// The general-purpose main-text extractor: from the raw HTML of an article
// page to its readable text, paragraphs separated by blank lines, without
// navigation, tracker and style residue, one-word menu items or repeated
// blocks.
//
// The container is the first of: the first "article", "main", "[role=main]",
// content-class element, else "body". Its paragraph-like elements (p, div,
// li, pre, code, tr; a div or table row that holds paragraphs, list items,
// headings or rows is left to them) give one block each: short, tracker,
// style-rule and brace-only lines are dropped, the rest joined with blanks;
// blocks under 40 bytes and repeats (same words ignoring case and spacing)
// are dropped; the text starts at the first block of 7 words or more, and a
// lead sentence written twice is kept once.
//
// Lines and blocks that hold an indicator (ioc::holds_ioc: an address,
// digest or URL, defanged forms included) are exempt from the two length
// rules, so lists and tables of indicators reach the indicator pass. A
// table row gives one line: its cells, white space collapsed, separated by
// tabs.
//
// pre and code blocks are kept whole: their lines stay as they are (only
// trailing white space goes) and are joined with line feeds, so detection
// rules printed in articles (YARA, Sigma, Snort) survive intact.
//
// Work is linear in the page size. Pure and thread-safe; throws
// velka::Error only when memory runs out while parsing (html::Document).
#include <string>
#include <string_view>

namespace velka::summarizer {

// The main text of the page; empty when nothing usable was found.
std::string extract_main_text(std::string_view html);

// The comparison key of a block: trimmed, lower-cased (full Unicode
// mapping), words joined with single blanks.
std::string normalize_for_dedup(std::string_view text);

}  // namespace velka::summarizer
