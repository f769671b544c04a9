#pragma once
// Offline imports: a STIX 2.x bundle file, or a plain IOC list file, becomes
// one article (an `items` row standing for the file) with its indicators and,
// for bundles, tags. Each import is one deferred transaction: a failure
// leaves the database as it was, and importing the same file again adds only
// the rows still missing.
//
// Thread-safety: one connection per call, used only by that call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/db.h"

namespace velka::taxii {

struct StixImportStats {
  std::int64_t item_id = 0;
  std::size_t indicators_seen = 0;
  std::size_t iocs_inserted = 0;
  std::size_t tags_linked = 0;
};

struct BulkImportStats {
  std::int64_t item_id = 0;
  std::size_t lines_seen = 0;
  std::size_t inserted = 0;
  std::size_t skipped = 0;
};

// ASCII letters, digits, "-" and ":" kept; every other character (a whole
// UTF-8 sequence counts as one) becomes "_".
std::string sanitize_import_key(std::string_view text);

// INSERT OR IGNORE of one `iocs` row with `now` as first_seen_at and
// ingested_at; true when a row was added. Throws the database error.
bool insert_ioc_row(db::Connection& conn, std::int64_t item_id, std::string_view type, std::string_view value,
                    std::string_view now);

// The (type, value) pairs of one indicator pattern: for ipv4-addr:value,
// domain-name:value, url:value, the SHA-256, SHA-1 and MD5 file hashes, then
// ipv6-addr:value (type ip), email-addr:value (email) and vulnerability:name
// (cve) (in that order, each left to right), every comparison
// "= '<literal>'" whose literal is read by the pattern rules (the escapes
// of a quote and of a backslash undone). A hash literal must be exactly its number of hex digits,
// a vulnerability name must begin with "CVE-" in any case; address ranges
// are taken as the ip values they are stored as.
std::vector<std::pair<std::string, std::string>> pattern_iocs(std::string_view pattern);

// Imports the bundle at `path` (`now`: RFC 3339 text of the import): a
// regular file or a pipe of at most 512 MiB, read whole. Throws
// velka::Error: "read STIX file: <path>" (the reason as cause), "parse STIX
// JSON" (the reader's message as cause), "Not a STIX bundle (type !=
// bundle)", or the database error; nothing is kept on failure.
StixImportStats import_stix_bundle(db::Connection& conn, const std::string& path, const std::string& source,
                                   const std::string& source_url, const std::string& now);

// Imports the IOC list at `path`: comma lines ("type,value", optional
// "type,value" header) or bare values ("#" comments), chosen by the first
// non-empty line. A value without a type that is a STIX pattern gives the
// indicators of the pattern (pattern_iocs); an IPv6 address or an address
// range is typed ip. The list is read line by line (a regular file or a
// pipe, lines of at most 1 MiB, a leading byte-order mark skipped) and each
// row stored as it is read. Throws "read IOC file: <path>" (the reason as
// cause) or the database error; nothing is kept on failure.
BulkImportStats import_ioc_file(db::Connection& conn, const std::string& path, const std::string& source,
                                const std::string& source_url, const std::string& now);

}  // namespace velka::taxii
