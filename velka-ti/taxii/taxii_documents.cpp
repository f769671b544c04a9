#include "velka-ti/taxii/taxii_documents.h"

#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "shared/core/db.h"
#include "shared/core/json.h"
#include "shared/core/strict_json.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/ioc/enrich.h"
#include "velka-ti/ioc/stix_export.h"
#include "velka-ti/ioc/stix_ids.h"
#include "velka-ti/ioc/stix_versions.h"

namespace velka::taxii {

namespace {

using Json = nlohmann::json;

// Both collections are read in the order of their dates added, then rows,
// from after the last object of the previous page: first the rest of the
// objects with that same date added, then those added later, each along
// an index (SQLite walks a pair comparison along the date alone, which is
// slow when many objects share one date). Objects added meanwhile come
// later in that order, so a reader paging through sees each once. No SQL
// function in these: SQLite's functions allocate under its process-wide
// memory lock, which would serialise the server threads.
//
// Curated: the indicators with their STIX times, while they qualify (more
// than two hits) and a row of them is stored; both facts are kept in the
// same row as the times (velka-ti/ioc/stix_versions.h).
constexpr std::string_view kCuratedColumns =
    "SELECT c.id, c.ioc_type, c.ioc, c.created_at, c.modified_at, c.added_at FROM curated_indicators c";
const std::string kCuratedMembers =
    " AND c.vt_hits > 2 AND c.stored = 1 AND c.ioc_type IN " + std::string(ioc::kCuratedTypesSql);
const std::string kCuratedSameSql = std::string(kCuratedColumns) + " WHERE c.added_at = ?1 AND c.id > ?2" +
                                    kCuratedMembers + " ORDER BY c.id LIMIT ?3";
const std::string kCuratedLaterSql = std::string(kCuratedColumns) + " WHERE c.added_at > ?1" + kCuratedMembers +
                                     " ORDER BY c.added_at, c.id LIMIT ?3";

// Pulled: dated when this system stored them.
constexpr const char* kRawSameSql =
    "SELECT rowid, raw, id, added_at FROM stix_objects"
    " WHERE type = 'indicator' AND added_at = ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3";
constexpr const char* kRawLaterSql =
    "SELECT rowid, raw, id, added_at FROM stix_objects"
    " WHERE type = 'indicator' AND added_at > ?1 ORDER BY added_at, rowid LIMIT ?3";

// SQLite's URI form of a path with mode=ro, so that a missing file is an
// error instead of a new empty database.
std::string read_only_uri(const std::string& path) {
  std::string out = path.starts_with('/') ? "file://" : "file:";
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    out += ioc::percent_encode(std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out + "?mode=ro";
}

ObjectsPage error_page(int status, std::string_view title, std::string_view description) {
  ObjectsPage p;
  p.status = status;
  p.body = error_document(status, title, description);
  return p;
}

ObjectsPage unreadable_database() {
  return error_page(500, "Internal Server Error", "the indicator database cannot be read");
}

// The envelope, members in the order objects, more, next.
std::string envelope(const std::string& objects, bool more, const std::optional<std::string>& next) {
  std::string out = "{\"objects\":[";
  out += objects;
  out += "],\"more\":";
  out += more ? "true" : "false";
  if (next) {
    out += ",\"next\":";
    out += velka::json::to_compact(Json(*next));
  }
  out += '}';
  return out;
}

// The length of a JSON text without the blanks between its tokens.
std::size_t compact_length(std::string_view text) {
  std::size_t n = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      ++n;
      if (c == '\\' && i + 1 < text.size()) {
        ++i;
        ++n;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      ++n;
      in_string = c == '"';
    }
  }
  return n;
}

// A raw row as served: a JSON object with a string type and id, written
// compact with sorted keys; none for anything else.
std::optional<Json> raw_object(std::string_view raw) {
  try {
    velka::json::ParseOptions options;
    options.duplicates = velka::json::DuplicateKeys::record;
    Json v = velka::json::convert_document<Json>(
        raw, options, [](const velka::json::BasicDocument<Json>& d) { return d.root(); });
    const auto type = v.find("type");
    const auto id = v.find("id");
    if (!v.is_object() || type == v.end() || !type->is_string() || id == v.end() || !id->is_string()) {
      return std::nullopt;
    }
    return v;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::string discovery_document(std::string_view address) {
  nlohmann::ordered_json d;
  const std::string root = "http://" + std::string(address) + "/taxii2/api/";
  d["title"] = "Velka TAXII Discovery";
  d["description"] = "Velka TI internal TAXII 2.1 service";
  d["default"] = root;
  d["api_roots"] = nlohmann::ordered_json::array({root});
  return d.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string api_root_document() {
  Json d;
  d["description"] = "STIX indicators from local Velka TI DB";
  d["max_content_length"] = kMaxContentLength;
  d["title"] = "Velka TAXII API Root";
  d["versions"] = Json::array({kTaxiiContentType});
  return velka::json::to_compact(d);
}

namespace {

nlohmann::ordered_json collection(std::string_view id, std::string_view title, std::string_view description) {
  nlohmann::ordered_json c;
  c["id"] = id;
  c["title"] = title;
  c["description"] = description;
  c["can_read"] = true;
  c["can_write"] = false;
  c["media_types"] = nlohmann::ordered_json::array({"application/stix+json; version=2.1"});
  return c;
}

nlohmann::ordered_json all_collections() {
  return nlohmann::ordered_json::array(
      {collection(kCuratedCollection, "Velka Curated IOCs", "Indicators curated by Velka CTI ingestion"),
       collection(kRawCollection, "OSINT TAXII IOCs", "Indicators pulled from external TAXII feeds")});
}

}  // namespace

std::string collections_document() {
  nlohmann::ordered_json d;
  d["collections"] = all_collections();
  return d.dump();
}

std::optional<std::string> collection_document(std::string_view id) {
  for (const auto& c : all_collections()) {
    if (c["id"].get_ref<const std::string&>() == id) return c.dump();
  }
  return std::nullopt;
}

std::string error_document(int status, std::string_view title, std::string_view description) {
  Json d;
  d["title"] = title;
  d["description"] = description;
  d["http_status"] = std::to_string(status);
  return velka::json::to_compact(d);
}

namespace {

// The reading side of one server thread: its read-only connection and its
// two prepared statements, kept between requests, since opening a
// connection and reading its schema costs more than a whole page. The file
// is looked at on every request: when it is gone or replaced the
// connection is dropped, so a deleted database answers 500 instead of the
// rows of a file no longer there.
struct Reader {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<db::Connection> conn;
  // Curated same date, curated later; raw same date, raw later.
  std::optional<db::Statement> statements[4];

  void drop() {
    for (auto& st : statements) st.reset();
    conn.reset();
  }
};

thread_local Reader tls_reader;

// The reader of `path`, opened when needed. False when the file is gone.
bool open_reader(Reader& r, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    r.drop();
    return false;
  }
  if (r.conn && r.path == path && r.dev == info.st_dev && r.ino == info.st_ino) return true;
  r.drop();
  r.conn.emplace(db::Connection::open(read_only_uri(path)));
  r.path = path;
  r.dev = info.st_dev;
  r.ino = info.st_ino;
  return true;
}

// Identifiers and timestamps are ASCII letters, digits and "-:.": JSON
// takes them as they are. Anything else goes through the writer.
void append_plain(std::string& out, std::string_view s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == ':' ||
           c == '.';
  });
  if (!plain) {
    out += velka::json::to_compact(Json(std::string(s)));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

}  // namespace

std::optional<std::string> ioc_indicator_json(std::string_view type, std::string_view value, std::string_view created,
                                              std::string_view modified) {
  auto pattern = ioc::indicator_pattern(type, value);
  if (!pattern) return std::nullopt;
  std::string out;
  out.reserve(320);
  out += "{\"created\":";
  append_plain(out, created);
  out += ",\"id\":";
  append_plain(out, ioc::indicator_id(type, value));
  out += ",\"labels\":[\"malicious-activity\"],\"modified\":";
  append_plain(out, modified);
  out += ",\"pattern\":";
  out += velka::json::to_compact(Json(std::move(pattern->pattern)));  // outside text: escaped
  out += ",\"pattern_type\":\"stix\",\"spec_version\":\"2.1\",\"type\":\"indicator\",\"valid_from\":";
  append_plain(out, created);
  out += '}';
  return out;
}

ObjectsPage objects_page(const std::string& db_path, std::string_view collection, const ObjectsQuery& query,
                         std::ostream& err, std::size_t max_bytes) {
  const bool curated = collection == kCuratedCollection;
  if (!curated && collection != kRawCollection) return error_page(404, "Not Found", "collection id not found");

  Reader& reader = tls_reader;
  db::Statement* same = nullptr;
  db::Statement* later = nullptr;
  try {
    if (!open_reader(reader, db_path)) return unreadable_database();
    const std::size_t first = curated ? 0 : 2;
    for (std::size_t k = first; k < first + 2; ++k) {
      auto& slot = reader.statements[k];
      if (!slot) {
        const bool is_same = k == first;
        slot.emplace(reader.conn->prepare(curated ? (is_same ? kCuratedSameSql : kCuratedLaterSql)
                                                  : std::string(is_same ? kRawSameSql : kRawLaterSql)));
      }
    }
    same = &*reader.statements[first];
    later = &*reader.statements[first + 1];
  } catch (const db::DbError& e) {
    reader.drop();
    if (e.database_unusable()) return unreadable_database();
    if (curated) err << ("[taxii] prepare failed err=" + e.message() + " (table/columns?)\n");
    ObjectsPage empty;
    empty.body = envelope("", false, std::nullopt);
    return empty;
  } catch (const Error&) {
    reader.drop();
    return unreadable_database();
  }

  // Where the page starts: after the previous page, and after added_after.
  PageKey start = query.after.value_or(PageKey{});
  if (query.added_after && *query.added_after >= start.added) start = PageKey{*query.added_after, INT64_MAX};

  ObjectsPage page;
  std::string objects;
  std::size_t count = 0;
  std::size_t malformed = 0;
  bool more = false;
  PageKey last = start;
  // The envelope around the objects, at its longest.
  static const std::size_t frame =
      envelope("", true, encode_next(PageKey{"9999-12-31T23:59:59.999Z", INT64_MAX})).size();
  const std::size_t room = max_bytes > frame ? max_bytes - frame : 0;
  auto left_out = [&](std::string_view what, std::size_t bytes) {
    err << ("[taxii] left out " + text::for_terminal(what) + " of collection " + std::string(collection) + ": " +
            std::to_string(bytes) + " bytes, more than a page may hold (" + std::to_string(max_bytes) + ")\n");
  };
  std::int64_t stepped = 0;  // rows the statement running gave
  // Reads the rows of `st` into the page; true when the page is complete.
  auto read = [&](db::Statement& st) {
    stepped = 0;
    while (st.step()) {
      ++stepped;
      if (count == query.limit) {
        more = true;
        return true;
      }
      PageKey key{curated ? st.column_text(5) : st.column_text(3), st.column_int64(0)};
      std::string obj;  // none when empty
      // What a left-out object is called, made only for one.
      auto label = [&] {
        return curated ? ioc::indicator_id(st.column_view(1), st.column_view(2)) : st.column_text(2);
      };
      if (curated) {
        const std::string_view type = st.column_view(1);
        const std::string_view value = st.column_view(2);
        if (ioc::malformed_digest(type, value)) {
          ++malformed;
        } else {
          obj = ioc_indicator_json(type, value, st.column_view(3), st.column_view(4)).value_or("");
        }
      } else if (!st.is_null(1)) {
        const std::string_view raw = st.column_view(1);
        if (raw.size() > room && compact_length(raw) > room) {
          // Too large however written: not parsed at all.
          left_out(label(), compact_length(raw));
          last = std::move(key);
          continue;
        }
        if (auto v = raw_object(raw)) obj = velka::json::to_compact(*v);
      }
      if (obj.size() > room) {
        left_out(label(), obj.size());
        obj.clear();
      }
      if (!obj.empty() && objects.size() + 1 + obj.size() > room) {
        more = true;  // the next page starts with this object
        return true;
      }
      if (!obj.empty()) {
        if (count > 0) objects += ',';
        objects += obj;
        ++count;
        if (!page.first_added) page.first_added = key.added;
        page.last_added = key.added;
      }
      last = std::move(key);
    }
    return false;
  };
  try {
    // One row more than the page, to know whether another page follows.
    // Rows left out of the page do not count, so a statement that gave all
    // the rows asked for is run again from the last row it gave, until the
    // page is complete or the collection has no more rows.
    const auto rows = static_cast<std::int64_t>(query.limit) + 1;
    PageKey from = start;
    for (bool complete = false; !complete;) {
      same->reset();
      later->reset();
      if (from.row != INT64_MAX) {
        same->bind(1, from.added);
        same->bind(2, from.row);
        same->bind(3, rows);
        if (read(*same)) break;
        if (stepped == rows) {
          from = last;
          continue;
        }
      }
      later->bind(1, from.added);
      later->bind(3, rows);
      complete = read(*later) || stepped < rows;
      from = last;
    }
    same->reset();
    later->reset();
  } catch (const db::DbError& e) {
    same->reset();
    later->reset();
    if (e.database_unusable()) {
      reader.drop();
      return unreadable_database();
    }
    // A failure part way keeps the rows already read; the next page starts
    // after them.
    more = count > 0;
  }
  if (malformed > 0) {
    err << ("[taxii] left out " + std::to_string(malformed) +
            " hash values that are not hex digits of their type's length\n");
  }
  std::optional<std::string> next;
  if (more) next = encode_next(last);
  page.body = envelope(objects, more, next);
  return page;
}

}  // namespace velka::taxii
