#pragma once
// Buffered output for the program's export files: every CSV and NDJSON file
// goes through one 8 KiB buffer, either into a file this class creates or
// into a caller's std::ostream.
//
// A file is written under a temporary name in its own folder and renamed
// over the path only by a successful close(), so an export that fails half
// way (a full disk, a database error) leaves the earlier file as it was and
// no partial one: an OutputFile destroyed before close() succeeded removes
// its temporary file, and so does an interrupt, terminate or hang-up signal
// that ends the program while the file is being written (unless the program
// handles that signal itself). Only a path that names something other than
// a regular file (a device such as /dev/stdout, a FIFO) is written in place.
//
// Failures throw velka::Error whose message is the operating system's error
// text alone ("No such file or directory (os error 2)"), so export commands
// can pass it on without a prefix. For a stream (and a file written in
// place) the destructor flushes what is buffered and ignores errors there:
// call close() (or flush()) to see them.
//
// Not thread-safe: one writer per object.
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace velka {

class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Starts the file that close() puts at `path`, in place of any file
  // there (whose permission bits it keeps; through a symbolic link, the file
  // it names). Relative paths are taken against the working directory;
  // missing folders are not created, and a missing folder or one that
  // cannot be written fails here.
  static OutputFile create(const std::string& path);
  // Writes into `out`, which must outlive this object. A stream that goes
  // bad throws "write to output stream failed".
  explicit OutputFile(std::ostream& out);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void append(std::string_view bytes) {
    if (bytes.size() <= kBufferSize - used_) {
      // An empty view may carry a null pointer, which memcpy must not see.
      if (!bytes.empty()) std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      append_slow(bytes);
    }
  }
  void append(char c) {
    if (used_ == kBufferSize) flush_buffer();
    buffer_[used_++] = c;
  }

  // Hands the buffered bytes to the file or stream (and flushes the stream).
  void flush();
  // Flushes and closes the file and puts it at its path; later appends are
  // an error. Idempotent once it succeeded; after a failure the file is
  // gone and the path keeps what it held before.
  void close();

 private:
  OutputFile(int fd, std::string temp_path, std::string final_path);
  void append_slow(std::string_view bytes);
  void flush_buffer();
  void write_through(std::string_view bytes);
  void release() noexcept;
  void discard() noexcept;

  int fd_ = -1;
  // Both empty for a file written in place.
  std::string temp_path_;
  std::string final_path_;
  int temp_slot_ = -1;  // where the signal clean-up finds temp_path_
  std::ostream* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace velka
