#include "velka-ti/taxii/taxii_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <thread>

#include "shared/core/error.h"
#include "shared/core/file.h"
#include "shared/core/http.h"
#include "shared/core/text.h"
#include "velka-ti/taxii/http_connections.h"
#include "velka-ti/taxii/taxii_documents.h"

namespace velka::taxii {

namespace {

// Every route is a GET or HEAD; nothing larger than a short query arrives.
constexpr std::size_t kMaxPayload = 4096;

std::optional<int> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

void answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, kTaxiiContentType);
}

void answer_error(httplib::Response& res, int status, std::string_view title, std::string_view description) {
  answer(res, status, error_document(status, title, description));
}

// A Host header fit to be written into the discovery document: host name or
// address characters and an optional port, nothing else.
bool usable_host(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
  });
}


}  // namespace

std::string BindAddress::text() const {
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<BindAddress> parse_bind_address(std::string_view text) {
  BindAddress a;
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    a.ipv6 = true;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const auto p = parse_port(port);
  if (!p) return std::nullopt;
  a.port = *p;
  const std::string h(host);
  if (a.ipv6) {
    in6_addr addr{};
    if (inet_pton(AF_INET6, h.c_str(), &addr) != 1) return std::nullopt;
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &addr, buf, sizeof buf);
    a.host = buf;
    a.loopback = IN6_IS_ADDR_LOOPBACK(&addr);
    a.unspecified = IN6_IS_ADDR_UNSPECIFIED(&addr);
  } else {
    in_addr addr{};
    if (inet_pton(AF_INET, h.c_str(), &addr) != 1) return std::nullopt;
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, buf, sizeof buf);
    a.host = buf;
    const std::uint32_t v = ntohl(addr.s_addr);
    a.loopback = (v >> 24) == 127;
    a.unspecified = v == 0;
  }
  return a;
}

