/*
 * Fills the process environment at start-up from the nearest .env file. load_dotenv drives the
 * steps: find_dotenv walks up to a path, read_trusted opens and checks it and returns its text,
 * and parse_dotenv turns the text into pairs, which are then set one by one. The parser moves a
 * single index forward through the text, passed by reference to skip_blanks and read_value. It
 * touches neither disk nor environment, so it can be called with text alone.
 */
#include "velka-ti/cli/dotenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <system_error>

#include "platform/env.h"
#include "platform/os_text.h"
#include "shared/core/text.h"

namespace velka::cli {

namespace fs = std::filesystem;

std::optional<fs::path> find_dotenv(const fs::path& start) {
  fs::path dir = start;
  while (true) {
    fs::path candidate = dir / ".env";
    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    // "Not a directory" counts as a missing entry, so a start path that names a file still leads
    // on to its folder. Other errors, such as denied permission, end the search rather than pick a
    // file further up.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return std::nullopt;
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return candidate;
    // The root is its own parent, so the equality test is what ends the loop there; a one-part
    // relative path has no parent and ends it too. From /a/b the candidates are /a/b/.env, /a/.env
    // and /.env.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

namespace {

// Digits and dots count only after the first character: A1.b is a key, while 1A yields an empty
// key, which stops the parse.
bool is_key_char(char c, bool first) {
  if (text::is_ascii_alpha(c) || c == '_') return true;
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
    // In a#b #c the first # follows a letter and stays; the second follows a blank and cuts,
    // leaving a#b once the trailing blank is trimmed. The test for k == 0 makes KEY=#x an empty
    // value.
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
      // Steps over the line feed. On a last line without one, i ends one past the size, which the
      // loop condition takes as finished.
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

namespace {

bool owned_by_us(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// Closes the descriptor when the read is over, however it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The text of the file, or nullopt: silently when it cannot be read, with
// one line on `err` when it is not one this user can trust or afford.
std::optional<std::string> read_trusted(const fs::path& file, std::ostream& err) {
  const auto skipped = [&](const char* why) {
    err << ".env skipped (" << why << "): " << velka::text::for_terminal(platform::display_path(file)) << '\n';
    return std::nullopt;
  };
  struct stat entry {};
  if (::lstat(file.c_str(), &entry) != 0) return std::nullopt;
  // A link placed by someone else chooses which file is read.
  if (!owned_by_us(entry)) return skipped("owned by another user");
  // Non-blocking, so that opening a FIFO returns at once.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor rather than the path, so the checks below hold for the very file that
  // is read, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return skipped("not a regular file");
  if (!owned_by_us(st)) return skipped("owned by another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return skipped("writable by group or others");
  if (st.st_size > static_cast<off_t>(kMaxDotenvBytes)) return skipped("larger than 1 MiB");
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // fstat gave the size at one moment only, so it is tested again after each chunk; the text can
    // pass the limit by at most one 64 KiB buffer before it is dropped.
    if (text.size() > kMaxDotenvBytes) return skipped("larger than 1 MiB");  // it grew while read
  }
  return text;
}

}  // namespace

bool load_dotenv(const fs::path& start, std::ostream& err) {
  std::optional<fs::path> file = find_dotenv(start);
  if (!file) return false;
  std::optional<std::string> text = read_trusted(*file, err);
  if (!text) return false;
  DotenvParse parsed = parse_dotenv(*text);
  for (const auto& [key, value] : parsed.pairs) {
    // A key given twice in the file keeps its first value, since the second finds it already set.
    if (!platform::get_env(key)) platform::set_env(key, value);
  }
  return parsed.complete;
}

}  // namespace velka::cli
