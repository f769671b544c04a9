#pragma once
// One entry of a feed, stored the same way by every feed command (`ingest`,
// `auto-export`, `ingest-yesterday-only`, `ingest-single-feed`): link, page,
// article text, upsert, look-up of the stored row, then the command's own
// follow-up. The commands differ only in the steps they pass in
// (EntrySteps). Also the rules those commands share about failures that
// end a whole run and about the schema batch on their connections.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_config.h"

namespace velka::ingest {

// True for a failure that must end the whole run, not only an entry: the
// database's disk is full, and every later write would fail the same way.
bool stops_run(const Error& failure);

// The schema batch on a connection of a feed command. A batch that another
// process keeps waiting past the busy time is left to that process (it
// runs the same batch); every other failure is thrown.
void apply_schema_unless_busy(db::Connection& conn);


// The steps in which the entry paths of the feed commands differ; see
// ingest_entry.
class EntrySteps {
 public:
  virtual ~EntrySteps() = default;
  // The page text of the entry's link, or nothing (after its line) to skip
  // the entry.
  virtual std::optional<std::string> page(const std::string& link) = 0;
  // The article text of the page, or nothing (after its line) to skip the
  // entry.
  virtual std::optional<std::string> text(const std::string& link, const std::string& page) = 0;
  // The entry is stored (or its link already was) as item `id`.
  virtual void stored(std::int64_t id, const std::string& text) = 0;
  // No row carries the link after the upsert.
  virtual void missing(const std::string& link) = 0;
  // The look-up of the link's row failed (never for a full disk).
  virtual void lookup_failed(const std::string& link, const Error& failure) = 0;
};

// What one entry of a feed is stored with.
struct EntryRun {
  db::Connection& conn;
  const std::string& feed_url;      // as the items' source_url, and in lines
  const std::string& source_name;
  const SourceMetaMap& source_meta;
  timeutil::Instant fetched_at;
  std::string_view upsert_failed;   // the start of the upsert-failure line
  std::ostream& err;
  EntrySteps& steps;
};

// One entry of a feed: link (entry_link; none prints "[!] entry without
// link in {feed}"), page, text (a page the HTML parser refuses prints
// "[!] parse failed: {link} -> {error}"), upsert_entry (a failure prints
// `upsert_failed` and the error, and the look-up still runs), the look-up
// of the item id by the link, then `stored`. Running out of memory on the
// entry prints "[!] out of memory, skipping: {link}". A failure for which
// stops_run holds is thrown, whatever step it hits.
void ingest_entry(EntryRun& run, const FeedEntry& entry);

}  // namespace velka::ingest
