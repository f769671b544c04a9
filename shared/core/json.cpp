#include "shared/core/json.h"

#include <utility>

namespace velka::json {

std::string to_compact(const nlohmann::json& value) {
  // indent -1 is the compact form; ensure_ascii off keeps non-ASCII as UTF-8;
  // the replace handler substitutes U+FFFD for ill-formed UTF-8 instead of
  // throwing type_error 316.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

LineWriter LineWriter::create(const std::string& path) { return LineWriter(OutputFile::create(path)); }

LineWriter::LineWriter(std::ostream& out) : out_(out) {}

LineWriter::LineWriter(OutputFile out) : out_(std::move(out)) {}

void LineWriter::write(const nlohmann::json& value) {
  out_.append(to_compact(value));
  out_.append('\n');
}

}  // namespace velka::json
