#include "velka-ti/taxii/taxii_documents.h"

#include <sqlite3.h>

#include <ostream>

#include "shared/core/db.h"
#include "shared/core/json.h"
#include "shared/core/strict_json.h"
#include "shared/core/time.h"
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
    " strftime('%Y-%m-%dT%H:%M:%fZ', COALESCE(i.ingested_at, i.first_seen_at)) AS added"
    " FROM iocs i JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type"
    " WHERE +i.type IN ('domain','ip','url','md5','sha1','sha256','email')"
    " AND e.vt_hits IS NOT NULL AND e.vt_hits > 2"
    " AND i.id > ?1 AND (?2 IS NULL OR added > ?2)"
    " AND NOT EXISTS (SELECT 1 FROM iocs j WHERE j.value = i.value AND j.type = i.type AND j.id < i.id)"
    " ORDER BY i.id LIMIT ?3";

// A pulled object carries no time of its own pull; its modified time (else
// created) stands for the time it was added.
constexpr const char* kRawSql =
    "SELECT rowid, raw,"
    " strftime('%Y-%m-%dT%H:%M:%fZ', CASE WHEN json_valid(raw) THEN"
    " COALESCE(json_extract(raw, '$.modified'), json_extract(raw, '$.created')) END) AS added"
    " FROM stix_objects WHERE type = 'indicator'"
    " AND rowid > ?1 AND (?2 IS NULL OR added > ?2)"
    " ORDER BY rowid LIMIT ?3";

// SQLite's URI form of a path with mode=ro, so that a missing file is an
// error instead of a new empty database.
std::string read_only_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = path.starts_with('/') ? "file://" : "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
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
  d["max_content_length"] = 10000000;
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

std::optional<Json> ioc_indicator(std::string_view type, std::string_view value,
                                  const std::optional<std::string>& seen_at) {
  auto pattern = ioc::indicator_pattern(type, value);
  if (!pattern) return std::nullopt;
  std::optional<std::string> when;
  if (seen_at) when = ioc::stix_timestamp(*seen_at);
  if (!when) when = ioc::stix_timestamp(timeutil::now());
  Json ind;
  ind["created"] = *when;
  ind["id"] = ioc::indicator_id(type, value);
  ind["labels"] = Json::array({"malicious-activity"});
  ind["modified"] = *when;
  ind["pattern"] = std::move(pattern->pattern);
  ind["pattern_type"] = "stix";
  ind["spec_version"] = "2.1";
  ind["type"] = "indicator";
  ind["valid_from"] = *when;
  return ind;
}

ObjectsPage objects_page(const std::string& db_path, std::string_view collection, const ObjectsQuery& query,
                         std::ostream& err) {
  const bool curated = collection == kCuratedCollection;
  if (!curated && collection != kRawCollection) return error_page(404, "Not Found", "collection id not found");

  std::optional<db::Connection> conn;
  try {
    conn.emplace(db::Connection::open(read_only_uri(db_path)));
  } catch (const Error&) {
    return unreadable_database();
  }

  std::optional<db::Statement> st;
  try {
    st.emplace(conn->prepare(curated ? kCuratedSql : kRawSql));
  } catch (const db::DbError& e) {
    if (database_unusable(e)) return unreadable_database();
    if (curated) err << ("[taxii] prepare failed err=" + e.message() + " (table/columns?)\n");
    ObjectsPage empty;
    empty.body = envelope("", false, std::nullopt);
    return empty;
  }

  ObjectsPage page;
  std::string objects;
  std::size_t count = 0;
  bool more = false;
  std::int64_t last_row = query.after_row.value_or(0);
  try {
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
      std::optional<Json> obj;
      std::optional<std::string> added;
      if (curated) {
        if (!st->is_null(1) && !st->is_null(2)) {
          obj = ioc_indicator(st->column_view(1), st->column_view(2), st->column_optional_text(3));
        }
        added = st->column_optional_text(4);
      } else {
        if (!st->is_null(1)) obj = raw_object(st->column_view(1));
        added = st->column_optional_text(2);
      }
      last_row = row;
      if (!obj) continue;
      if (count > 0) objects += ',';
      objects += velka::json::to_compact(*obj);
      ++count;
      if (added) {
        if (!page.first_added) page.first_added = added;
        page.last_added = added;
      }
    }
  } catch (const db::DbError& e) {
    if (database_unusable(e)) return unreadable_database();
    // A failure part way keeps the rows already read; the next page starts
    // after them.
    more = count > 0;
  }
  std::optional<std::string> next;
  if (more) next = encode_next(last_row);
  page.body = envelope(objects, more, next);
  return page;
}

}  // namespace velka::taxii
