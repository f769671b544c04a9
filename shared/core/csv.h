#pragma once
// The one CSV writer of the program. Every CSV file is written in one
// dialect: UTF-8 without byte-order mark, comma separator, each record (the
// header too) ended by a single line feed; a field is quoted only when it
// holds a comma, a double quote, a carriage return or a line feed, with
// inner quotes doubled; every other field, the empty one included, is bare;
// a NULL value is an empty field.
//
// Records stream through the 8 KiB buffer of OutputFile; I/O failures throw
// velka::Error with the operating system's error text (see output_file.h).
// Every record must have as many fields as the first one; a record of
// another length throws velka::Error (after its bytes were buffered).
//
// Not thread-safe: one writer per file.
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/output_file.h"

namespace velka::csv {

// A field value; std::nullopt is a NULL column.
using Field = std::optional<std::string_view>;

class Writer {
 public:
  // Starts the file that close() puts at `path`, in place of any file
  // there (OutputFile::create); missing folders are not created.
  static Writer create(const std::string& path);
  // Writes into `out`, which must outlive the writer.
  explicit Writer(std::ostream& out);
  explicit Writer(OutputFile out);

  // Whole records.
  void write_row(std::initializer_list<Field> fields) { write_row(std::span<const Field>(fields.begin(), fields.size())); }
  void write_row(std::span<const Field> fields);
  void write_row(const std::vector<std::string>& fields);

  // Field by field, for rows streamed from a statement: field()/null_field()
  // for each column, then end_row().
  void field(std::string_view value);
  void null_field() { field(std::string_view()); }
  void end_row();

  // Pushes buffered records to the file; close() also closes it.
  void flush() { out_.flush(); }
  void close() { out_.close(); }

 private:
  OutputFile out_;
  std::size_t fields_in_row_ = 0;
  std::size_t fields_per_row_ = 0;  // 0 until the first record ends
};

// Whether the dialect quotes this field.
bool needs_quotes(std::string_view value);

}  // namespace velka::csv
