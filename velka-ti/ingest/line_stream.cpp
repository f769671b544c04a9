/*
 * Gathers streamed text until a line feed arrives, then passes the finished lines to the shared
 * sink as one block; single characters come in through overflow and strings through xsputn, since
 * the buffer sets up no put area.
 */
#include "velka-ti/ingest/line_stream.h"

#include "shared/core/text.h"

namespace velka::ingest {

void LineSink::write(std::string_view text) {
  if (text.empty()) return;
  // Converted before the lock is taken, so other threads wait only for the output itself.
  const std::string shown = text::for_terminal(text);
  std::lock_guard lock(mutex_);
  target_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
  target_.flush();
}

LineStream::LineStream(LineSink& sink) : std::ostream(nullptr), buffer_(sink) { rdbuf(&buffer_); }

LineStream::~LineStream() {
  buffer_.hand_on();
  buffer_.close_rest();
}

void LineStream::Buffer::hand_on() {
  // With "a\nb\nc" pending, "a\nb\n" goes out in one write and "c" stays.
  std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  ++end;
  sink_.write(std::string_view(pending_).substr(0, end));
  pending_.erase(0, end);
}

void LineStream::Buffer::close_rest() {
  if (pending_.empty()) return;
  pending_.push_back('\n');
  sink_.write(pending_);
  pending_.clear();
}

LineStream::Buffer::int_type LineStream::Buffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  pending_.push_back(traits_type::to_char_type(ch));
  if (ch == '\n') hand_on();
  return ch;
}

std::streamsize LineStream::Buffer::xsputn(const char* s, std::streamsize n) {
  std::string_view piece(s, static_cast<std::size_t>(n));
  pending_.append(piece);
  if (piece.find('\n') != std::string_view::npos) hand_on();
  return n;
}

int LineStream::Buffer::sync() {
  hand_on();
  return 0;
}

}  // namespace velka::ingest
