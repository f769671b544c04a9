#pragma once
// Buffered output for the program's export files: every CSV and NDJSON file
// goes through one 8 KiB buffer, either into a file this class creates or
// into a caller's std::ostream.
//
// Failures throw velka::Error whose message is the operating system's error
// text alone ("No such file or directory (os error 2)"), so export commands
// can pass it on without a prefix. Bytes written before a failure stay in the
// file. The destructor flushes what is buffered and ignores errors there:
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

  // Creates the file at `path`, or truncates it when it exists; relative
  // paths are taken against the working directory and missing folders are
  // not created.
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
  // Flushes and closes the file; later appends are an error. Idempotent.
  void close();

 private:
  OutputFile(int fd);
  void append_slow(std::string_view bytes);
  void flush_buffer();
  void write_through(std::string_view bytes);
  void release() noexcept;

  int fd_ = -1;
  std::ostream* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace velka
