#include <chrono>
#include <stdexcept>

#include "tests/support/support.h"

namespace velka::test {

LocalServer::~LocalServer() {
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

void LocalServer::start() {
  if (thread_.joinable()) throw std::logic_error("LocalServer::start called twice");
  // Without it, small responses on a reused connection wait ~40 ms for
  // delayed ACKs (headers and body go out as separate writes).
  server_.set_tcp_nodelay(true);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("LocalServer: cannot bind a port on 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // cpp-httplib has no readiness signal of its own; is_running turns true
  // once the accept loop has begun.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("LocalServer: server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string LocalServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace velka::test
