#pragma once
// Reading whole files and input files line by line, and the one text form
// of operating-system failures.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/error.h"

namespace velka {

// "No such file or directory (os error 2)": the platform's message for
// `err` with its number, used wherever an operating-system failure is shown.
std::string os_error_text(int err);
inline Error os_error(int err) { return Error(os_error_text(err)); }

// The whole file as bytes. Throws os_error (a directory fails with "Is a
// directory"; a path with a NUL byte with "Invalid argument").
std::string read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
std::string read_text_file(const std::filesystem::path& path);

// The whole file as bytes, for small files that another user or a mistake
// could replace with something else: only a regular file that is not a
// symbolic link and holds at most `max_bytes` is read, so a FIFO never blocks
// and a link to a device never reads without end. Throws velka::Error:
// os_error for a failed open or read (a missing file: "No such file or
// directory (os error 2)"), "is a symbolic link", "not a regular file", or
// "larger than <max_bytes> bytes".
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// A file a user hands to an import: a regular file or a pipe (a FIFO, or
// /dev/stdin fed by one), so that a device such as /dev/zero is refused
// instead of read without end. Symbolic links are followed. Throws
// velka::Error: os_error for a failed open or read, "Is a directory (os
// error 21)" for a folder, "not a regular file or pipe" for anything else.
// Not thread-safe.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Up to `n` bytes into `buf`; 0 at the end.
  std::size_t read(char* buf, std::size_t n);
  // The size of a regular file when it was opened; no value for a pipe.
  std::optional<std::uintmax_t> regular_size() const { return regular_size_; }

 private:
  int fd_ = -1;
  std::optional<std::uintmax_t> regular_size_;
};

// The lines of an InputFile, one at a time, in memory bounded by the
// longest line allowed: a line ends at a line feed, which is not part of it,
// and so is not a carriage return right before it; a last line without a
// line feed counts, nothing after a final line feed does. A UTF-8
// byte-order mark at the start of the file is not part of the first line.
// The bytes are not checked for UTF-8. Throws what InputFile throws, and
// "line <n> is longer than <max> bytes" for a line beyond the limit.
// Not thread-safe.
class LineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  explicit LineReader(const std::filesystem::path& path, std::size_t max_line_bytes = kMaxLineBytes);

  // The next line, valid until the next call; no value at the end.
  std::optional<std::string_view> next();
  // The number of the line next() returned last, counted from 1.
  std::size_t line_number() const { return line_number_; }

 private:
  InputFile file_;
  std::size_t max_line_bytes_;
  std::string buffer_;
  std::size_t begin_ = 0;  // the unread line starts here
  std::size_t end_ = 0;    // buffered bytes end here
  std::size_t scanned_ = 0;  // no line feed in [begin_, scanned_)
  bool at_end_ = false;
  std::size_t line_number_ = 0;
};

// Calls `fn` with every line of the file at `path` (LineReader); a failure
// to open or read it is thrown as `context` with the reader's error as its
// cause, while what `fn` throws passes unchanged.
template <class Fn>
void for_each_line(const std::filesystem::path& path, const std::string& context, Fn&& fn) {
  std::optional<LineReader> reader;
  try {
    reader.emplace(path);
  } catch (const Error& e) {
    throw Error::wrap(context, e);
  }
  for (;;) {
    std::optional<std::string_view> line;
    try {
      line = reader->next();
    } catch (const Error& e) {
      throw Error::wrap(context, e);
    }
    if (!line) return;
    fn(*line);
  }
}

}  // namespace velka
