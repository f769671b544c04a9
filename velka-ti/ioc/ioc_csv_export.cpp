#include "velka-ti/ioc/ioc_csv_export.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "shared/core/csv.h"
#include "shared/core/file.h"
#include "shared/core/output_file.h"
#include "velka-ti/ioc/export_columns.h"

namespace velka::ioc {

namespace {

// Every row in value order, ties by row id, straight from the index on
// `value`: no sort of the whole table. The file wants type first, so the
// records are spread over one spill file per type and joined in type order
// at the end; memory stays a few buffers whatever the table's size.
constexpr const char* kIocsByValueSql =
    "SELECT i.type, i.value, e.vt_score, e.vt_hits, e.anyrun_tags, e.hybrid_tags,"
    " COALESCE(e.first_seen, i.first_seen_at), e.last_seen"
    " FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type"
    " ORDER BY i.value, i.id";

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

// An anonymous temporary file (gone when closed) as a stream buffer.
class SpillFile : public std::streambuf {
 public:
  SpillFile() : file_(std::tmpfile()) {
    if (!file_) throw os_error(errno);
  }
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile() override { std::fclose(file_); }

  // Appends the whole content to `out`.
  void copy_to(OutputFile& out) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) throw os_error(errno);
    char chunk[1 << 16];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file_)) out.append(std::string_view(chunk, n));
    if (std::ferror(file_)) throw os_error(errno);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file_));
  }

 private:
  std::FILE* file_;
};

// The records of one type, in value order.
struct TypeRecords {
  SpillFile file;
  std::ostream stream{&file};
  csv::Writer writer{stream};
  bool closed = false;  // a row of this type failed: later ones come after it
};

}  // namespace

void export_iocs_csv(db::Connection& conn, const std::string& out_path, std::ostream& out) {
  OutputFile file = OutputFile::create(out_path);
  {
    std::ostringstream header;
    csv::Writer w(header);
    w.write_row({kColumns[0], kColumns[1], kColumns[2], kColumns[3], kColumns[4], kColumns[5],
                 kColumns[6], kColumns[7]});
    w.flush();
    file.append(header.str());
  }
  db::Statement st = conn.prepare(kIocsByValueSql);

  // By type in byte order, as the file lists them.
  std::map<std::string, std::unique_ptr<TypeRecords>, std::less<>> types;
  // The first failing row in the file's order: its type (none: a type that
  // is not text, which sorts after every text) and its error. The file
  // keeps every record before it.
  std::exception_ptr failure;
  std::optional<std::string> failed_type;
  bool failed = false;
  auto fails_earlier = [&](const std::optional<std::string_view>& type) {
    if (!failed) return true;
    if (!failed_type) return type.has_value();
    return type && *type < *failed_type;
  };

  while (st.step()) {
    std::optional<std::string_view> type;
    try {
      type = required_text(st, 0, kColumns[0]);
    } catch (const Error&) {
      if (fails_earlier(std::nullopt)) {
        failure = std::current_exception();
        failed = true;
        failed_type.reset();
      }
      continue;
    }
    auto it = types.find(*type);
    if (it == types.end()) it = types.emplace(std::string(*type), std::make_unique<TypeRecords>()).first;
    TypeRecords& records = *it->second;
    if (records.closed) continue;
    if (failed && failed_type && *type > *failed_type) continue;
    try {
      // The whole row is read before any of it is written, so a failure
      // leaves only whole records.
      const std::string_view value = required_text(st, 1, kColumns[1]);
      const std::optional<std::int64_t> score = optional_integer(st, 2, kColumns[2]);
      const std::optional<std::int64_t> hits = optional_integer(st, 3, kColumns[3]);
      std::optional<std::string_view> texts[4];
      for (int c = 4; c < 8; ++c) texts[c - 4] = optional_text(st, c, kColumns[c]);
      csv::Writer& w = records.writer;
      w.field(*type);
      w.field(value);
      write_optional(w, score);
      write_optional(w, hits);
      for (const auto& t : texts) write_optional(w, t);
      w.end_row();
    } catch (const Error&) {
      records.closed = true;
      if (fails_earlier(type)) {
        failure = std::current_exception();
        failed = true;
        failed_type = std::string(*type);
      }
    }
  }

  for (auto& [type, records] : types) {
    if (failed && failed_type && type > *failed_type) break;
    records->writer.flush();
    if (!records->stream) throw Error("write to a temporary file failed");
    records->file.copy_to(file);
  }
  file.close();
  if (failure) std::rethrow_exception(failure);
  out << "[+] Exported IOC CSV: " << out_path << '\n';
}

}  // namespace velka::ioc
