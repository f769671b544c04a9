#include "velka-ti/taxii/taxii_documents.h"

#include <sqlite3.h>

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

namespace velka::taxii {

namespace {

using Json = nlohmann::json;

// Rows are read in row order from after the last row of the previous page;
// rows appended meanwhile get larger ids, so a reader paging through sees
// each row once. One row per (type, value): the first, found through the
// index on value. The unary plus keeps the planner off the type index so
// that it walks the rows in id order instead of sorting.
constexpr const char* kCuratedSql =
    "SELECT i.id, i.type, i.value,"
    " COALESCE(i.first_seen_at, i.ingested_at, e.first_seen, e.enriched_at) AS seen_at,"
    " COALESCE(i.ingested_at, i.first_seen_at) AS added"
    " FROM iocs i JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type"
    " WHERE +i.type IN ('domain','ip','url','md5','sha1','sha256','email')"
    " AND e.vt_hits IS NOT NULL AND e.vt_hits > 2"
    " AND i.id > ?1 AND (?2 IS NULL OR strftime('%Y-%m-%dT%H:%M:%fZ', added) > ?2)"
    " AND NOT EXISTS (SELECT 1 FROM iocs j WHERE j.value = i.value AND j.type = i.type AND j.id < i.id)"
    " ORDER BY i.id LIMIT ?3";

// A pulled object carries no time of its own pull; its modified time (else
// created) stands for the time it was added.
constexpr const char* kRawSql =
    "SELECT rowid, raw, id FROM stix_objects WHERE type = 'indicator' AND rowid > ?1"
    " AND (?2 IS NULL OR strftime('%Y-%m-%dT%H:%M:%fZ', CASE WHEN json_valid(raw) THEN"
    " COALESCE(json_extract(raw, '$.modified'), json_extract(raw, '$.created')) END) > ?2)"
    " ORDER BY rowid LIMIT ?3";

// Times are converted here rather than in the query: SQLite's functions
// allocate under its process-wide memory lock, which serialises the server
// threads. The stored forms this program writes ("2025-01-15T10:00:00Z",
// "+00:00" offsets, a blank for the "T", fractions) are read directly;
// anything else goes through the general parser.
std::optional<std::string> stix_time(std::string_view t) {
  auto digits = [&](std::size_t from, std::size_t n) {
    if (from + n > t.size()) return false;
    for (std::size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
    }
    return true;
  };
  const bool shape = t.size() >= 19 && digits(0, 4) && t[4] == '-' && digits(5, 2) && t[7] == '-' &&
                     digits(8, 2) && (t[10] == 'T' || t[10] == ' ') && digits(11, 2) && t[13] == ':' &&
                     digits(14, 2) && t[16] == ':' && digits(17, 2);
  if (shape) {
    std::size_t pos = 19;
    std::string fraction;
    if (pos < t.size() && t[pos] == '.') {
      ++pos;
      while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') fraction += t[pos++];
      if (fraction.empty()) pos = std::string_view::npos;
    }
    const std::string_view zone = pos == std::string_view::npos ? "?" : t.substr(pos);
    if (zone.empty() || zone == "Z" || zone == "z" || zone == "+00:00") {
      fraction.resize(3, '0');
      std::string out(t.substr(0, 19));
      out[10] = 'T';
      return out + "." + fraction + "Z";
    }
  }
  return ioc::stix_timestamp(t);
}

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

// Failures that mean the database itself is gone or unreadable, as opposed
// to a readable database without the expected tables.
bool database_unusable(const db::DbError& e) {
  switch (e.code() & 0xFF) {
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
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
  std::optional<db::Statement> statements[2];  // curated, raw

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

std::optional<std::string> ioc_indicator_json(std::string_view type, std::string_view value,
                                              std::string_view stix_time) {
  auto pattern = ioc::indicator_pattern(type, value);
  if (!pattern) return std::nullopt;
  std::string out;
  out.reserve(320);
  out += "{\"created\":";
  append_plain(out, stix_time);
  out += ",\"id\":";
  append_plain(out, ioc::indicator_id(type, value));
  out += ",\"labels\":[\"malicious-activity\"],\"modified\":";
  append_plain(out, stix_time);
  out += ",\"pattern\":";
  out += velka::json::to_compact(Json(std::move(pattern->pattern)));  // outside text: escaped
  out += ",\"pattern_type\":\"stix\",\"spec_version\":\"2.1\",\"type\":\"indicator\",\"valid_from\":";
  append_plain(out, stix_time);
  out += '}';
  return out;
}

ObjectsPage objects_page(const std::string& db_path, std::string_view collection, const ObjectsQuery& query,
                         std::ostream& err, std::size_t max_bytes) {
  const bool curated = collection == kCuratedCollection;
  if (!curated && collection != kRawCollection) return error_page(404, "Not Found", "collection id not found");

  Reader& reader = tls_reader;
  db::Statement* st = nullptr;
  try {
    if (!open_reader(reader, db_path)) return unreadable_database();
    auto& slot = reader.statements[curated ? 0 : 1];
    if (!slot) slot.emplace(reader.conn->prepare(curated ? kCuratedSql : kRawSql));
    st = &*slot;
  } catch (const db::DbError& e) {
    reader.drop();
    if (database_unusable(e)) return unreadable_database();
    if (curated) err << ("[taxii] prepare failed err=" + e.message() + " (table/columns?)\n");
    ObjectsPage empty;
    empty.body = envelope("", false, std::nullopt);
    return empty;
  } catch (const Error&) {
    reader.drop();
    return unreadable_database();
  }

  ObjectsPage page;
  std::string objects;
  std::size_t count = 0;
  bool more = false;
  std::int64_t last_row = query.after_row.value_or(0);
  std::optional<std::string> now;  // for rows without a usable time
  std::optional<std::string> first_added_text, last_added_text;
  // The envelope around the objects, at its longest.
  const std::size_t frame = envelope("", true, encode_next(INT64_MAX)).size();
  const std::size_t room = max_bytes > frame ? max_bytes - frame : 0;
  auto left_out = [&](std::string_view what, std::size_t bytes) {
    err << ("[taxii] left out " + text::for_terminal(what) + " of collection " + std::string(collection) + ": " +
            std::to_string(bytes) + " bytes, more than a page may hold (" + std::to_string(max_bytes) + ")\n");
  };
  try {
    st->reset();
    st->bind(1, query.after_row.value_or(0));
    st->bind(2, query.added_after);
    // One row more than the page, to know whether another page follows.
    st->bind(3, static_cast<std::int64_t>(query.limit) + 1);
    while (st->step()) {
      if (count == query.limit) {
        more = true;
        break;
      }
      const std::int64_t row = st->column_int64(0);
      std::optional<std::string> obj;
      std::optional<std::string> added_text;
      std::string label;  // what a left-out object is called
      if (curated) {
        if (!st->is_null(1) && !st->is_null(2)) {
          std::optional<std::string> when;
          if (!st->is_null(3)) when = stix_time(st->column_view(3));
          if (!when) {
            if (!now) now = ioc::stix_timestamp(timeutil::now());
            when = now;
          }
          obj = ioc_indicator_json(st->column_view(1), st->column_view(2), *when);
          if (obj) label = ioc::indicator_id(st->column_view(1), st->column_view(2));
        }
        if (!st->is_null(4)) added_text = st->column_text(4);
      } else if (!st->is_null(1)) {
        const std::string_view raw = st->column_view(1);
        label = st->column_text(2);
        if (raw.size() > room && compact_length(raw) > room) {
          // Too large however written: not parsed at all.
          left_out(label, compact_length(raw));
          last_row = row;
          continue;
        }
        if (auto v = raw_object(raw)) {
          obj = velka::json::to_compact(*v);
          for (const char* key : {"modified", "created"}) {
            const auto it = v->find(key);
            if (it != v->end() && it->is_string()) {
              added_text = it->get<std::string>();
              break;
            }
          }
        }
      }
      if (obj && obj->size() > room) {
        left_out(label, obj->size());
        obj.reset();
      }
      if (obj && objects.size() + 1 + obj->size() > room) {
        more = true;  // the next page starts with this object
        break;
      }
      last_row = row;
      if (!obj) continue;
      if (count > 0) objects += ',';
      objects += *obj;
      ++count;
      // The page's first and last times, converted once the page is done.
      if (added_text) {
        if (!first_added_text) first_added_text = added_text;
        last_added_text = std::move(added_text);
      }
    }
    st->reset();
  } catch (const db::DbError& e) {
    st->reset();
    if (database_unusable(e)) {
      reader.drop();
      return unreadable_database();
    }
    // A failure part way keeps the rows already read; the next page starts
    // after them.
    more = count > 0;
  }
  if (first_added_text) page.first_added = stix_time(*first_added_text);
  if (last_added_text) page.last_added = stix_time(*last_added_text);
  std::optional<std::string> next;
  if (more) next = encode_next(last_row);
  page.body = envelope(objects, more, next);
  return page;
}

}  // namespace velka::taxii
