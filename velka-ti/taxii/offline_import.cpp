#include "velka-ti/taxii/offline_import.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/core/error.h"
#include "shared/core/file.h"
#include "shared/core/regex.h"
#include "shared/core/strict_json.h"
#include "shared/core/strict_json_fast.h"
#include "shared/core/text.h"
#include "velka-ti/ioc/ioc_guess.h"
#include "velka-ti/schema/iocs_writes.h"

namespace velka::taxii {

namespace {

using Json = nlohmann::json;

constexpr const char* kInsertItemSql =
    "INSERT OR IGNORE INTO items (source, source_url, item_url, title, author, ingested_at, published_at,"
    " first_seen_at, is_junk, country, confidence, content, summary)"
    " VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?5, ?5, 0, NULL, NULL, ?6, NULL)";

constexpr std::string_view kBundleFields[] = {"type", "id", "objects"};
enum class BundleField { type, id, objects };

struct ImportArticle {
  std::string item_url;
  std::string title;
  std::string content;
};

// Inserts the article unless its item_url is known, and returns its id.
std::int64_t store_article(db::Connection& conn, const ImportArticle& a, const std::string& source,
                           const std::string& source_url, const std::string& now) {
  conn.execute(kInsertItemSql, source, source_url, a.item_url, a.title, now, a.content);
  db::Statement st = conn.prepare("SELECT id FROM items WHERE item_url = ?1");
  st.bind(1, a.item_url);
  if (!st.step()) throw Error("Query returned no rows");
  return st.column_int64(0);
}

// The last path component, separators "/" and "\" alike; a trailing
// separator or "." component is passed over. `fallback` when there is no
// such name (a root, a drive, "." or a path ending in "..").
std::string file_name_of(std::string_view path, std::string_view fallback) {
  for (;;) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const auto sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (name == ".") {
      path = sep == std::string_view::npos ? std::string_view() : path.substr(0, sep);
      continue;
    }
    const bool drive = name.size() == 2 && name[1] == ':' && sep == std::string_view::npos &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (name.empty() || name == ".." || drive) return std::string(fallback);
    return std::string(name);
  }
}

// A bundle is read whole; past this size it is refused rather than read.
constexpr std::size_t kMaxBundleBytes = std::size_t{512} << 20;

// The bundle file's text: a regular file or a pipe of at most
// kMaxBundleBytes of UTF-8.
std::string read_bundle_file(const std::string& path) {
  try {
    InputFile file(path);
    const Error too_large("larger than the 512 MiB (" + std::to_string(kMaxBundleBytes) +
                          " bytes) a STIX bundle may hold");
    if (file.regular_size() && *file.regular_size() > kMaxBundleBytes) throw too_large;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::string text;
    // Room for the whole of a regular file and the last, empty read: no
    // copy on the way, and the spare room the JSON reader needs after the
    // text (see FastDocument::parse_without_copy).
    text.reserve(static_cast<std::size_t>(file.regular_size().value_or(0)) + kChunk);
    for (;;) {
      const std::size_t used = text.size();
      text.resize(used + kChunk);
      const std::size_t got = file.read(text.data() + used, kChunk);
      text.resize(used + got);
      if (got == 0) break;
      if (text.size() > kMaxBundleBytes) throw too_large;
    }
    if (!text::is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
    return text;
  } catch (const Error& e) {
    throw Error::wrap("read STIX file: " + path, e);
  }
}

// A quoted pattern string literal starting just after its opening quote:
// \' and \\ are the only escapes; any other backslash, or no closing quote,
// is not a literal. Returns the value and the offset after the closing quote.
std::optional<std::pair<std::string, std::size_t>> read_literal(std::string_view s, std::size_t pos) {
  std::string value;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == '\'') return std::make_pair(std::move(value), pos + 1);
    if (c == '\\') {
      if (pos + 1 >= s.size() || (s[pos + 1] != '\'' && s[pos + 1] != '\\')) return std::nullopt;
      value += s[pos + 1];
      pos += 2;
      continue;
    }
    value += c;
    ++pos;
  }
  return std::nullopt;
}

bool all_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

enum class Literal { any, hex, cve };

struct PatternRule {
  const char* type;
  const char* prefix;  // up to and including the opening quote
  Literal literal = Literal::any;
  std::size_t hex_digits = 0;
};

