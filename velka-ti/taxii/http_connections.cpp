#include "velka-ti/taxii/http_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/core/text.h"

namespace velka::taxii {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

thread_local std::optional<std::string_view> tls_authorization;

struct Connection {
  int fd = -1;
  std::string buf;      // received and not yet read by a request
  std::size_t pos = 0;  // where the unread bytes start
  Clock::time_point deadline;
  std::size_t served = 0;
  std::string remote_ip, local_ip;
  int remote_port = 0, local_port = 0;

  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  // Bytes of `buf` already searched for the end of a head: a client that
  // sends its head in many small pieces costs one pass over it, not one per
  // piece.
  std::size_t scanned = 0;

  std::string_view unread() const { return std::string_view(buf).substr(pos); }
  // Where the blank line that ends the unread head starts, or npos.
  std::size_t head_end() {
    const std::size_t from = std::max(pos, scanned > kHeadEnd.size() - 1 ? scanned - (kHeadEnd.size() - 1) : 0);
    const std::size_t at = buf.find(kHeadEnd, from);
    scanned = at == std::string::npos ? buf.size() : at;
    return at;
  }
  bool has_head() { return head_end() != std::string::npos; }
  void compact() {
    buf.erase(0, pos);
    scanned = scanned > pos ? scanned - pos : 0;
    pos = 0;
  }
};

using ConnectionPtr = std::unique_ptr<Connection>;

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// The value of the first field named `name` (ASCII case ignored) in a
// request head, leading blanks skipped and nothing else removed.
std::optional<std::string_view> first_field(std::string_view head, std::string_view name) {
  std::size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    const std::string_view l = head.substr(start, end - start);
    const std::size_t colon = l.find(':');
    if (colon != std::string_view::npos && text::iequals_ascii(l.substr(0, colon), name)) {
      std::string_view value = l.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      return value;
    }
    line = end;
  }
  return std::nullopt;
}

// The library's view of one connection while a worker answers a request:
// the bytes already received first, then the socket, each wait bounded.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& c, std::chrono::milliseconds io_timeout) : c_(c), io_timeout_(io_timeout) {}

  bool is_readable() const override {
    return c_.pos < c_.buf.size() || wait_for(c_.fd, POLLIN, Clock::now() + io_timeout_);
  }
  bool is_writable() const override { return wait_for(c_.fd, POLLOUT, Clock::now() + io_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.pos < c_.buf.size()) {
      const std::size_t n = std::min(size, c_.buf.size() - c_.pos);
      std::memcpy(ptr, c_.buf.data() + c_.pos, n);
      c_.pos += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      const ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_for(c_.fd, POLLIN, Clock::now() + io_timeout_)) return -1;
    }
  }

  // All of it before returning, so that no writer of the library can lose
  // a part; -1 when the client stops taking it.
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_for(c_.fd, POLLOUT, Clock::now() + io_timeout_)) return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remote_ip;
    port = c_.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_ip;
    port = c_.local_port;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  Connection& c_;
  std::chrono::milliseconds io_timeout_;
};

// Best effort: the answer goes out if the socket takes it at once.
void send_and_close(ConnectionPtr c, const std::string& answer) {
  if (!answer.empty()) (void)::send(c->fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(c->fd, SHUT_WR);
}

}  // namespace

std::optional<std::string_view> raw_authorization() { return tls_authorization; }

// The poll loop over waiting connections, and the workers.
class HttpServer::Hub {
 public:
  using Process = std::function<bool(httplib::Stream&, bool close_connection, bool& connection_closed)>;

