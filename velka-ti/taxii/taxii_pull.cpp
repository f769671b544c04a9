#include "velka-ti/taxii/taxii_pull.h"

#include <ostream>
#include <set>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/json.h"
#include "shared/core/strict_json.h"
#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ioc/enrich.h"
#include "velka-ti/schema/tables.h"
#include "velka-ti/taxii/taxii_documents.h"

namespace velka::taxii {

namespace {

using Json = nlohmann::json;

constexpr const char* kUserAgent = "Velka-TI/0.9 (+support@velka-ti.invalid)";

const std::string* string_member(const Json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The API root named by the discovery document, made absolute against the
// discovery URL.
std::optional<std::string> discovered_api_root(const Json& discovery, const std::string& server) {
  const std::string* root = string_member(discovery, "default");
  if (!root && discovery.is_object()) {
    const auto roots = discovery.find("api_roots");
    if (roots != discovery.end() && roots->is_array() && !roots->empty() && roots->front().is_string()) {
      root = &roots->front().get_ref<const std::string&>();
    }
  }
  if (!root || root->empty()) return std::nullopt;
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

struct StixRow {
  std::string id;
  std::string type;
  std::string raw;
};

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
  return std::string(a) + "/" + std::string(b);
}

Json taxii_get_json(const http::Client& client, const std::string& url, const std::string& authorization) {
  http::Headers headers{{"Accept", kTaxiiContentType}};
  if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
  const http::Response res = client.get(url, headers);
  const std::string body = res.text();
  if (!res.ok()) throw Error("HTTP " + res.status_text() + " for " + url + ": " + text::for_terminal(body));
  json::ParseOptions options;
  options.duplicates = json::DuplicateKeys::record;
  try {
    return json::convert_document<Json>(body, options,
                                        [](const json::Document& d) { return d.root(); });
  } catch (const Error& e) {
    throw Error("JSON decode failed for " + url + ": " + e.message() + "\nBody: " + text::for_terminal(body));
  }
}

void run_taxii_ingest(const http::Client& client, const PullOptions& o, std::ostream& out, std::ostream& err) {
  const std::string auth = o.api_key.empty() ? "" : "Bearer " + o.api_key;

  const Json discovery = taxii_get_json(client, o.server, auth);
  out << "[taxii] connected to " << text::for_terminal(o.server) << "\n";

  const std::string api_root = discovered_api_root(discovery, o.server).value_or(join_url(o.server, o.api_root));
  const Json collections = taxii_get_json(client, join_url(api_root, "collections/"), auth);
  const std::vector<CollectionEntry> list = parse_collection_list(collections);
  const CollectionEntry& chosen = choose_collection(list, o.collection);
  out << "[taxii] using collection: " << text::for_terminal(chosen.id) << "\n";

  const std::string objects_url = join_url(api_root, "collections/" + ioc::percent_encode(chosen.id) + "/objects/");
  std::vector<StixRow> rows;
  std::size_t pulled = 0;
  std::size_t skipped = 0;
  std::set<std::string> tokens_seen;
  std::string url = objects_url;
  for (;;) {
    const Json page = taxii_get_json(client, url, auth);
    if (page.is_object()) {
      const auto objects = page.find("objects");
      if (objects != page.end() && objects->is_array()) {
        pulled += objects->size();
        for (const Json& obj : *objects) {
          const std::string* id = string_member(obj, "id");
          if (!id) {
            ++skipped;
            continue;
          }
          const std::string* type = string_member(obj, "type");
          rows.push_back(StixRow{*id, type ? *type : "", json::to_compact(obj)});
        }
      }
    }
    const auto more = page.is_object() ? page.find("more") : page.end();
    const std::string* next = string_member(page, "next");
    if (!page.is_object() || more == page.end() || !more->is_boolean() || !more->get<bool>()) break;
    if (!next || next->empty()) {
      err << "[taxii] the server announced more objects without a next token; stopping there\n";
      break;
    }
    if (!tokens_seen.insert(*next).second) throw Error("the server repeated the paging token " + text::for_terminal(*next));
    url = objects_url + "?next=" + ioc::percent_encode(*next);
  }
  out << "[taxii] pulled " << pulled << " objects\n";
  if (skipped > 0) err << "[taxii] skipped " << skipped << " objects without a string id\n";

  db::Connection conn = db::Connection::open(o.db_path);
  schema::create_tables(conn, schema::Owner::kTaxiiPull);
  if (!rows.empty()) {
    db::Transaction tx(conn);
    db::Statement st = conn.prepare("INSERT OR REPLACE INTO stix_objects (id, type, raw) VALUES (?1, ?2, ?3)");
    for (const StixRow& r : rows) {
      st.bind_all(r.id, r.type, r.raw);
      st.run();
      st.reset();
    }
    tx.commit();
  }
  out << "[taxii] stored into " << text::for_terminal(o.db_path) << "\n";
}

}  // namespace velka::taxii
