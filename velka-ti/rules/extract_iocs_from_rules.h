#pragma once
// Indicators named inside stored detection rules: digests in YARA
// conditions, hosts and addresses in Sigma selections and Snort content
// matches, URLs in comments. Found with eight fixed patterns, as written
// (no refanging, no validation beyond the patterns), and stored as `iocs`
// rows of the item the rule belongs to.
#include <cstddef>
#include <iostream>
#include <string_view>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/ioc_types.h"

namespace velka::rules {

// The candidates of one rule text. The eight patterns run in the order
// domain, ip, url, md5, sha1, sha256, email, cve, each over the whole text,
// matches taken left to right without overlap (the same characters may feed
// several types: a URL also gives its host as a domain). Values are the
// match as written, except: domains over 253 bytes are dropped, e-mail
// addresses have their ASCII letters lower-cased, CVE ids are upper-cased.
// The list is sorted stably by type in the order above, then by the value's
// Unicode lower-case form, and a candidate equal (ignoring ASCII case) to
// the one kept just before it, of the same type, is dropped. Text that is
// not valid UTF-8 is read with U+FFFD for each bad sequence. Never fails;
// thread-safe (the patterns are compiled once per process).
std::vector<ioc::IocCandidate> extract_rule_iocs(std::string_view text);

// Mines every `artifacts` row whose kind is exactly sigma, yara, snort,
// suricata, kql, splunk or other, storing each candidate with INSERT OR
// IGNORE into `iocs` (item_id of the rule, type, value, first_seen_at
// "datetime('now')"). Returns the number of rows inserted and prints
// "[+] Extracted {count} IOCs from rules" on `out`. No transaction: each row
// commits by itself. A database error is thrown unchanged; rows inserted
// before it stay and no completion line is printed.
std::size_t extract_iocs_from_rules(db::Connection& conn, std::ostream& out = std::cout);

}  // namespace velka::rules
