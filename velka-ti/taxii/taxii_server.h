#pragma once
// The read-only TAXII 2.1 server over the local database: its address
// rules, the bearer-key check and the HTTP server with its routes. The
// documents themselves are built in taxii_documents.h.
//
// Thread-safety: a Server's state is fixed before it serves; requests run on
// the server's own workers (see http_connections.h) and share nothing else.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velka::taxii {

class HttpServer;

// A numeric socket address: "127.0.0.1:8080" or "[::1]:8080". Host names are
// not resolved.
struct BindAddress {
  std::string host;  // without brackets
  int port = 0;
  bool ipv6 = false;
  bool loopback = false;     // 127.0.0.0/8 or ::1
  bool unspecified = false;  // 0.0.0.0 or ::
  // The standard written form with `port` ("[::1]:8080").
  std::string text() const;
};
std::optional<BindAddress> parse_bind_address(std::string_view text);

// The check of one request's "Authorization" value (the first such header,
// as sent; none when absent) against the configured key: allowed without a
// key; otherwise the value must be visible ASCII (tabs allowed), begin with
// the scheme name "Bearer" in any case and one blank, and the rest must
// equal the key byte for byte (a trailing blank is no part of it). The
// comparison takes the same time whatever the key and the value.
bool check_bearer(const std::optional<std::string_view>& authorization, const std::optional<std::string>& key);

struct ServerConfig {
  // The database every objects request opens read-only.
  std::string db_path;
  // The bearer key; none serves everyone (loopback addresses only).
  std::optional<std::string> key;
  // The time a client has to send a request head, and that a connection
  // may wait idle for its next request.
  std::chrono::milliseconds head_timeout{5000};
  // Threads that answer requests; 0: as many as suit the machine.
  std::size_t workers = 0;
  // How long a worker waits for the next request of a connection it has
  // just answered, while no other connection waits for a worker.
  std::chrono::milliseconds linger{20};
};

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listener. Throws velka::Error with the operating system's
  // reason. Returns the bound port (the chosen one when `address.port` is 0).
  // Discovery then names the bound address, or the request's Host header
  // when bound to every interface (0.0.0.0 or [::]), or the address and port
  // the request reached when that header is missing or unusable.
  int bind(const BindAddress& address);
  // Serves until stop(); throws velka::Error if serving fails.
  void serve();
  void stop();

 private:
  ServerConfig config_;
  std::string advertised_;  // "host:port"; empty: the request's Host
  std::unique_ptr<HttpServer> http_;
};

// Start-up checks of `taxii-serve`: an empty key, or a non-loopback address
// without a key, are refused with velka::Error (the server would otherwise
// hand the database to anyone who can reach it).
void check_exposure(const BindAddress& address, const std::optional<std::string>& key);

}  // namespace velka::taxii