  Hub(const ConnectionLimits& limits, Process process) : limits_(limits), process_(std::move(process)) {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    poller_ = std::thread([this] { poll_loop(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i) {
      workers_.emplace_back([this] { work(); });
    }
  }
  ~Hub() {
    shutdown();
    if (wake_ >= 0) ::close(wake_);
  }

  void add(ConnectionPtr c) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      incoming_.push_back(std::move(c));
    }
    wake();
  }

  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake();
    ready_cv_.notify_all();
    if (poller_.joinable()) poller_.join();
    for (auto& w : workers_) w.join();
    std::lock_guard lock(mutex_);
    incoming_.clear();
    ready_.clear();
  }

 private:
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void dispatch(ConnectionPtr c) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(c));
    }
    ready_cv_.notify_one();
  }

  // Takes the connections handed in; those with a whole head go straight
  // on, the others wait.
  bool take_incoming() {
    std::vector<ConnectionPtr> in;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      in.swap(incoming_);
    }
    for (auto& c : in) {
      if (c->has_head()) {
        dispatch(std::move(c));
      } else {
        waiting_.push_back(std::move(c));
      }
    }
    // Too many waiting: the ones nearest their time limit go first.
    while (waiting_.size() > limits_.max_waiting) {
      auto oldest = std::min_element(waiting_.begin(), waiting_.end(),
                                     [](const ConnectionPtr& a, const ConnectionPtr& b) {
                                       return a->deadline < b->deadline;
                                     });
      waiting_.erase(oldest);
    }
    return true;
  }

  // Reads what `c` has sent. False when the connection is to be dropped.
  bool receive(Connection& c) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        if (c.pos == c.buf.size()) {
          c.buf.clear();
          c.pos = 0;
          c.scanned = 0;
          c.deadline = Clock::now() + limits_.head_timeout;  // a new head begins
        }
        c.buf.append(chunk, static_cast<std::size_t>(n));
        // A short read took all there was; the caller's poll sees the rest.
        if (static_cast<std::size_t>(n) < sizeof chunk) return true;
        if (c.buf.size() - c.pos > limits_.max_head_bytes) return true;  // judged by the caller
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  void poll_loop() {
    std::vector<pollfd> fds;
    while (take_incoming()) {
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      auto next = Clock::time_point::max();
      for (const auto& c : waiting_) {
        fds.push_back(pollfd{c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      int timeout = -1;
      if (next != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) continue;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      const auto now = Clock::now();
      std::vector<ConnectionPtr> still;
      still.reserve(waiting_.size());
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        ConnectionPtr& c = waiting_[i];
        if (fds[i + 1].revents != 0) {
          if (!receive(*c)) continue;  // closed by the client, or failed
          if (c->has_head()) {
            dispatch(std::move(c));
            continue;
          }
          if (c->buf.size() - c->pos > limits_.max_head_bytes) {
            send_and_close(std::move(c), limits_.too_large_answer);
            continue;
          }
        }
        if (now >= c->deadline) {
          // An idle connection just ends; a head begun gets an answer.
          const bool begun = c->pos < c->buf.size();
          send_and_close(std::move(c), begun ? limits_.timeout_answer : std::string());
          continue;
        }
        still.push_back(std::move(c));
      }
      waiting_.swap(still);
    }
    waiting_.clear();
  }

  void work() {
    for (;;) {
      ConnectionPtr c;
      {
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        if (stopping_) return;
        c = std::move(ready_.front());
        ready_.pop_front();
      }
      serve(std::move(c));
    }
  }

  // Answers the requests whose heads have arrived, then hands the
  // connection back to wait for the next one. A client that sends its
  // next request right after reading an answer is served at once, unless
  // other connections are waiting for a worker: none keeps one for long.
  void serve(ConnectionPtr c) {
    for (int in_a_row = 0;; ++in_a_row) {
      if (!c->has_head()) {
        c->compact();
        if (in_a_row >= kMaxInARow || others_waiting()) break;
        if (!wait_for(c->fd, POLLIN, Clock::now() + limits_.linger)) break;
        const std::size_t before = c->buf.size();
        if (!receive(*c)) return;
        if (c->buf.size() == before || !c->has_head()) break;
      }
      const std::string_view head = std::string_view(c->buf).substr(c->pos, c->head_end() - c->pos + 2);
      tls_authorization = first_field(head, "authorization");
      const bool last = c->served + 1 >= limits_.max_requests_per_connection || stopping();
      ConnectionStream stream(*c, limits_.io_timeout);
      bool closed = false;
      const bool ok = process_(stream, last, closed);
      tls_authorization.reset();
      ++c->served;
      if (!ok || closed || last) return;
    }
    if (c->buf.size() > limits_.max_head_bytes) return;
    c->deadline = Clock::now() + limits_.head_timeout;
    add(std::move(c));
  }

  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  bool others_waiting() {
    std::lock_guard lock(mutex_);
    return !ready_.empty();
  }

  static constexpr int kMaxInARow = 16;

  const ConnectionLimits limits_;
  Process process_;
  int wake_ = -1;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<ConnectionPtr> incoming_;
  std::deque<ConnectionPtr> ready_;
  std::condition_variable ready_cv_;
  std::vector<ConnectionPtr> waiting_;  // the poll loop's own
  std::thread poller_;
  std::vector<std::thread> workers_;
};

namespace {

// The library hands every accepted socket to its task queue; this one
// passes it straight to the hub, which lives as long as the listening.
class HubQueue : public httplib::TaskQueue {
 public:
  explicit HubQueue(std::shared_ptr<HttpServer::Hub> hub) : hub_(std::move(hub)) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { hub_->shutdown(); }

 private:
  std::shared_ptr<HttpServer::Hub> hub_;
};

}  // namespace

HttpServer::HttpServer(ConnectionLimits limits) : limits_(std::move(limits)) {
  new_task_queue = [this] {
    hub_ = std::make_shared<Hub>(limits_, [this](httplib::Stream& s, bool close, bool& closed) {
      return process_request(s, close, closed, nullptr);
    });
    return new HubQueue(hub_);
  };
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.head_timeout).count();
  set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(seconds)));
  set_keep_alive_max_count(limits_.max_requests_per_connection);
}

HttpServer::~HttpServer() {
  stop();
  if (hub_) hub_->shutdown();
}

void HttpServer::widen_backlog() {
  const socket_t s = svr_sock_;
  if (s != INVALID_SOCKET) ::listen(s, SOMAXCONN);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  auto c = std::make_unique<Connection>();
  c->fd = sock;
  const int flags = ::fcntl(sock, F_GETFL, 0);
  if (flags >= 0) ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, c->remote_ip, c->remote_port);
  len = sizeof a;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, c->local_ip, c->local_port);
  c->deadline = Clock::now() + limits_.head_timeout;
  if (hub_) hub_->add(std::move(c));
  return true;
}

}  // namespace velka::taxii
