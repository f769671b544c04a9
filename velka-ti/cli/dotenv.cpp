#include "velka-ti/cli/dotenv.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/env.h"

namespace velka::cli {

namespace fs = std::filesystem;

std::optional<fs::path> find_dotenv(const fs::path& start) {
  fs::path dir = start;
  while (true) {
    fs::path candidate = dir / ".env";
    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return std::nullopt;
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return candidate;
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

namespace {

bool is_key_char(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  return !first && ((c >= '0' && c <= '9') || c == '.');
}

void skip_blanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
}

// Reads one value starting at `i` (just after '='), leaving `i` after the
// end of its line. Returns false on a malformed value.
bool read_value(std::string_view text, std::size_t& i, std::string& value) {
  skip_blanks(text, i);
  value.clear();
  if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
    const char quote = text[i++];
    bool closed = false;
    while (i < text.size()) {
      char c = text[i++];
      if (c == quote) {
        closed = true;
        break;
      }
      if (quote == '"' && c == '\\' && i < text.size()) {
        char e = text[i++];
        switch (e) {
          case 'n': value += '\n'; break;
          case 't': value += '\t'; break;
          case 'r': value += '\r'; break;
          default: value += e; break;
        }
        continue;
      }
      value += c;
    }
    if (!closed) return false;
    // Only blanks and a comment may follow the closing quote.
    skip_blanks(text, i);
    if (i < text.size() && text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] != '\n') return false;
    if (i < text.size()) ++i;
    return true;
  }
  std::size_t end = text.find('\n', i);
  if (end == std::string_view::npos) end = text.size();
  std::string_view raw = text.substr(i, end - i);
  i = end < text.size() ? end + 1 : end;
  // A " #" starts a comment in a bare value.
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] == '#' && (k == 0 || raw[k - 1] == ' ' || raw[k - 1] == '\t')) {
      raw = raw.substr(0, k);
      break;
    }
  }
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
    raw.remove_suffix(1);
  value.assign(raw);
  return true;
}

}  // namespace

DotenvParse parse_dotenv(std::string_view text) {
  DotenvParse result;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t i = 0;
  while (i < text.size()) {
    skip_blanks(text, i);
    if (i >= text.size()) break;
    if (text[i] == '\n' || text[i] == '\r') {
      while (i < text.size() && text[i] != '\n') ++i;
      ++i;
      continue;
    }
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      ++i;
      continue;
    }
    if (text.substr(i, 7) == "export " ) {
      i += 7;
      skip_blanks(text, i);
    }
    std::size_t key_start = i;
    while (i < text.size() && is_key_char(text[i], i == key_start)) ++i;
    std::string key(text.substr(key_start, i - key_start));
    skip_blanks(text, i);
    if (key.empty() || i >= text.size() || text[i] != '=') {
      result.complete = false;
      return result;
    }
    ++i;
    std::string value;
    if (!read_value(text, i, value)) {
      result.complete = false;
      return result;
    }
    result.pairs.emplace_back(std::move(key), std::move(value));
  }
  return result;
}

bool load_dotenv(const fs::path& start) {
  std::optional<fs::path> file = find_dotenv(start);
  if (!file) return false;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  DotenvParse parsed = parse_dotenv(buf.str());
  for (const auto& [key, value] : parsed.pairs) {
    if (!platform::get_env(key)) platform::set_env(key, value);
  }
  return parsed.complete;
}

}  // namespace velka::cli
