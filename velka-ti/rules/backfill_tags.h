#pragma once
// The batch counterpart of per-item CVE and malware tagging: it walks the
// articles of a recent window and adds the tags that are missing, for
// articles stored before tagging existed or before a family was known. It
// only adds; it never deletes or changes a tag.
#include <array>
#include <cstdint>
#include <string_view>

#include "shared/core/db.h"
#include "shared/core/time.h"

namespace velka::rules {

// The 26 family names the backfill matches, in order (independent of the
// family pack used by per-item tagging).
extern const std::array<std::string_view, 26> kBackfillFamilies;

// Makes sure the two tag tables and their four indexes exist (the same
// definitions as the schema batch) and turns foreign keys on for `conn`.
// Throws db::DbError.
void ensure_tag_tables(db::Connection& conn);

// Tags the non-junk items of the last `days` days: the cutoff is `now`
// minus days x 86,400 s as "%Y-%m-%d %H:%M:%S" text, compared as text with
// `published_at`, or with `first_seen_at` when `published_at` is NULL. In
// each item's title "\n" summary "\n" content it finds every
// "\bCVE-\d{4}-\d{4,7}\b" match (stored upper-cased), every listed family
// found as a whole word in any case (stored as listed), and every match of
// the suffix pattern, whose stem also accepts "-" (stored as written).
// All rows go in with INSERT OR IGNORE inside one deferred transaction;
// the result counts the rows actually inserted. Prints nothing.
//
// Throws velka::Error when the cutoff falls outside the years 0000-9999
// (its text form has a four-digit year), and db::DbError for a failing
// read (nothing written) or write (rolled back: none of the run's rows
// remain).
std::int64_t backfill_tags(db::Connection& conn, std::int64_t days);
std::int64_t backfill_tags(db::Connection& conn, std::int64_t days, timeutil::Instant now);

}  // namespace velka::rules
