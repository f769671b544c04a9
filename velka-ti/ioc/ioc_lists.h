#pragma once
// Indicator lists given by hand: undoing the defanging analysts write
// (hxxp, [.], [at], " dot "...), reading a list line by line into typed
// candidates, and storing a list for one article in one transaction.
//
// Thread-safety: the validators are compiled once per process on first use
// and shared; the parsing functions are pure and may run on many threads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/ioc_types.h"

namespace velka::ioc {

// Trims white space at both ends, then applies fourteen literal,
// case-sensitive replace-all steps, each on the result of the one before:
// "[.]", "(.)", " dot ", "[dot]" and " . " become "."; "hxxps://",
// "hxxp://", "hxxps" and "hxxp" become their http forms; "[:]", "[/]",
// "[://]" become ":", "/", "://"; "[at]" and " at " become "@".
std::string refang(std::string_view text);

// One line of a list. A blank line or one whose first character (after
// trimming) is "#" gives nothing. "value,type" with exactly one comma, a
// non-empty value and a known type word right after the comma (any letter
// case, no blank) gives the refanged value with that type, unchecked.
// Anything else is refanged whole and typed by the first validator that
// accepts it: ip, url, email, cve, domain, then hexadecimal digits (md5 for
// 32, sha1 for 40, sha256 for any other length); none accepts: nothing.
std::optional<IocCandidate> parse_ioc_line(std::string_view line);

// Every line of `text` (split at "\n", a "\r" before it dropped), the
// candidates in line order, repeats kept. `text` must be valid UTF-8 for the
// validators to see it (see read_ioc_list_file).
std::vector<IocCandidate> parse_ioc_text(std::string_view text);

// Stores the list as `iocs` rows of the item, with one RFC 3339 time of
// this call as first_seen_at and ingested_at, in one deferred transaction
// (INSERT OR IGNORE). Returns the number of new rows; an empty list returns
// 0 without touching the database. Throws the database's velka::Error on the
// first failing insert (an item id not in `items` gives the foreign-key
// error) after rolling the whole list back.
std::size_t insert_iocs(db::Connection& conn, std::int64_t item_id,
                        const std::vector<IocCandidate>& candidates);

// The whole file as text; bytes that are not UTF-8 are read as U+FFFD.
// Throws velka::Error "reading file <path>" with the system's error as its
// cause.
std::string read_ioc_list_file(const std::string& path);

}  // namespace velka::ioc