// The six comparisons bundles are read for, then the other ones this
// program's own exports and TAXII collection write: IPv6 addresses, e-mail
// addresses, and CVE names of older exports.
constexpr PatternRule kPatternRules[] = {
    {"ip", R"(ipv4-addr:value\s*=\s*')"},
    {"domain", R"(domain-name:value\s*=\s*')"},
    {"url", R"(url:value\s*=\s*')"},
    {"sha256", R"(file:hashes(?:\.'SHA-256'|\.SHA-256|\.SHA256|\.sha256|\."SHA-256")?\s*=\s*')", Literal::hex, 64},
    {"sha1", R"(file:hashes(?:\.'SHA-1'|\.SHA-1|\.SHA1|\.sha1|\."SHA-1")?\s*=\s*')", Literal::hex, 40},
    {"md5", R"(file:hashes(?:\.'MD5'|\.MD5|\.md5|\."MD5")?\s*=\s*')", Literal::hex, 32},
    {"ip", R"(ipv6-addr:value\s*=\s*')"},
    {"email", R"(email-addr:value\s*=\s*')"},
    {"cve", R"(vulnerability:name\s*=\s*')", Literal::cve},
};
constexpr std::size_t kRuleCount = std::size(kPatternRules);

const std::array<Regex, kRuleCount>& pattern_regexes() {
  static const std::array<Regex, kRuleCount> res = [] {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Regex, kRuleCount>{Regex(kPatternRules[I].prefix)...};
    }(std::make_index_sequence<kRuleCount>());
  }();
  return res;
}

bool acceptable(const PatternRule& rule, std::string_view value) {
  if (value.empty()) return false;
  switch (rule.literal) {
    case Literal::hex:
      return value.size() == rule.hex_digits && all_hex(value);
    case Literal::cve:
      return text::ascii_upper(value.substr(0, 4)) == "CVE-";
    case Literal::any:
      break;
  }
  return true;
}

