// libFuzzer target for the query string of the TAXII objects endpoint.
//
// The input is a raw query string, decoded as the HTTP server decodes it,
// read into the objects query and, when readable, answered from a small
// database. Checks: the page size stays within 1..5000, a paging token
// reads back only in its own spelling, and every answer is a JSON envelope
// of at most that many objects, within the page byte limit.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] taxii_query
#include <httplib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/taxii/objects_query.h"
#include "velka-ti/taxii/taxii_documents.h"
#include "velka-ti/taxii/taxii_pull.h"

namespace {

using namespace velka;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

const std::string& database() {
  static const std::string path = [] {
    std::string p = "/tmp/taxii_query_fuzz." + std::to_string(getpid()) + ".db";
    std::remove(p.c_str());
    db::Connection c = db::Connection::open(p);
    store::apply_schema(c);
    c.execute_batch(
        "INSERT INTO items(source, source_url, item_url) VALUES ('s','u','i');"
        "CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);"
        "INSERT INTO stix_objects VALUES ('indicator--1','indicator','{\"id\":\"indicator--1\",\"type\":\"indicator\","
        "\"modified\":\"2025-01-02T00:00:00Z\"}'), ('indicator--2','indicator','[1]');");
    const char* times[] = {"2025-01-01T00:00:00+00:00", "2025-01-02 10:00:00", "bad", nullptr};
    for (int i = 0; i < 12; ++i) {
      const std::string v = "d" + std::to_string(i) + ".example";
      db::Statement st = c.prepare("INSERT INTO iocs(item_id, type, value, ingested_at) VALUES (1,'domain',?1,?2)");
      st.bind(1, v);
      if (times[i % 4]) st.bind(2, times[i % 4]);
      st.run();
      c.execute("INSERT OR IGNORE INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1,'domain',?2)", v,
                static_cast<std::int64_t>(i % 5));
    }
    taxii::prepare_taxii_tables(c, true);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  httplib::Params params;
  httplib::detail::parse_query_text(raw, params);
  for (const auto& [k, v] : params) {
    if (auto key = taxii::decode_next(v)) check(taxii::encode_next(*key) == v, "token spelled one way");
  }
  taxii::ObjectsQuery q;
  try {
    q = taxii::parse_objects_query(params);
  } catch (const Error&) {
    return 0;
  }
  check(q.limit >= 1 && q.limit <= taxii::kMaxPageSize, "page size within bounds");
  std::ostringstream err;
  for (std::string_view collection : {taxii::kCuratedCollection, taxii::kRawCollection}) {
    const taxii::ObjectsPage page = taxii::objects_page(database(), collection, q, err);
    check(page.status == 200, "a readable database answers 200");
    const auto body = nlohmann::json::parse(page.body, nullptr, false);
    check(body.is_object() && body["objects"].is_array(), "an envelope");
    check(body["objects"].size() <= q.limit, "no more objects than asked");
    check(page.body.size() <= taxii::kMaxContentLength, "within the byte limit");
    check(body["more"].is_boolean() && body.contains("next") == body["more"].get<bool>(), "next with more");
  }
  return 0;
}
