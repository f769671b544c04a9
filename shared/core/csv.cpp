/*
 * Turns field values into CSV records and hands them to an OutputFile. Each field goes out as soon
 * as it is given, with its separator in front, so the writer keeps no row, just a count that
 * end_row compares with the first record's.
 */
#include "shared/core/csv.h"

#include <array>
#include <string>

#include "shared/core/error.h"

namespace velka::csv {

namespace {

constexpr std::array<bool, 256> make_special() {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(',')] = true;
  t[static_cast<unsigned char>('"')] = true;
  t[static_cast<unsigned char>('\r')] = true;
  t[static_cast<unsigned char>('\n')] = true;
  return t;
}

constexpr std::array<bool, 256> kSpecial = make_special();

}  // namespace

bool needs_quotes(std::string_view value) {
  for (char c : value) {
    // The cast keeps bytes above 127, as in UTF-8 text, from becoming a negative index where char
    // is signed.
    if (kSpecial[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

Writer Writer::create(const std::string& path) { return Writer(OutputFile::create(path)); }

Writer::Writer(std::ostream& out) : out_(out) {}

Writer::Writer(OutputFile out) : out_(std::move(out)) {}

void Writer::field(std::string_view value) {
  if (fields_in_row_ > 0) out_.append(',');
  ++fields_in_row_;
  if (!needs_quotes(value)) {
    out_.append(value);
    return;
  }
  out_.append('"');
  // Copy the runs between quotes in one piece each, doubling the quotes.
  std::size_t start = 0;
  for (std::size_t q = value.find('"'); q != std::string_view::npos; q = value.find('"', start)) {
    // The piece includes the quote found and the next append adds its twin: for a"b, a" goes out,
    // then ", and b follows after the loop.
    out_.append(value.substr(start, q + 1 - start));
    out_.append('"');
    start = q + 1;
  }
  out_.append(value.substr(start));
  out_.append('"');
}

void Writer::end_row() {
  out_.append('\n');
  const std::size_t n = fields_in_row_;
  // Cleared before the check, so the next row counts from zero even when this one throws.
  fields_in_row_ = 0;
  if (fields_per_row_ == 0) {
    fields_per_row_ = n;
  } else if (n != fields_per_row_) {
    throw Error("CSV record has " + std::to_string(n) + " fields, but the first record has " +
                std::to_string(fields_per_row_));
  }
}

void Writer::write_row(std::span<const Field> fields) {
  for (const Field& f : fields) field(f ? *f : std::string_view());
  end_row();
}

void Writer::write_row(const std::vector<std::string>& fields) {
  for (const std::string& f : fields) field(f);
  end_row();
}

}  // namespace velka::csv
