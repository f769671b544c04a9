/*
 * Walks a remote collection over HTTP and keeps its objects as rows of `stix_objects`.
 * run_taxii_ingest resolves discovery to an API root and a title to a collection id, then loops:
 * get_json fetches a page, store_page writes it, and the page's `more` and `next` members decide
 * whether another request follows. Progress is committed page by page, so an error part way keeps
 * what earlier pages wrote. The temp table `pull_seen` lives on the pull's own connection and must
 * exist before the first store_page call. The date column has to be in place by then too, which
 * prepare_stix_objects sees to for a table that lacks it.
 */
#include "velka-ti/taxii/taxii_pull.h"

#include <ostream>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/json.h"
#include "shared/core/strict_json.h"
#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ioc/enrich.h"
#include "velka-ti/ioc/stix_versions.h"
#include "velka-ti/schema/tables.h"
#include "velka-ti/taxii/taxii_documents.h"

namespace velka::taxii {

namespace {

using Json = nlohmann::json;

constexpr const char* kUserAgent = "Velka-TI/0.9 (+support@velka-ti.invalid)";

// A row without a date added is dated by its own modified (else created)
// time, else now.
constexpr const char* kDateStixObjects =
    "UPDATE stix_objects SET added_at = COALESCE("
    "CASE WHEN json_valid(raw) AND json_type(raw, '$.modified') = 'text'"
    " THEN strftime('%Y-%m-%dT%H:%M:%fZ', json_extract(raw, '$.modified')) END,"
    "CASE WHEN json_valid(raw) AND json_type(raw, '$.created') = 'text'"
    " THEN strftime('%Y-%m-%dT%H:%M:%fZ', json_extract(raw, '$.created')) END,"
    "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) WHERE added_at IS NULL";
// The date added of a page: now, or a millisecond after the latest one.
constexpr const char* kNextAdded =
    "SELECT MAX(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT strftime('%Y-%m-%dT%H:%M:%fZ',"
    " MAX(added_at), '+0.001 seconds') FROM stix_objects WHERE type = 'indicator'), ''))";
// The final WHERE turns a repeat of an identical object into no write at all, so its added_at
// stays as it was. IS NOT also treats NULL as a comparable value, so a row whose raw is NULL still
// gets replaced.
constexpr const char* kStoreObject =
    "INSERT INTO stix_objects (id, type, raw, added_at) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT(id) DO UPDATE SET type = excluded.type, raw = excluded.raw, added_at = excluded.added_at"
    " WHERE stix_objects.raw IS NOT excluded.raw OR stix_objects.type IS NOT excluded.type";

bool has_row(db::Connection& conn, const char* sql) {
  db::Statement st = conn.prepare(sql);
  return st.step();
}

// The date-added column and index of `stix_objects`, when the table is there.
void prepare_stix_objects(db::Connection& conn, bool all_rows) {
  if (!has_row(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'stix_objects'")) return;
  const char* const has_column = "SELECT 1 FROM pragma_table_info('stix_objects') WHERE name = 'added_at'";
  const char* const has_index = "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_stix_objects_added'";
  // Looked up first without a transaction, so a database that already has both takes no write
  // lock.
  if (!has_row(conn, has_column) || !has_row(conn, has_index)) {
    db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
    // Asked again under the write lock: another process may have added the column since the first
    // look, and a second ADD COLUMN would fail.
    if (!has_row(conn, has_column)) {
      conn.execute_batch("ALTER TABLE stix_objects ADD COLUMN added_at TEXT");
      // In the same transaction as the ALTER, so no other connection sees the column with its old
      // rows still undated.
      conn.execute_batch(kDateStixObjects);
    }
    schema::create_tables(conn, schema::Owner::kTaxiiPull);  // the index
    tx.commit();
  }
  if (all_rows) conn.execute_batch(kDateStixObjects);
}

// The pointer refers into `obj` and is good only while that value lives unchanged. Null stands for
// a non-object, an absent member and a member of another type alike, so callers need no checks of
// their own.
const std::string* string_member(const Json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The API root named by the discovery document, made absolute against the
// discovery URL.
std::optional<std::string> discovered_api_root(const Json& discovery, const std::string& server) {
  const std::string* root = string_member(discovery, "default");
  // The list is consulted only when `default` is absent or not a string. An empty `default` ends
  // in nullopt below, and the caller then falls back to its configured root.
  if (!root && discovery.is_object()) {
    const auto roots = discovery.find("api_roots");
    if (roots != discovery.end() && roots->is_array() && !roots->empty() && roots->front().is_string()) {
      root = &roots->front().get_ref<const std::string&>();
    }
  }
  if (!root || root->empty()) return std::nullopt;
  // A root may be relative: "/taxii2/api/" keeps the scheme and host of `server` and replaces its
  // path.
  if (auto u = Url::try_resolve(server, *root)) return u->href;
  return std::nullopt;
}

struct CollectionEntry {
  std::string id;
  std::optional<std::string> title;
};

// {"collections":[{id, title}...]}, or the array forms [collections] and
// [id, title]. Throws velka::Error naming what is wrong.
std::vector<CollectionEntry> parse_collection_list(const Json& v) {
  const Json* list = nullptr;
  if (v.is_object()) {
    const auto it = v.find("collections");
    if (it == v.end()) throw Error("collections answer has no member collections");
    list = &*it;
  } else if (v.is_array() && v.size() == 1) {
    // The outer array wraps the list once: [[["c1","Feed"]]] yields one entry with id c1 and title
    // Feed. [["c1","Feed"]] also has size 1, but its elements are then plain strings and the loop
    // rejects them.
    list = &v[0];
  }
  if (!list || !list->is_array()) throw Error("collections answer: collections is not an array");
  std::vector<CollectionEntry> out;
  for (const Json& c : *list) {
    CollectionEntry e;
    const Json* id = nullptr;
    const Json* title = nullptr;
    if (c.is_object()) {
      const auto i = c.find("id");
      if (i != c.end()) id = &*i;
      const auto t = c.find("title");
      if (t != c.end()) title = &*t;
    } else if (c.is_array() && c.size() == 2) {
      id = &c[0];
      title = &c[1];
    } else {
      throw Error("collections answer: a collection is neither an object nor [id, title]");
    }
    if (!id || !id->is_string()) throw Error("collections answer: a collection has no string id");
    if (title && !title->is_null() && !title->is_string()) {
      throw Error("collections answer: a collection title is not a string");
    }
    e.id = id->get<std::string>();
    if (title && title->is_string()) e.title = title->get<std::string>();
    out.push_back(std::move(e));
  }
  return out;
}

// Titles are compared exactly, and the first of several equal ones wins. The result refers into
// `list`, which must outlive it.
const CollectionEntry& choose_collection(const std::vector<CollectionEntry>& list, const std::string& title) {
  if (list.empty()) throw Error("no collection found");
  for (const auto& c : list) {
    if (c.title && *c.title == title) return c;
  }
  std::string found;
  for (const auto& c : list) {
    if (!found.empty()) found += ", ";
    found += c.title ? "\"" + *c.title + "\"" : "(untitled " + c.id + ")";
  }
  throw Error("no collection titled \"" + title + "\"; the server has: " + text::for_terminal(found));
}

}  // namespace

http::ClientOptions pull_client_options() {
  http::ClientOptions o;
  o.user_agent = kUserAgent;
  // Bounds connect and transfer together, so a server that accepts and
  // never answers cannot hold the run.
  o.timeout = std::chrono::seconds(120);
  o.max_body = std::size_t{64} << 20;
  return o;
}

std::string join_url(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == '/') a.remove_suffix(1);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  // "x/api//" and "/collections/" give "x/api/collections/": only the slashes at the seam are
  // trimmed, so a trailing one on `b` survives.
  return std::string(a) + "/" + std::string(b);
}

namespace {

// One GET read as JSON; `bytes` gets the size of the body.
Json get_json(const http::Client& client, const std::string& url, const std::string& authorization,
              std::size_t& bytes) {
  http::Headers headers{{"Accept", kTaxiiContentType}};
  if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
  const http::Response res = client.get(url, headers);
  bytes = res.body.size();
  const std::string body = res.text();
  // Tested before parsing, so an HTML error page is reported by its HTTP status and not as broken
  // JSON.
  if (!res.ok()) throw Error("HTTP " + res.status_text() + " for " + url + ": " + http::body_excerpt(res));
  json::ParseOptions options;
  options.duplicates = json::DuplicateKeys::record;
  try {
    return json::convert_document<Json>(body, options,
                                        [](const json::Document& d) { return d.root(); });
  } catch (const Error& e) {
    throw Error("JSON decode failed for " + url + ": " + e.message() + "\nBody: " + http::body_excerpt(res));
  }
}

// The rows of one page, stored in one transaction. Returns the number of
// objects this pull had not seen before.
std::size_t store_page(db::Connection& conn, const Json& objects, std::size_t& stored, std::size_t& skipped) {
  std::size_t fresh = 0;
  const std::size_t skipped_before = skipped;
  // Immediate: the page's date is read and used under one write lock.
  db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
  std::string added;
  {
    // One date serves the whole page. If the newest indicator is dated 12:00:00.500 and the clock
    // says 12:00:00.200, the page gets 12:00:00.501, so a clock set back cannot place new rows
    // behind dates a reader has already passed. The text form has fixed width, so MAX on strings
    // follows time order.
    db::Statement& next = conn.cached(kNextAdded);
    if (next.step()) added = next.column_text(0);
    next.reset();
  }
  db::Statement& insert = conn.cached(kStoreObject);
  db::Statement& seen = conn.cached("INSERT OR IGNORE INTO temp.pull_seen (object) VALUES (?1)");
  for (const Json& obj : objects) {
    const std::string* id = string_member(obj, "id");
    if (!id) {
      ++skipped;
      continue;
    }
    const std::string* type = string_member(obj, "type");
    const std::string* modified = string_member(obj, "modified");
    // The same id with another modified time counts as a new object. The newline keeps the two
    // parts apart, so "ab" with "c" differs from "a" with "bc".
    seen.bind(1, *id + '\n' + (modified ? *modified : std::string()));
    seen.run();
    seen.reset();
    // Must be read before the insert below runs, which would overwrite the change count. An
    // ignored duplicate leaves it at 0.
    if (conn.changes() > 0) ++fresh;
    insert.bind_all(*id, type ? *type : std::string(), json::to_compact(obj), added);
    insert.run();
    insert.reset();
  }
  tx.commit();
  // Added only after the commit, so a page that was rolled back is not counted. With `skipped`
  // going from 5 to 8 on a page of 1000, 997 are added; unchanged objects are among them.
  stored += objects.size() - (skipped - skipped_before);
  return fresh;
}

}  // namespace

void prepare_taxii_tables(db::Connection& conn, bool all_rows) {
  ioc::prepare_indicator_versions(conn);
  if (all_rows) ioc::fill_indicator_versions(conn);
  prepare_stix_objects(conn, all_rows);
}

Json taxii_get_json(const http::Client& client, const std::string& url, const std::string& authorization) {
  std::size_t bytes = 0;
  return get_json(client, url, authorization, bytes);
}

void run_taxii_ingest(const http::Client& client, const PullOptions& o, std::ostream& out, std::ostream& err) {
  const std::string auth = o.api_key.empty() ? "" : "Bearer " + o.api_key;

  const Json discovery = taxii_get_json(client, o.server, auth);
  out << "[taxii] connected to " << text::for_terminal(o.server) << "\n";

  const std::string api_root = discovered_api_root(discovery, o.server).value_or(join_url(o.server, o.api_root));
  const Json collections = taxii_get_json(client, join_url(api_root, "collections/"), auth);
  // Kept in a named variable because `chosen` refers into it until the objects URL is built.
  const std::vector<CollectionEntry> list = parse_collection_list(collections);
  const CollectionEntry& chosen = choose_collection(list, o.collection);
  out << "[taxii] using collection: " << text::for_terminal(chosen.id) << "\n";

  const std::string objects_url = join_url(api_root, "collections/" + ioc::percent_encode(chosen.id) + "/objects/");
  const std::string first_url = objects_url + "?limit=" + std::to_string(kPullPageSize);

  // Opened only after discovery and the collection choice have succeeded, so a wrong URL, key or
  // title leaves the database untouched.
  db::Connection conn = db::Connection::open(o.db_path);
  prepare_stix_objects(conn, false);  // an older table first gets its column
  schema::create_tables(conn, schema::Owner::kTaxiiPull);
  conn.execute_batch("CREATE TEMP TABLE IF NOT EXISTS pull_seen (object TEXT PRIMARY KEY)");
  std::size_t pulled = 0;
  std::size_t stored = 0;
  std::size_t skipped = 0;
  std::size_t pages = 0;
  std::uint64_t bytes = 0;
  std::string url = first_url;
  auto note_stored = [&] {
    if (stored > 0) err << "[taxii] the " << stored << " objects of the pages before stay stored\n";
  };
  try {
    for (;;) {
      // Checked before the request: with max_pages 3, a collection that ends on its third page
      // succeeds, and only the need for a fourth throws.
      if (pages == o.max_pages) {
        throw Error("the pull stopped after " + std::to_string(pages) + " pages, the most one pull reads");
      }
      std::size_t page_bytes = 0;
      const Json page = get_json(client, url, auth, page_bytes);
      ++pages;
      bytes += page_bytes;
      std::size_t fresh = 0;
      if (page.is_object()) {
        const auto objects = page.find("objects");
        if (objects != page.end() && objects->is_array()) {
          fresh = store_page(conn, *objects, stored, skipped);
          // Counts what the server sent, including objects that store_page skipped for lack of an
          // id.
          pulled += objects->size();
        }
      }
      const auto more = page.is_object() ? page.find("more") : page.end();
      const std::string* next = string_member(page, "next");
      // A missing or non-boolean `more` ends the pull normally, like false. The object test comes
      // first because `more` may be dereferenced only on a real member.
      if (!page.is_object() || more == page.end() || !more->is_boolean() || !more->get<bool>()) break;
      if (!next || next->empty()) {
        err << "[taxii] the server announced more objects without a next token; stopping there\n";
        break;
      }
      // Guards against a server that hands out the same page forever. `fresh` is measured against
      // this pull's `pull_seen`, not against the stored rows, so a second run over an already
      // stored collection still reads through to its end.
      if (fresh == 0) {
        // A repeated token is no fault by itself; a page with nothing new is the end.
        err << "[taxii] page " << pages << " brought no object not seen before; stopping there\n";
        break;
      }
      // Reached only when another page is due, so a last page that crosses the limit still
      // completes the pull.
      if (bytes >= o.max_bytes) {
        throw Error("the pull stopped after " + std::to_string(bytes) + " bytes of pages, the most one pull reads (" +
                    std::to_string(o.max_bytes) + ")");
      }
      // Built from first_url each time, so tokens replace one another instead of piling up:
      // "?limit=1000&next=abc", then "?limit=1000&next=def".
      url = first_url + "&next=" + ioc::percent_encode(*next);
    }
  } catch (const Error&) {
    // The page counts so far are reported before the error travels on to the caller, since those
    // rows are already committed.
    note_stored();
    throw;
  }
  out << "[taxii] pulled " << pulled << " objects\n";
  if (skipped > 0) err << "[taxii] skipped " << skipped << " objects without a string id\n";
  out << "[taxii] stored into " << text::for_terminal(o.db_path) << "\n";
}

}  // namespace velka::taxii
