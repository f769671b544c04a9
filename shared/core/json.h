#pragma once
// The one JSON writer of the program: compact form (no white space between
// tokens), object members in ascending byte order of their keys (the order
// nlohmann::json keeps them in), strings with the standard escapes only:
// quotation mark and reverse solidus escaped, control characters below 0x20
// as \b \t \n \f \r or \u00XX with lower-case hex digits, everything else
// (the solidus, DEL, non-ASCII) written as UTF-8 unchanged. Ill-formed UTF-8
// in strings and keys never throws: each maximal ill-formed sequence is
// written as U+FFFD.
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/core/output_file.h"

namespace velka::json {

std::string to_compact(const nlohmann::json& value);

// Writes one compact JSON value per line (NDJSON): each value followed by a
// single line feed, no enclosing array, nothing else. Buffered through
// OutputFile; I/O failures throw velka::Error with the operating system's
// error text. Not thread-safe.
class LineWriter {
 public:
  // Starts the file that close() puts at `path`, in place of any file
  // there (OutputFile::create); missing folders are not created.
  static LineWriter create(const std::string& path);
  explicit LineWriter(std::ostream& out);
  explicit LineWriter(OutputFile out);

  void write(const nlohmann::json& value);
  void flush() { out_.flush(); }
  void close() { out_.close(); }

 private:
  OutputFile out_;
};

}  // namespace velka::json
