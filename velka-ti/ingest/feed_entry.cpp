#include "velka-ti/ingest/feed_entry.h"

#include <new>
#include <ostream>

#include "velka-ti/ingest/article_store.h"
#include "velka-ti/store/items.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {

bool stops_run(const Error& failure) {
  const auto* db_failure = dynamic_cast<const db::DbError*>(&failure);
  return db_failure && db_failure->disk_full();
}

void apply_schema_unless_busy(db::Connection& conn) {
  try {
    store::apply_schema(conn);
  } catch (const db::DbError& e) {
    if (!e.busy()) throw;
  }
}

void ingest_entry(EntryRun& run, const FeedEntry& entry) {
  std::optional<std::string> link = entry_link(entry);
  if (!link) {
    run.err << "[!] entry without link in " << run.feed_url << '\n';
    return;
  }
  try {
    std::optional<std::string> page = run.steps.page(*link);
    if (!page) return;
    std::optional<std::string> text;
    try {
      text = run.steps.text(*link, *page);
    } catch (const Error& e) {
      // A page the HTML parser refuses (beyond its bounds) is this entry's
      // failure only.
      run.err << "[!] parse failed: " << *link << " -> " << e.message() << '\n';
      return;
    }
    if (!text) return;
    try {
      upsert_entry(run.conn, run.source_name, run.feed_url, entry, run.source_meta, run.fetched_at,
                   *text);
    } catch (const Error& e) {
      if (stops_run(e)) throw;
      // The look-up below finds the row another writer stored, if any.
      run.err << run.upsert_failed << e.one_line() << '\n';
    }
    std::optional<std::int64_t> id;
    try {
      id = store::find_item_id_by_url(run.conn, *link);
    } catch (const Error& e) {
      if (stops_run(e)) throw;
      run.steps.lookup_failed(*link, e);
      return;
    }
    if (!id) {
      run.steps.missing(*link);
      return;
    }
    run.steps.stored(*id, *text);
  } catch (const std::bad_alloc&) {
    // What one entry allocated is gone again; the others may well fit.
    run.err << "[!] out of memory, skipping: " << *link << '\n';
  }
}

}  // namespace velka::ingest