const Json* member(const Json& obj, const char* name) {
  const auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& obj, const char* name) {
  const Json* v = member(obj, name);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool is_mitre_attack(const std::string& source_name) {
  return source_name.size() == 12 && text::ascii_lower(source_name) == "mitre-attack";
}

// The tag candidates of one bundle object; a vulnerability named like a CVE
// is also stored as a "cve" indicator at once (a new row counted in cve_rows).
void collect_tags(const Json& obj, const std::string& type, std::set<std::pair<std::string, std::string>>& tags,
                  db::Connection& conn, std::int64_t item_id, const std::string& now, std::size_t& cve_rows) {
  auto add = [&tags](std::string kind, std::string_view name) {
    tags.emplace(std::move(kind), std::string(name));
  };
  if (type == "attack-pattern") {
    const Json* refs = member(obj, "external_references");
    if (!refs || !refs->is_array()) return;
    for (const Json& ref : *refs) {
      if (!ref.is_object()) continue;
      const std::string* source = string_member(ref, "source_name");
      const std::string* ext = string_member(ref, "external_id");
      if (source && ext && is_mitre_attack(*source) && ext->starts_with('T')) add("custom", *ext);
    }
    return;
  }
  const std::string* name = string_member(obj, "name");
  if (!name) return;
  const std::string_view trimmed = text::trim(*name);
  if (type == "tool") {
    add("custom", "tool:" + std::string(trimmed));
  } else if (type == "malware") {
    add("malware", trimmed);
  } else if (type == "campaign") {
    add("custom", "campaign:" + std::string(trimmed));
  } else if (type == "intrusion-set") {
    add("actor", trimmed);
  } else if (type == "vulnerability") {
    if (text::ascii_upper(std::string_view(*name).substr(0, 4)) == "CVE-") {
      add("cve", trimmed);
      if (insert_ioc_row(conn, item_id, "cve", trimmed, now)) ++cve_rows;
    } else {
      add("custom", "vuln:" + std::string(trimmed));
    }
  }
}

std::size_t link_tags(db::Connection& conn, std::int64_t item_id,
                      const std::set<std::pair<std::string, std::string>>& candidates) {
  std::set<std::pair<std::string, std::string>> tags;
  for (const auto& [kind, name] : candidates) {
    const std::string_view k = text::trim(kind);
    const std::string_view n = text::trim(name);
    if (!k.empty() && !n.empty()) tags.emplace(std::string(k), std::string(n));
  }
  std::size_t linked = 0;
  for (const auto& [kind, name] : tags) {
    conn.execute("INSERT OR IGNORE INTO tags(name, kind) VALUES (?1, ?2)", name, kind);
    db::Statement st = conn.prepare("SELECT id FROM tags WHERE name = ?1");
    st.bind(1, name);
    if (!st.step()) throw Error("Query returned no rows");
    const std::int64_t tag_id = st.column_int64(0);
    if (conn.execute("INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES (?1, ?2)", item_id, tag_id) > 0) {
      ++linked;
    }
  }
  return linked;
}

// The bundle as the fast reader sees it; its objects are views into the
// document, which must outlive them.
struct FastBundle {
  std::string type;
  std::optional<std::string> id;
  std::optional<simdjson::dom::array> objects;  // none: absent or null
};

json::ParseOptions bundle_options() {
  json::ParseOptions options;
  // Repeats inside objects are tolerated; the bundle's own fields may not repeat.
  options.duplicates = json::DuplicateKeys::record;
  return options;
}

// The fields parse_bundle reads, by the same rules; throws
// json::FastPathFailed wherever those rules could reject the bundle.
FastBundle read_fast_bundle(const json::FastDocument& doc) {
  json::FastRecord r(doc, doc.root(), "bundle", kBundleFields, json::through(BundleField::objects));
  FastBundle b;
  b.type = r.string(BundleField::type);
  b.id = r.optional_string(BundleField::id);
  simdjson::dom::element objects;
  const simdjson::dom::element root = doc.root();
  const bool given = root.is_array() ? root.at(2).get(objects) == simdjson::SUCCESS
                                     : root.at_key("objects").get(objects) == simdjson::SUCCESS;
  if (given && !objects.is_null()) b.objects = r.list(BundleField::objects);
  return b;
}

// A value of the fast reader as the reader of parse_bundle would have made
// it: of an object key given twice, the first value.
Json to_json(simdjson::dom::element v) {
  using simdjson::dom::element_type;
  switch (v.type()) {
    case element_type::ARRAY: {
      const simdjson::dom::array items = v.get_array().value_unsafe();
      Json out = Json::array();
      for (simdjson::dom::element item : items) out.push_back(to_json(item));
      return out;
    }
    case element_type::OBJECT: {
      const simdjson::dom::object members = v.get_object().value_unsafe();
      Json out = Json::object();
      for (simdjson::dom::key_value_pair kv : members) {
        const std::string key(kv.key);
        if (!out.contains(key)) out[key] = to_json(kv.value);
      }
      return out;
    }
    case element_type::STRING: return std::string(v.get_string().value_unsafe());
    case element_type::INT64: return v.get_int64().value_unsafe();
    case element_type::UINT64: return v.get_uint64().value_unsafe();
    case element_type::DOUBLE: return v.get_double().value_unsafe();
    case element_type::BOOL: return v.get_bool().value_unsafe();
    case element_type::NULL_VALUE: break;
  }
  return nullptr;
}

// The members of a bundle object that the import reads, as a small value
// of their own: memory holds one object at a time, not the bundle's tree.
Json read_members(simdjson::dom::object obj) {
  Json out = Json::object();
  for (simdjson::dom::key_value_pair kv : obj) {
    for (const char* name : {"type", "name", "pattern", "external_references"}) {
      if (kv.key == name && !out.contains(name)) out[name] = to_json(kv.value);
    }
  }
  return out;
}

struct Bundle {
  std::string type;
  std::optional<std::string> id;
  Json objects;  // an array, or null
};

Bundle parse_bundle(std::string_view text) {
  try {
    return json::convert_document<Json>(text, bundle_options(), [](const json::Document& doc) {
      json::Record r(doc, doc.root(), "bundle", kBundleFields, json::through(BundleField::objects));
      Bundle b;
      b.type = r.string(BundleField::type);
      b.id = r.optional_string(BundleField::id);
      // The record has checked the shape; null stands for no objects.
      const Json& root = doc.root();
      const auto member = root.is_object() ? root.find("objects") : root.end();
      const Json* objects = root.is_array() ? &root[2] : member != root.end() ? &*member : nullptr;
      if (objects && !objects->is_null()) b.objects = Json(r.list(BundleField::objects));
      return b;
    });
  } catch (const Error& e) {
    throw Error::wrap("parse STIX JSON", e);
  }
}

// Leading and trailing double quotes, then single quotes, removed.
std::string_view strip_quotes(std::string_view v) {
  for (char q : {'"', '\''}) {
    while (!v.empty() && v.front() == q) v.remove_prefix(1);
    while (!v.empty() && v.back() == q) v.remove_suffix(1);
  }
  return v;
}

std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const auto comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

using Row = std::pair<std::string, std::string>;  // type, value

// An IPv6 address, or an IPv4 or IPv6 range ("203.0.113.0/24"), as the
// exports write them for the type ip.
bool other_ip_form(std::string_view value) {
  const auto slash = value.find('/');
  const std::string address(value.substr(0, slash));
  unsigned char buf[16];
  const bool v4 = inet_pton(AF_INET, address.c_str(), buf) == 1;
  const bool v6 = !v4 && inet_pton(AF_INET6, address.c_str(), buf) == 1;
  if (slash == std::string_view::npos) return v6;
  const std::string_view bits = value.substr(slash + 1);
  if ((!v4 && !v6) || bits.empty() || bits.size() > 3 || !std::all_of(bits.begin(), bits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return false;
  }
  return std::stoi(std::string(bits)) <= (v4 ? 32 : 128);
}

std::string guessed_type(std::string_view value) {
  const auto t = ioc::guess_ioc_type(value);
  if (t) return std::string(*t);
  return other_ip_form(text::trim(value)) ? "ip" : "other";
}

// The rows of a value without a type: its indicators when it is a STIX
// pattern, as the exports and the TAXII collection write them ("[...]"),
// else the value with its guessed type.
std::vector<Row> guessed_rows(std::string_view value) {
  std::vector<Row> rows;
  if (value.starts_with('[')) {
    for (auto& [type, v] : pattern_iocs(value)) {
      std::string stored = ioc::normalize_ioc_value(type, v);
      rows.push_back(Row{std::move(type), std::move(stored)});
    }
    if (!rows.empty()) return rows;
  }
  std::string type = guessed_type(value);
  std::string stored = ioc::normalize_ioc_value(type, value);
  rows.push_back(Row{std::move(type), std::move(stored)});
  return rows;
}

// The rows of a comma line, as typed in the file.
std::vector<Row> comma_rows(std::string_view line) {
  const auto fields = split_commas(line);
  const std::string_view given_type = fields.size() >= 2 ? fields[0] : std::string_view();
  const std::string_view raw_value = fields.size() >= 2 ? fields[1] : line;
  const std::string_view value = strip_quotes(text::trim(raw_value));
  if (value.empty()) return {};
  const std::string_view t = text::trim(given_type);
  if (t.empty()) return guessed_rows(value);
  return {Row{std::string(t), ioc::normalize_ioc_value(t, value)}};
}

std::vector<Row> bare_rows(std::string_view line) {
  if (line.starts_with('#')) return {};
  std::vector<Row> rows = guessed_rows(strip_quotes(text::trim(line)));
  std::erase_if(rows, [](const Row& r) { return r.second.empty(); });
  return rows;
}

// The rows of a list, line by line as they are read: the first non-empty
// line chooses the form (a comma: the comma form, whose first line may be
// the "type,value" header; none: bare values).
class ListRows {
 public:
  // The rows of one line (a STIX pattern may give several).
  std::vector<Row> rows_of(std::string_view line) {
    line = text::trim(line);
    if (line.empty()) return {};
    if (!comma_form_) {
      comma_form_ = line.find(',') != std::string_view::npos;
      if (*comma_form_) {
        const auto header = split_commas(line);
        if (header.size() >= 2 && text::ascii_lower(header[0]) == "type" &&
            text::ascii_lower(header[1]) == "value") {
          return {};
        }
      }
    }
    return *comma_form_ ? comma_rows(line) : bare_rows(line);
  }

 private:
  std::optional<bool> comma_form_;
};

}  // namespace

std::string sanitize_import_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const auto& c : text::CodePoints(text)) {
    const char32_t cp = c.code_point;
    const bool keep = c.valid && ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
                                  (cp >= '0' && cp <= '9') || cp == '-' || cp == ':');
    out += keep ? static_cast<char>(cp) : '_';
  }
  return out;
}