bool check_bearer(const std::optional<std::string_view>& authorization, const std::optional<std::string>& key) {
  if (!key) return true;
  if (!authorization) return false;
  const std::string_view value = *authorization;
  const bool visible = std::all_of(value.begin(), value.end(), [](unsigned char c) {
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
  if (!visible) return false;
  // The scheme name in any case, then exactly one blank.
  if (!text::istarts_with_ascii(value, "Bearer ")) return false;
  const std::string_view presented = value.substr(7);
  // Digests of equal length, compared in constant time, so neither the
  // key's length nor its matching prefix shows in the answer time.
  unsigned char want[crypto_hash_sha256_BYTES];
  unsigned char got[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(want, reinterpret_cast<const unsigned char*>(key->data()), key->size());
  crypto_hash_sha256(got, reinterpret_cast<const unsigned char*>(presented.data()), presented.size());
  return sodium_memcmp(want, got, sizeof want) == 0;
}

void check_exposure(const BindAddress& address, const std::optional<std::string>& key) {
  if (key && key->empty()) {
    throw Error("empty API key: give a non-empty --api-key or VELKA_TAXII_API_KEY");
  }
  if (!key && !address.loopback) {
    throw Error("refusing to serve " + address.text() +
                " without an API key: set --api-key or VELKA_TAXII_API_KEY, or bind a loopback address");
  }
}

namespace {

// A whole answer with an error document, for the connection layer to send
// before it closes a connection.
std::string closing_answer(int status) {
  const std::string_view reason = http::reason_phrase(status);
  const std::string body = error_document(status, reason, reason);
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: " +
         kTaxiiContentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

ConnectionLimits connection_limits(const ServerConfig& config) {
  ConnectionLimits l;
  l.head_timeout = config.head_timeout;
  l.linger = config.linger;
  // Workers only ever run requests whose heads have arrived; enough of them
  // that clients reading their answers slowly leave some free.
  l.workers = config.workers != 0 ? config.workers
                                  : std::max<std::size_t>(32, 2 * std::thread::hardware_concurrency());
  l.timeout_answer = closing_answer(408);
  l.too_large_answer = closing_answer(431);
  return l;
}

}  // namespace

Server::Server(ServerConfig config)
    : config_(std::move(config)), http_(std::make_unique<HttpServer>(connection_limits(config_))) {
  if (sodium_init() < 0) throw Error("libsodium could not be initialised");
  httplib::Server& s = *http_;
  s.set_payload_max_length(kMaxPayload);
  s.set_tcp_nodelay(true);
  // Address reuse only: the library's default also sets SO_REUSEPORT, which
  // lets a second server bind a port that is already serving and take part
  // of its connections, instead of failing with "Address already in use".
  s.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  const ServerConfig* cfg = &config_;
  auto allowed = [cfg](const httplib::Request&, httplib::Response& res) {
    // The field as sent: the library's own copy has lost trailing blanks,
    // which are no part of the key.
    if (check_bearer(raw_authorization(), cfg->key)) return true;
    res.set_header("WWW-Authenticate", "Bearer");
    answer_error(res, 401, "Unauthorized", "a valid bearer key is required");
    return false;
  };

  s.Get("/taxii2/", [this, allowed](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(req, res)) return;
    std::string address = advertised_;
    if (address.empty()) {
      const std::string host = req.get_header_value("Host");
      if (usable_host(host)) {
        address = host;
      } else {
        // The address and port this connection reached.
        const bool v6 = req.local_addr.find(':') != std::string::npos;
        address = (v6 ? "[" + req.local_addr + "]" : req.local_addr) + ":" + std::to_string(req.local_port);
      }
    }
    answer(res, 200, discovery_document(address));
  });
  s.Get("/taxii2/api/", [allowed](const httplib::Request& req, httplib::Response& res) {
    if (allowed(req, res)) answer(res, 200, api_root_document());
  });
  s.Get(R"(/taxii2/api/collections/?)", [allowed](const httplib::Request& req, httplib::Response& res) {
    if (allowed(req, res)) answer(res, 200, collections_document());
  });
  s.Get(R"(/taxii2/api/collections/([^/]+)/?)", [allowed](const httplib::Request& req, httplib::Response& res) {
    if (!allowed(req, res)) return;
    const std::string id = req.matches[1].str();  // the server decoded the path
    if (auto doc = collection_document(id)) {
      answer(res, 200, *doc);
    } else {
      answer_error(res, 404, "Not Found", "collection id not found");
    }
  });
  s.Get(R"(/taxii2/api/collections/([^/]+)/objects/?)",
        [cfg, allowed](const httplib::Request& req, httplib::Response& res) {
          ObjectsQuery query;
          try {
            query = parse_objects_query(req.params);
          } catch (const Error& e) {
            answer_error(res, 400, "Bad Request", e.message());
            return;
          }
          if (!allowed(req, res)) return;
          const std::string id = req.matches[1].str();  // the server decoded the path
          ObjectsPage page = objects_page(cfg->db_path, id, query, std::cerr);
          if (page.first_added) res.set_header("X-TAXII-Date-Added-First", *page.first_added);
          if (page.last_added) res.set_header("X-TAXII-Date-Added-Last", *page.last_added);
          answer(res, page.status, page.body);
        });

  // Other methods on the resources: the server is read-only.
  const char* const resources = R"(/taxii2/(api/(collections(/[^/]+(/objects)?)?/?)?)?)";
  auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "GET, HEAD");
    answer_error(res, 405, "Method Not Allowed", "this server is read-only");
  };
  s.Post(resources, not_allowed);
  s.Put(resources, not_allowed);
  s.Patch(resources, not_allowed);
  s.Delete(resources, not_allowed);
  s.Options(resources, not_allowed);

  // Answers the handlers did not write (unknown routes, malformed or
  // oversized requests) get an error document of the same media type.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string_view reason = http::reason_phrase(res.status);
    answer_error(res, res.status, reason, res.status == 404 ? "no such resource" : reason);
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    answer_error(res, 500, "Internal Server Error", "the answer could not be built");
  });
}

Server::~Server() { stop(); }

int Server::bind(const BindAddress& address) {
  errno = 0;
  int port = -1;
  if (address.port == 0) {
    port = http_->bind_to_any_port(address.host);
  } else if (http_->bind_to_port(address.host, address.port)) {
    port = address.port;
  }
  if (port > 0) {
    http_->widen_backlog();
    BindAddress bound = address;
    bound.port = port;
    advertised_ = address.unspecified ? "" : bound.text();
    return port;
  }
  const int err = errno;
  throw Error(err != 0 ? os_error_text(err) : "could not bind " + address.text());
}

void Server::serve() {
  if (!http_->listen_after_bind()) throw Error("the TAXII server stopped serving");
}

void Server::stop() {
  if (http_) http_->stop();
}

}  // namespace velka::taxii
