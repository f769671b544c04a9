// libFuzzer target for the STIX bundle import.
//
// Besides "no crash, no sanitizer report", it checks what the import
// promises: a failed import stores nothing, a successful one stores the
// rows it counts, and importing the same bundle again adds nothing.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] stix_bundle
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/taxii/offline_import.h"

namespace {

using namespace velka;

std::int64_t count(db::Connection& c, const char* sql) {
  db::Statement st = c.prepare(sql);
  return st.step() ? st.column_int64(0) : -1;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/stix_bundle_fuzz." + std::to_string(getpid()) + ".json";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // One database for the run, emptied before each input.
  static db::Connection conn = [] {
    db::Connection c = db::Connection::open(":memory:");
    store::apply_schema(c);
    return c;
  }();
  conn.execute_batch("DELETE FROM item_tags; DELETE FROM tags; DELETE FROM iocs; DELETE FROM items;");
  const char* now = "2025-01-01T00:00:00+00:00";
  try {
    const auto first = taxii::import_stix_bundle(conn, path, "s", "u", now);
    check(count(conn, "SELECT COUNT(*) FROM items") == 1, "one article");
    check(count(conn, "SELECT COUNT(*) FROM iocs") >= static_cast<std::int64_t>(first.iocs_inserted),
          "counted IOCs are stored");
    check(count(conn, "SELECT COUNT(*) FROM item_tags") == static_cast<std::int64_t>(first.tags_linked),
          "counted tag links are stored");
    const auto again = taxii::import_stix_bundle(conn, path, "s", "u", now);
    check(again.item_id == first.item_id, "same article again");
    check(again.iocs_inserted == 0 && again.tags_linked == 0, "nothing new the second time");
    check(again.indicators_seen == first.indicators_seen, "same indicators seen");
  } catch (const Error&) {
    check(count(conn, "SELECT COUNT(*) FROM items") == 0, "a failed import stores no article");
    check(count(conn, "SELECT COUNT(*) FROM iocs") == 0, "a failed import stores no IOC");
  }
  return 0;
}
