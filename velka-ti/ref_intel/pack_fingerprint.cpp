/*
 * Computes SHA-256 digests over pack bytes and over the reference tables, and keeps the record
 * that lets a start reuse the printed lines of an earlier import. Values are fed to the hash with
 * their kind and length, in a fixed row order, so equal contents give equal digests.
 * recorded_lines() is asked before the imports; if it has no value, the caller reads
 * data_version(), runs the imports and passes that number to record_imports().
 */
#include "velka-ti/ref_intel/pack_fingerprint.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "velka-ti/schema/tables.h"

namespace velka::ref_intel::detail {

namespace {

constexpr std::size_t kPiece = 64 * 1024;


// Eight bytes, lowest first, whatever the machine's byte order: 258 gives 02 01 and six zero
// bytes. The fixed width keeps neighbouring numbers from running together.
void add_number(Digest& d, std::uint64_t n) {
  std::array<char, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(n >> (8 * i));
  d.add(std::string_view(bytes.data(), bytes.size()));
}

// Every column of every row of `st`, with its type.
void add_rows(Digest& d, db::Statement& st) {
  while (st.step()) {
    const int n = st.column_count();
    add_number(d, static_cast<std::uint64_t>(n));
    for (int i = 0; i < n; ++i) {
      const db::Kind kind = st.kind(i);
      // The kind goes in before the value, so the integer 1 and the text "1" differ, and a NULL is
      // told by its kind alone.
      add_number(d, static_cast<std::uint64_t>(kind));
      switch (kind) {
        case db::Kind::kInteger:
          add_number(d, static_cast<std::uint64_t>(st.column_int64(i)));
          break;
        case db::Kind::kReal: {
          double v = st.column_double(i);
          std::uint64_t bits = 0;
          // The bit pattern is hashed, not a printed form, so no digits are lost and 0.0 differs
          // from -0.0.
          std::memcpy(&bits, &v, sizeof bits);
          add_number(d, bits);
          break;
        }
        case db::Kind::kNull:
          break;
        case db::Kind::kText:
        case db::Kind::kBlob:
          d.add_part(st.column_bytes(i));
      }
    }
  }
  // A marker after the rows, so that rows cannot pass from one part to the next.
  add_number(d, ~std::uint64_t{0});
}

}  // namespace

Digest::Digest() : state_(EVP_MD_CTX_new()) {
  if (state_ == nullptr || EVP_DigestInit_ex(state_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(state_);
    throw Error("SHA-256 is not available");
  }
  pending_.reserve(kPiece);
}

Digest::~Digest() { EVP_MD_CTX_free(state_); }

void Digest::flush() {
  EVP_DigestUpdate(state_, pending_.data(), pending_.size());
  pending_.clear();
}

void Digest::add(std::string_view bytes) {
  // With 65000 bytes pending, 1000 more would pass 65536, so the 65000 are hashed first and the
  // 1000 start a new buffer.
  if (pending_.size() + bytes.size() <= kPiece) {
    pending_.append(bytes);
    return;
  }
  flush();
  // Large input skips the buffer. The flush above has to come first, or these bytes would be
  // hashed ahead of older ones.
  if (bytes.size() >= kPiece) {
    EVP_DigestUpdate(state_, bytes.data(), bytes.size());
  } else {
    pending_.append(bytes);
  }
}

void Digest::add_part(std::string_view bytes) {
  add_number(*this, bytes.size());
  add(bytes);
}

// Flushes the buffered tail, then finalizes the context, so it ends the object's use: call it
// once, with no add() after it.
std::string Digest::hex() {
  flush();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_, out, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kHex[out[i] >> 4]);
    text.push_back(kHex[out[i] & 15]);
  }
  return text;
}

std::string digest_of(std::string_view bytes) {
  Digest d;
  d.add(bytes);
  return d.hex();
}

std::string reference_tables_digest(db::Connection& conn) {
  Digest d;
  db::Statement entries = conn.prepare("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ?1 ORDER BY type, name");
  // Every table an import reads or writes: the reference tables.
  for (const schema::Table& t : schema::tables()) {
    if (t.owner != schema::Owner::kReferenceSchema) continue;
    d.add_part(t.name);
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reuse for
    // each table needs this.
    entries.reset();
    entries.bind(1, t.name);
    add_rows(d, entries);
    entries.reset();
    db::Statement rows = conn.prepare("SELECT rowid, * FROM " + std::string(t.name) + " ORDER BY rowid");
    add_rows(d, rows);
  }
  db::Statement seq =
      conn.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'ref_actor_technique_procedures'");
  add_rows(d, seq);
  return d.hex();
}

// SQLite changes this number when another connection commits, not for this connection's own
// commits. Two readings compare only when taken on the same connection. No row gives -1.
std::int64_t data_version(db::Connection& conn) {
  db::Statement st = conn.prepare("PRAGMA data_version");
  return st.step() ? st.column_int64(0) : -1;
}

std::optional<std::string> recorded_lines(db::Connection& conn, const std::string& packs) {
  try {
    // One snapshot for the record and the tables it speaks of.
    db::Transaction tx(conn);
    db::Statement st = conn.prepare("SELECT packs, tables, lines FROM pack_import_state WHERE id = 1");
    // The cheap comparison of the pack digest comes first; the tables are hashed only when it
    // matches.
    if (!st.step() || st.column_view(0) != packs) return std::nullopt;
    std::string tables = st.column_text(1), lines = st.column_text(2);
    st.reset();
    if (reference_tables_digest(conn) != tables) return std::nullopt;
    tx.commit();
    return lines;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void record_imports(db::Connection& conn, const std::string& packs, const std::string& lines,
                    std::int64_t version_before) {
  try {
    // Immediate mode takes the write lock before the version is checked, so no other connection
    // can commit between that check and the new record.
    db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
    if (data_version(conn) != version_before) return;
    schema::create_tables(conn, schema::Owner::kPackImports);
    // The fixed id 1 keeps a single record, and each new one replaces the last.
    conn.execute("INSERT OR REPLACE INTO pack_import_state (id, packs, tables, lines) VALUES (1, ?1, ?2, ?3)", packs,
                 reference_tables_digest(conn), lines);
    tx.commit();
  } catch (const Error&) {
  }
}

}  // namespace velka::ref_intel::detail
