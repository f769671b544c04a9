#include "velka-ti/ingest/article_store.h"

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ioc/store_iocs.h"
#include "velka-ti/store/items.h"

namespace velka::ingest {

namespace {

// Stored content below this many characters is replaced by a later, fuller
// text of the same article (a first fetch that got only a teaser or an error
// page is healed by the next run).
constexpr std::int64_t kShortContent = 400;

constexpr std::string_view kFindItemSql =
    "SELECT id, published_at, COALESCE(length(content),0)\n"
    "             FROM items WHERE item_url=?1";

constexpr std::string_view kUpdateTimeAndContentSql =
    "UPDATE items\n"
    "                   SET published_at=?1,\n"
    "                       content=?2\n"
    "                 WHERE id=?3";

constexpr std::string_view kUpdateTimeSql = "UPDATE items SET published_at=?1 WHERE id=?2";

constexpr std::string_view kInsertEntrySql =
    "INSERT INTO items(\n"
    "            source, source_url, item_url, title, author,\n"
    "            published_at, first_seen_at, is_junk, country, confidence, content\n"
    "         )\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8,?9,?10)\n";

constexpr std::string_view kUpsertArticleSql =
    "INSERT INTO items(\n"
    "            source, source_url, item_url, title, author,\n"
    "            published_at, first_seen_at, is_junk, confidence, content\n"
    "         )\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8,?9)\n"
    "         ON CONFLICT(item_url) DO UPDATE SET\n"
    "            title=COALESCE(NULLIF(trim(excluded.title),''), items.title),\n"
    "            author=COALESCE(NULLIF(trim(excluded.author),''), items.author),\n"
    "            published_at=COALESCE(excluded.published_at, items.published_at),\n"
    "            confidence=CASE\n"
    "                WHEN items.confidence IS NULL OR trim(items.confidence) = '' THEN excluded.confidence\n"
    "                ELSE items.confidence\n"
    "            END,\n"
    "            content=CASE\n"
    "                WHEN trim(excluded.content, char(9,10,11,12,13,32)) = '' THEN items.content\n"
    "                ELSE excluded.content\n"
    "            END";

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// Lower-case host of a URL, "" when it does not parse or has none.
std::string url_host(std::string_view url) {
  auto parts = Url::try_parse(url);
  return parts ? parts->host : std::string();
}

// The source-metadata key of an entry: the feed's host, else its first
// link's host, without one leading "www.".
std::string meta_key(std::string_view feed_url, const FeedEntry& entry) {
  std::string host = url_host(feed_url);
  if (host.empty() && !entry.links.empty()) host = url_host(entry.links.front().href);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// A sub-host of a publisher ("blog.vendor.com") shares the publisher's
// two-label entry ("vendor.com") unless it has its own.
const SourceMeta* find_meta(const SourceMetaMap& table, const std::string& key) {
  if (auto it = table.find(key); it != table.end()) return &it->second;
  std::size_t last = key.rfind('.');
  if (last == std::string::npos || last == 0) return nullptr;
  std::size_t second = key.rfind('.', last - 1);
  if (second == std::string::npos) return nullptr;  // two labels: no second look-up
  if (auto it = table.find(key.substr(second + 1)); it != table.end()) return &it->second;
  return nullptr;
}

NewItem item_from_entry(std::string_view source_name, std::string_view feed_url, std::string item_url,
                        const FeedEntry& entry, const SourceMeta* meta, timeutil::Instant fetched_at,
                        std::string_view text) {
  NewItem item;
  item.source = meta && meta->publisher ? *meta->publisher : std::string(source_name);
  item.source_url = std::string(feed_url);
  item.item_url = std::move(item_url);
  item.title = entry.title.value_or("");
  if (!entry.authors.empty()) item.author = entry.authors.front();
  timeutil::Instant published = entry.published   ? *entry.published
                                : entry.updated   ? *entry.updated
                                                  : fetched_at;
  item.published_at = timeutil::to_rfc3339(published);
  item.first_seen_at = timeutil::to_rfc3339(fetched_at);
  item.country = meta && meta->country ? *meta->country : std::string();
  item.confidence = meta && meta->confidence ? normalize_confidence(*meta->confidence) : "Medium";
  item.content = std::string(text);
  return item;
}

// The earlier of the stored and the new publication time; a stored text that
// cannot be read counts as now, so a real date replaces it.
std::string kept_time(const std::optional<std::string>& stored, const std::string& fresh) {
  if (!stored) return fresh;
  auto read = [](const std::string& t) { return timeutil::parse_rfc3339(t).value_or(timeutil::now()); };
  return read(*stored) <= read(fresh) ? *stored : fresh;
}

// What the look-up of an item URL finds.
struct StoredItem {
  std::int64_t id = 0;
  std::optional<std::string> published_at;
  std::int64_t content_length = 0;
};

std::optional<StoredItem> find_stored(db::Connection& conn, const std::string& item_url) {
  db::Statement& find = conn.cached(kFindItemSql);
  find.bind(1, item_url);
  std::optional<StoredItem> stored;
  if (find.step()) {
    stored = StoredItem{find.column_int64(0), find.column_optional_text(1), find.column_int64(2)};
  }
  find.reset();
  return stored;
}

// The new text and its indicators are committed together: an interrupted
// update never leaves the text with only part of its indicators (a later
// run would not repair it, as the text is then long enough to keep).
void update_existing(db::Connection& conn, const StoredItem& stored, const NewItem& item) {
  std::string time = kept_time(stored.published_at, *item.published_at);
  if (stored.content_length < kShortContent && !is_blank(item.content)) {
    // Found before the transaction: the write lock is held for the writes
    // only.
    const std::vector<ioc::IocCandidate> iocs = ioc::extract_iocs(item.content);
    db::Transaction tx(conn);
    conn.execute(kUpdateTimeAndContentSql, time, item.content, stored.id);
    ioc::store_iocs(conn, stored.id, iocs, item.first_seen_at);
    tx.commit();
  } else {
    conn.execute(kUpdateTimeSql, time, stored.id);
  }
}

void insert_new(db::Connection& conn, const NewItem& item, const FeedEntry& entry) {
  // A page that yielded no text still gives the indicators the feed itself
  // carries. They are found before the transaction: the write lock is held
  // for the writes only.
  const std::vector<ioc::IocCandidate> iocs =
      is_blank(item.content)
          ? ioc::extract_iocs(entry.title.value_or("") + "\n" + entry.summary.value_or("") + "\n" +
                              entry.content.value_or(""))
          : ioc::extract_iocs(item.content);
  db::Transaction tx(conn);
  conn.execute(kInsertEntrySql, item.source, item.source_url, item.item_url, item.title, item.author,
               item.published_at, item.first_seen_at, item.country, item.confidence, item.content);
  ioc::store_iocs(conn, conn.last_insert_rowid(), iocs, item.first_seen_at);
  tx.commit();
}

}  // namespace

std::optional<std::string> entry_link(const FeedEntry& entry) {
  for (const auto& link : entry.links) {
    if (link.rel && *link.rel == "alternate") {
      if (!link.href.empty()) return link.href;
      break;
    }
  }
  if (!entry.links.empty() && !entry.links.front().href.empty()) return entry.links.front().href;
  if (entry.id.starts_with("http://") || entry.id.starts_with("https://")) return entry.id;
  return std::nullopt;
}

void upsert_entry(db::Connection& conn, std::string_view source_name, std::string_view feed_url,
                  const FeedEntry& entry, const SourceMetaMap& source_meta, timeutil::Instant fetched_at,
                  std::string_view text) {
  std::optional<std::string> link = entry_link(entry);
  if (!link) return;
  const SourceMeta* meta = find_meta(source_meta, meta_key(feed_url, entry));
  NewItem item = item_from_entry(source_name, feed_url, std::move(*link), entry, meta, fetched_at, text);

  for (bool retried = false;; retried = true) {
    if (std::optional<StoredItem> stored = find_stored(conn, item.item_url)) {
      update_existing(conn, *stored, item);
      return;
    }
    try {
      insert_new(conn, item, entry);
      return;
    } catch (const db::DbError& e) {
      // Another writer stored the same URL between the look-up and the
      // insert: that row is now the one to update.
      if (!e.unique_violation() || retried) throw;
    }
  }
}

void write_article(db::Connection& conn, std::string_view source, std::string_view source_url,
                   std::string_view item_url, const std::optional<std::string>& title,
                   const std::optional<std::string>& author, std::optional<timeutil::Instant> published_at,
                   timeutil::Instant first_seen_at, std::string_view text) {
  NewItem item;
  item.source = std::string(source);
  item.source_url = std::string(source_url);
  item.item_url = std::string(item_url);
  item.title = std::string(text::trim(title.value_or("")));
  item.author = std::string(text::trim(author.value_or("")));
  if (published_at) item.published_at = timeutil::to_rfc3339(*published_at);
  item.first_seen_at = timeutil::to_rfc3339(first_seen_at);
  item.content = std::string(text);
  conn.execute(kUpsertArticleSql, item.source, item.source_url, item.item_url, item.title, item.author,
               item.published_at, item.first_seen_at, item.confidence, item.content);
}

void upsert_article(db::Connection& conn, std::string_view source, std::string_view source_url,
                    std::string_view item_url, const std::optional<std::string>& title,
                    const std::optional<std::string>& author,
                    std::optional<timeutil::Instant> published_at, timeutil::Instant first_seen_at,
                    std::string_view text) {
  db::Transaction tx(conn);
  write_article(conn, source, source_url, item_url, title, author, published_at, first_seen_at, text);
  tx.commit();
}

std::int64_t stored_article_id(db::Connection& conn, std::string_view item_url) {
  if (std::optional<std::int64_t> id = store::find_item_id_by_url(conn, item_url)) return *id;
  throw Error("no stored item for " + std::string(item_url));
}

}  // namespace velka::ingest
