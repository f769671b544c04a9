#include "velka-ti/ioc/ioc_csv_export.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "shared/core/csv.h"
#include "shared/core/file.h"
#include "shared/core/output_file.h"

namespace velka::ioc {

namespace {

// The file lists every indicator row joined with the reputation row of its
// value and type, sorted by type and value. Sorting the whole table is what
// a plain query spends most of its time on, and looking each row up in the
// reputation index most of the rest. Both tables have an index on the value,
// so both are walked in value order (ties by row id) and merged; the records
// are spread over one spill file per type and the spill files are joined in
// type order at the end. Memory stays a few buffers whatever the table's
// size.
constexpr const char* kIocsByValueSql = "SELECT type, value, first_seen_at FROM iocs ORDER BY value, id";
constexpr const char* kEnrichmentByValueSql =
    "SELECT ioc, ioc_type, vt_score, vt_hits, anyrun_tags, hybrid_tags, first_seen, last_seen"
    " FROM ioc_enrichment ORDER BY ioc, ioc_type, id";

constexpr std::string_view kColumns[] = {"type",        "value",       "vt_score",   "vt_hits",
                                         "anyrun_tags", "hybrid_tags", "first_seen", "last_seen"};

// A column's value as the database compares it: its kind's rank (numbers,
// text, blobs, in the database's order) and its bytes. Both key columns are
// text columns, so numbers never reach them; NULL is refused by the schema.
struct Key {
  int rank = 0;
  std::string_view bytes;
};

Key key_of(const db::Statement& st, int col) {
  switch (st.kind(col)) {
    case db::Kind::kText:
      return {2, st.column_bytes(col)};
    case db::Kind::kBlob:
      return {3, st.column_bytes(col)};
    case db::Kind::kNull:
      return {0, {}};
    default:
      return {1, {}};
  }
}

int compare(const Key& a, const Key& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  return a.bytes.compare(b.bytes);
}

// One column of a reputation row, read ahead of the rows it joins.
struct Cell {
  db::Kind kind = db::Kind::kNull;
  std::string text;
  std::int64_t integer = 0;
};

struct Reputation {
  int type_rank = 0;
  std::string type;
  Cell cells[6];  // vt_score .. last_seen
};

Cell cell_of(const db::Statement& st, int col) {
  Cell c;
  c.kind = st.kind(col);
  if (c.kind == db::Kind::kInteger) {
    c.integer = st.column_int64(col);
  } else if (c.kind != db::Kind::kNull) {
    c.text.assign(st.column_bytes(col));
  }
  return c;
}

void write_integer(csv::Writer& w, const Cell& c, int col) {
  db::check_optional_kind(c.kind, db::Kind::kInteger, col, kColumns[col]);
  if (c.kind == db::Kind::kNull) return w.null_field();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, c.integer).ptr;
  w.field(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void check_text(const Cell& c, int col) { db::check_optional_kind(c.kind, db::Kind::kText, col, kColumns[col]); }

// An anonymous temporary file (gone when closed) as a stream buffer.
class SpillFile : public std::streambuf {
 public:
  SpillFile() : file_(std::tmpfile()) {
    if (!file_) throw os_error(errno);
  }
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile() override { std::fclose(file_); }

  // The operating system's error of the first failed write (a full disk),
  // or 0.
  int write_error() const { return write_error_; }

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
    if (std::fputc(c, file_) != EOF) return c;
    note_error();
    return traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::size_t written = std::fwrite(s, 1, static_cast<std::size_t>(n), file_);
    if (written < static_cast<std::size_t>(n)) note_error();
    return static_cast<std::streamsize>(written);
  }

 private:
  void note_error() {
    if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
  }

  std::FILE* file_;
  int write_error_ = 0;
};

// The records of one type, in value order.
struct TypeRecords {
  SpillFile file;
  std::ostream stream{&file};
  csv::Writer writer{stream};
  bool closed = false;  // a row of this type failed: later ones come after it
};

// The reputation rows of one value at a time, for indicator rows that come
// in value order.
class ReputationMerge {
 public:
  explicit ReputationMerge(db::Connection& conn) : st_(conn.prepare(kEnrichmentByValueSql)) {
    more_ = st_.step();
  }