bool insert_ioc_row(db::Connection& conn, std::int64_t item_id, std::string_view type, std::string_view value,
                    std::string_view now) {
  // Prepared once per connection: a list import runs it for every line.
  db::Statement& insert = conn.cached(
      "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at, ingested_at)"
      " VALUES (?1, ?2, ?3, ?4, ?4)");
  insert.bind_all(item_id, type, value, now);
  insert.run();
  insert.reset();
  return conn.changes() > 0;
}

std::vector<std::pair<std::string, std::string>> pattern_iocs(std::string_view pattern) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto& res = pattern_regexes();
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    std::size_t from = 0;
    while (from <= pattern.size()) {
      const auto m = res[r].find(pattern, from);
      if (!m) break;
      auto lit = read_literal(pattern, m->end());
      if (lit && acceptable(kPatternRules[r], lit->first)) {
        out.emplace_back(kPatternRules[r].type, std::move(lit->first));
        from = lit->second;
      } else {
        from = m->end();
      }
    }
  }
  return out;
}

StixImportStats import_stix_bundle(db::Connection& conn, const std::string& path, const std::string& source,
                                   const std::string& source_url, const std::string& now) {
  db::Transaction tx(conn);
  std::string text = read_bundle_file(path);
  // The fast reader's tree takes less than twice the bundle's size; the
  // placed reader, whose tree takes ten times that, runs only when the fast
  // one gives up, to name the fault (or for the rare bundle that only it
  // reads, such as one with an integer beyond 64 bits).
  std::optional<json::FastDocument> doc = json::FastDocument::parse_without_copy(text, bundle_options());
  std::optional<FastBundle> fast;
  if (doc) {
    try {
      fast = read_fast_bundle(*doc);
      // The tree holds everything still to be read.
      std::string().swap(text);
    } catch (const json::FastPathFailed&) {
      doc.reset();
    }
  }
  const Bundle bundle = fast ? Bundle{fast->type, fast->id, nullptr} : parse_bundle(text);
  if (bundle.type != "bundle") throw Error("Not a STIX bundle (type != bundle)");

  const std::string key = bundle.id ? *bundle.id : "bundle:" + path;
  ImportArticle a;
  a.item_url = "stix://bundle/" + sanitize_import_key(key);
  a.title = "STIX Import: " + file_name_of(path, "bundle.json");
  a.content = "Imported STIX bundle.\n\nbundle_id: " + key + "\nfile: " + path + "\n";

  StixImportStats stats;
  stats.item_id = store_article(conn, a, source, source_url, now);
  std::set<std::pair<std::string, std::string>> tags;
  std::size_t cve_rows = 0;
  auto import_object = [&](const Json& obj) {
    if (!obj.is_object()) return;
    const std::string* type = string_member(obj, "type");
    if (!type) return;
    if (*type == "indicator") {
      ++stats.indicators_seen;
      const std::string* pattern = string_member(obj, "pattern");
      if (!pattern) return;
      for (const auto& [t, v] : pattern_iocs(*pattern)) {
        if (insert_ioc_row(conn, stats.item_id, t, v, now)) ++stats.iocs_inserted;
      }
    } else {
      collect_tags(obj, *type, tags, conn, stats.item_id, now, cve_rows);
    }
  };
  if (fast && fast->objects) {
    for (simdjson::dom::element e : *fast->objects) {
      simdjson::dom::object obj;
      if (e.get_object().get(obj) == simdjson::SUCCESS) import_object(read_members(obj));
    }
  } else if (bundle.objects.is_array()) {
    for (const Json& obj : bundle.objects) import_object(obj);
  }
  stats.tags_linked = link_tags(conn, stats.item_id, tags);
  schema::note_iocs_inserted(conn, static_cast<std::int64_t>(stats.iocs_inserted + cve_rows));
  tx.commit();
  return stats;
}

