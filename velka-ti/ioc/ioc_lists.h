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

// Stores candidates as `iocs` rows of one item as they come, in one
// deferred transaction that begins with the first add() and ends with
// commit(), every row with one RFC 3339 time of the inserter as
// first_seen_at and ingested_at (INSERT OR IGNORE), in the order added.
// Throws the database's velka::Error on a failing insert (an item id not in
// `items` gives the foreign-key error); whatever commit() did not store is
// rolled back when the inserter goes away.
class IocInserter {
 public:
  IocInserter(db::Connection& conn, std::int64_t item_id);

  void add(const IocCandidate& candidate);
  // Commits and returns the number of new rows; with nothing added, 0
  // without touching the database.
  std::size_t commit();
  std::size_t added() const { return added_; }

 private:
  db::Connection& conn_;
  std::int64_t item_id_;
  std::string now_;
  std::optional<db::Transaction> tx_;
  std::optional<db::Statement> insert_;
  std::size_t added_ = 0;
  std::size_t inserted_ = 0;
};

// The whole list at once through an IocInserter: the number of new rows.
std::size_t insert_iocs(db::Connection& conn, std::int64_t item_id,
                        const std::vector<IocCandidate>& candidates);

struct IocListImport {
  std::size_t candidates = 0;  // lines that gave one
  std::size_t inserted = 0;    // new rows
};

// Reads the list file at `path` line by line (a regular file or a pipe,
// lines of at most 1 MiB, a leading byte-order mark dropped, bytes that are
// not UTF-8 read as U+FFFD) and stores each line's candidate as it is
// parsed, all in one transaction, so memory stays the same whatever the
// file's size. Throws velka::Error "reading file <path>" with the reader's
// error as its cause, or the database's error; nothing is stored then.
IocListImport import_ioc_list_file(db::Connection& conn, std::int64_t item_id, const std::string& path);

}  // namespace velka::ioc
