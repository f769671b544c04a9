#pragma once
// The connection handling of the TAXII server: an HTTP server whose
// connections wait for their next request head in one poll loop, without a
// worker thread each. A connection reaches a worker only once a whole
// request head has arrived, so clients that connect and send nothing, keep
// an idle connection open, or send their head a byte at a time cannot take
// the workers from everyone else. Each wait is time-bound, and the number
// of waiting connections is capped (the one closest to its time limit is
// closed first).
//
// Thread-safety: configure before listening; requests run on the workers.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velka::taxii {

struct ConnectionLimits {
  // To receive a request head, counted from its first byte, and to wait
  // for the first byte of a request on a new or idle connection.
  std::chrono::milliseconds head_timeout{5000};
  // Without progress while writing an answer (or reading a request body).
  std::chrono::milliseconds io_timeout{10000};
  // How long a worker waits for the next request on a connection it has
  // just answered before handing the connection back.
  std::chrono::milliseconds linger{20};
  std::size_t workers = 32;
  // Connections waiting for a request head at once.
  std::size_t max_waiting = 512;
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t max_requests_per_connection = 1000;
  // Whole HTTP answers sent before closing a connection whose head timed
  // out, or grew too large.
  std::string timeout_answer;
  std::string too_large_answer;
};

// The first "Authorization" field of the request head being answered on
// this thread, exactly as it was sent (no blanks trimmed); none without one.
// Only valid inside a handler of HttpServer.
std::optional<std::string_view> raw_authorization();

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits);
  ~HttpServer() override;

  // Lets the kernel queue more connections than the library's default
  // while the listener hands them on. Call after binding.
  void widen_backlog();

  class Hub;

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  std::shared_ptr<Hub> hub_;
};

}  // namespace velka::taxii