BulkImportStats import_ioc_file(db::Connection& conn, const std::string& path, const std::string& source,
                                const std::string& source_url, const std::string& now) {
  db::Transaction tx(conn);
  const std::string name = file_name_of(path, "iocs");
  ImportArticle a;
  a.item_url = "iocs://import/" + sanitize_import_key(name);
  a.title = "IOC Import: " + name;
  a.content = "Imported IOC file.\n\nfile: " + path + "\nsource_url: " + source_url + "\n";

  BulkImportStats stats;
  stats.item_id = store_article(conn, a, source, source_url, now);
  // Each row is stored as soon as its line is read, so memory does not grow
  // with the list; a failure on a later line still leaves nothing.
  const std::string context = "read IOC file: " + path;
  ListRows rows;
  for_each_line(path, context, [&](std::string_view line) {
    if (!text::is_valid_utf8(line)) throw Error(context, {"stream did not contain valid UTF-8"});
    for (const Row& row : rows.rows_of(line)) {
      ++stats.lines_seen;
      const std::string_view t = text::trim(row.first);
      const std::string_view v = text::trim(row.second);
      if (t.empty() || v.empty()) {
        ++stats.skipped;
      } else if (insert_ioc_row(conn, stats.item_id, t, v, now)) {
        ++stats.inserted;
      } else {
        ++stats.skipped;
      }
    }
  });
  schema::note_iocs_inserted(conn, static_cast<std::int64_t>(stats.inserted));
  tx.commit();
  return stats;
}

}  // namespace velka::taxii