  // The rows whose ioc is `value`; values must come in ascending order.
  const std::vector<Reputation>& rows_of(const Key& value) {
    if (have_group_ && compare(value, Key{group_rank_, group_value_}) == 0) return group_;
    group_.clear();
    while (more_ && compare(key_of(st_, 0), value) < 0) more_ = st_.step();
    while (more_ && compare(key_of(st_, 0), value) == 0) {
      Reputation r;
      const Key type = key_of(st_, 1);
      r.type_rank = type.rank;
      r.type.assign(type.bytes);
      for (int c = 0; c < 6; ++c) r.cells[c] = cell_of(st_, c + 2);
      group_.push_back(std::move(r));
      more_ = st_.step();
    }
    have_group_ = true;
    group_rank_ = value.rank;
    group_value_.assign(value.bytes);
    return group_;
  }

 private:
  db::Statement st_;
  bool more_ = false;
  bool have_group_ = false;
  int group_rank_ = 0;
  std::string group_value_;
  std::vector<Reputation> group_;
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
  db::Statement iocs = conn.prepare(kIocsByValueSql);
  // Its first step opens the read transaction that the indicator walk,
  // started while it is still running, shares: both see one database.
  ReputationMerge reputation(conn);

  // By type in byte order, as the file lists them.
  std::map<std::string, std::unique_ptr<TypeRecords>, std::less<>> types;
  // The first failing row in the file's order: its type (none: a type that
  // is not text, which sorts after every text) and its error, the one
  // reported.
  std::exception_ptr failure;
  std::optional<std::string> failed_type;
  bool failed = false;
  auto fails_earlier = [&](const std::optional<std::string_view>& type) {
    if (!failed) return true;
    if (!failed_type) return type.has_value();
    return type && *type < *failed_type;
  };
  const Cell no_reputation;

  while (iocs.step()) {
    std::optional<std::string_view> type;
    try {
      type = iocs.read_text_view(0);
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
      const Key value_key = key_of(iocs, 1);
      const std::vector<Reputation>& group = reputation.rows_of(value_key);
      const std::string_view value = iocs.read_text_view(1);
      const db::Kind seen_kind = iocs.kind(2);
      // A row per matching reputation row, or one without.
      bool matched = false;
      for (std::size_t g = 0; g <= group.size(); ++g) {
        const Reputation* r = nullptr;
        if (g < group.size()) {
          if (group[g].type_rank != 2 || group[g].type != *type) continue;
          r = &group[g];
        } else if (matched) {
          break;
        }
        matched = true;
        const Cell* cells = r ? r->cells : nullptr;
        auto cell = [&](int col) -> const Cell& { return cells ? cells[col - 2] : no_reputation; };
        // The whole record is checked before any of it is written, so a
        // failure leaves only whole records.
        db::check_optional_kind(cell(2).kind, db::Kind::kInteger, 2, kColumns[2]);
        db::check_optional_kind(cell(3).kind, db::Kind::kInteger, 3, kColumns[3]);
        check_text(cell(4), 4);
        check_text(cell(5), 5);
        // first_seen: the reputation's, else the row's own.
        const bool own_seen = cell(6).kind != db::Kind::kNull;
        db::check_optional_kind(own_seen ? cell(6).kind : seen_kind, db::Kind::kText, 6, kColumns[6]);
        check_text(cell(7), 7);
        csv::Writer& w = records.writer;
        w.field(*type);
        w.field(value);
        write_integer(w, cell(2), 2);
        write_integer(w, cell(3), 3);
        for (int col = 4; col < 6; ++col) {
          if (cell(col).kind == db::Kind::kNull) {
            w.null_field();
          } else {
            w.field(cell(col).text);
          }
        }
        if (own_seen) {
          w.field(cell(6).text);
        } else if (seen_kind == db::Kind::kText) {
          w.field(iocs.column_view(2));
        } else {
          w.null_field();
        }
        if (cell(7).kind == db::Kind::kNull) {
          w.null_field();
        } else {
          w.field(cell(7).text);
        }
        w.end_row();
      }
    } catch (const Error&) {
      records.closed = true;
      if (fails_earlier(type)) {
        failure = std::current_exception();
        failed = true;
        failed_type = std::string(*type);
      }
    }
  }

  // A failed export leaves the file that was there before. A spill file
  // that could not be written fails the rows that went to it, but the
  // reason to report is the file system's.
  for (auto& [type, records] : types) {
    if (records->file.write_error() != 0) throw os_error(records->file.write_error());
  }
  if (failure) std::rethrow_exception(failure);
  for (auto& [type, records] : types) {
    records->writer.flush();
    if (!records->stream) throw Error("write to a temporary file failed");
    records->file.copy_to(file);
  }
  file.close();
  out << "[+] Exported IOC CSV: " << out_path << '\n';
}

}  // namespace velka::ioc
