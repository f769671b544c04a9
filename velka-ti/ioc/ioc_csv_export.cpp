#include "velka-ti/ioc/ioc_csv_export.h"

#include <charconv>
#include <optional>
#include <ostream>

#include "shared/core/csv.h"
#include "velka-ti/ioc/export_columns.h"

namespace velka::ioc {

namespace {

constexpr const char* kAllIocsSql =
    "SELECT i.type, i.value, e.vt_score, e.vt_hits, e.anyrun_tags, e.hybrid_tags,"
    " COALESCE(e.first_seen, i.first_seen_at), e.last_seen"
    " FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type"
    " ORDER BY i.type, i.value";

constexpr std::string_view kColumns[] = {"type",        "value",       "vt_score",   "vt_hits",
                                         "anyrun_tags", "hybrid_tags", "first_seen", "last_seen"};

void write_optional(csv::Writer& w, std::optional<std::string_view> v) {
  if (v) {
    w.field(*v);
  } else {
    w.null_field();
  }
}

void write_optional(csv::Writer& w, std::optional<std::int64_t> v) {
  if (!v) return w.null_field();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, *v).ptr;
  w.field(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

}  // namespace

void export_iocs_csv(db::Connection& conn, const std::string& out_path, std::ostream& out) {
  csv::Writer writer = csv::Writer::create(out_path);
  writer.write_row({kColumns[0], kColumns[1], kColumns[2], kColumns[3], kColumns[4], kColumns[5],
                    kColumns[6], kColumns[7]});
  db::Statement st = conn.prepare(kAllIocsSql);
  while (st.step()) {
    // The whole row is read before any of it is written, so a failure
    // leaves only whole records in the file.
    const std::string_view type = required_text(st, 0, kColumns[0]);
    const std::string_view value = required_text(st, 1, kColumns[1]);
    const std::optional<std::int64_t> score = optional_integer(st, 2, kColumns[2]);
    const std::optional<std::int64_t> hits = optional_integer(st, 3, kColumns[3]);
    std::optional<std::string_view> texts[4];
    for (int c = 4; c < 8; ++c) texts[c - 4] = optional_text(st, c, kColumns[c]);
    writer.field(type);
    writer.field(value);
    write_optional(writer, score);
    write_optional(writer, hits);
    for (const auto& t : texts) write_optional(writer, t);
    writer.end_row();
  }
  writer.close();
  out << "[+] Exported IOC CSV: " << out_path << '\n';
}

}  // namespace velka::ioc
