#pragma once
// Article storage: every article ingestion brings in becomes one `items` row,
// keyed by its item URL.
//
// Two writers: `upsert_entry` stores a parsed feed entry (with the feed's
// source metadata and, for a new row, its indicators in the same
// transaction); `upsert_article` stores a single page or PDF report with one
// insert-or-update and extracts no indicators.
//
// Both take a connection that the calling thread owns for the call and
// throw velka::Error (db::DbError for the database's own failures).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/db.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_config.h"

namespace velka::ingest {

// The values one new `items` row receives, in the column order of the
// insert statements. Times are RFC 3339 UTC text ("+00:00").
struct NewItem {
  std::string source;
  std::string source_url;
  std::string item_url;
  std::string title;
  std::optional<std::string> author;        // NULL for a feed entry without author
  std::optional<std::string> published_at;  // NULL only from upsert_article
  std::string first_seen_at;
  std::int64_t is_junk = 0;
  std::optional<std::string> country;  // NULL only from upsert_article
  std::string confidence = "Medium";
  std::string content;
};

// The item URL of a feed entry: the href of the first link whose rel is
// "alternate" (links without rel are passed over) when that href is not
// empty; else the first link's href when not empty; else the id when it
// starts with "http://" or "https://"; else nothing.
std::optional<std::string> entry_link(const FeedEntry& entry);

// Stores one feed entry with `text` as its article text.
//
// No link (entry_link): nothing is written. The source metadata is looked up
// by the feed URL's host (else the first link's host), ASCII-lowered and
// without one leading "www."; a host of three or more labels not in the
// table is tried once more as its last two labels.
//
// New item URL: the row (source = metadata publisher, else `source_name`;
// country = metadata country, else ""; confidence High/Medium/Low, Medium by
// default; published_at = published, else updated, else `fetched_at`;
// first_seen_at = `fetched_at`) and its indicators are committed in one
// deferred transaction; indicators come from `text`, or from title, summary
// and content body when `text` is blank. Any failure, an indicator insert's
// included, rolls the whole back and throws: a new article is never stored
// without its indicators, and its loss is always reported.
//
// Existing item URL: published_at becomes the earlier of the stored and the
// new time (an unreadable stored time counts as now); when the stored
// content is shorter than 400 characters and `text` is not blank, content
// becomes `text` and its indicators are stored, both in one transaction.
// Nothing else changes. A new row that loses the race for its item URL to
// another writer (unique-constraint failure) is stored as this update.
void upsert_entry(db::Connection& conn, std::string_view source_name, std::string_view feed_url,
                  const FeedEntry& entry, const SourceMetaMap& source_meta,
                  timeutil::Instant fetched_at, std::string_view text);

// Stores a single page or report: inserts a new row (country NULL,
// confidence "Medium"), or on an existing item URL replaces title, author and
// content, keeps the stored published_at when none is given and keeps a
// non-blank stored confidence. Title and author are trimmed ("" when
// absent). An empty title or author, and a content that is empty or only
// blanks, tabs and line breaks, keep the stored value: a page that moved or
// now shows a consent wall must not wipe the article stored earlier. One
// deferred transaction; failures roll back and throw.
void upsert_article(db::Connection& conn, std::string_view source, std::string_view source_url,
                    std::string_view item_url, const std::optional<std::string>& title,
                    const std::optional<std::string>& author,
                    std::optional<timeutil::Instant> published_at, timeutil::Instant first_seen_at,
                    std::string_view text);

// upsert_article's write inside the caller's transaction (which then
// commits it together with what else belongs to the article), without one
// of its own.
void write_article(db::Connection& conn, std::string_view source, std::string_view source_url,
                   std::string_view item_url, const std::optional<std::string>& title,
                   const std::optional<std::string>& author, std::optional<timeutil::Instant> published_at,
                   timeutil::Instant first_seen_at, std::string_view text);

// The id of the article just stored under `item_url` (upsert_article):
// store::find_item_id_by_url, with a missing row a failure. Throws
// velka::Error "no stored item for {url}" when there is none, db::DbError on
// a database failure.
std::int64_t stored_article_id(db::Connection& conn, std::string_view item_url);

}  // namespace velka::ingest
