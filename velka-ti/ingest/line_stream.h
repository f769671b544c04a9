#pragma once
// Whole-line output of the ingest runs: every line reaches its stream in one
// piece, so the messages of concurrent feed tasks never mix inside a line,
// and in its terminal-safe form (text::for_terminal), as the lines carry
// feed titles, links and server messages.
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace velka::ingest {

// The shared end of one output stream (standard output or standard error).
// Thread-safe.
class LineSink {
 public:
  explicit LineSink(std::ostream& target) : target_(target) {}
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  // Writes `text` (one or more whole lines) in its terminal-safe form with
  // one write under the lock, then flushes, so a watcher of the stream sees
  // each line as it happens.
  void write(std::string_view text);

 private:
  std::mutex mutex_;
  std::ostream& target_;
};

// A stream of one thread that gathers what is written into lines and hands
// each completed line to its sink. Flushing hands on only whole lines; an
// unterminated rest goes out, closed with a line feed so that no other
// thread's line can continue it, when the stream is destroyed. Not
// thread-safe itself: each task owns its own.
class LineStream : public std::ostream {
 public:
  explicit LineStream(LineSink& sink);
  ~LineStream() override;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(LineSink& sink) : sink_(sink) {}
    // Hands on every completed line.
    void hand_on();
    // Hands on an unterminated rest as a line of its own.
    void close_rest();

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    LineSink& sink_;
    std::string pending_;
  };
  Buffer buffer_;
};

}  // namespace velka::ingest
