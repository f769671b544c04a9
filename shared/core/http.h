#pragma once
// The one HTTP client of the program, on libcurl.
//
// A Client sends GET and POST requests to http:// and https:// addresses
// only, follows up to 10 redirects (again only to http/https; see
// ClientOptions::follow_redirects), accepts
// compressed bodies (gzip, deflate, br; the body it returns is decoded),
// honours the system proxy variables (http_proxy, https_proxy, no_proxy)
// and enforces one total time limit per request (and, when set, a lowest
// transfer speed). Any HTTP status is a
// normal Response; only transport failures (and refused addresses or
// headers) throw velka::Error. There are no retries here: callers decide.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velka::http {

namespace detail {
struct HandlePool;
}

// Header fields as name/value pairs, in order ("Accept", "text/html").
// A name must be an HTTP token and a value may not contain CR, LF or NUL;
// a request with any other header throws before anything is sent.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
  // Sent as User-Agent; empty sends none.
  std::string user_agent;
  // Limit for the whole request: connect, send and the full body.
  // Zero means no limit.
  std::chrono::seconds timeout{30};
  // A response body (after decompression) larger than this aborts the
  // request with an error. Zero means no limit.
  std::size_t max_body = std::size_t{64} << 20;
  // False answers a redirect as it is (its 3xx status) instead of following
  // it: for requests that carry a credential in a header, which libcurl
  // would send on to whatever host the redirect names.
  bool follow_redirects = true;
  // A transfer that moves fewer than `low_speed_bytes` bytes per second for
  // `low_speed_time` in a row is aborted with an error: for long downloads
  // whose total limit is generous, so that a stalled peer still ends them.
  // Zero in either means no such limit.
  std::size_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
};

struct Response {
  long status = 0;
  // The effective URL, after redirects.
  std::string url;
  // The header fields of the final response, in arrival order.
  Headers headers;
  // The body bytes as received (after content decoding).
  std::string body;
  // The Content-Type header value, or empty.
  std::string content_type;

  // The first header field with this name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // True for 200-299.
  bool ok() const { return status >= 200 && status < 300; }
  // "404 Not Found": the status and its standard reason phrase, or
  // "599 <unknown status code>" for a code without one.
  std::string status_text() const;
  // Throws the status error "HTTP 404 Not Found for <url>" (status_error
  // with the effective URL) unless the status is 200-299.
  void check_status() const;
  // The body decoded to UTF-8 by the charset of content_type; see
  // decode_text.
  std::string text() const;
};

// Decodes `body` to UTF-8 by the charset parameter of `content_type`
// (through iconv). With no charset, or one iconv does not know, the body
// is read as UTF-8. Bytes that are invalid in the source encoding become
// U+FFFD, so this never fails and always returns valid UTF-8.
std::string decode_text(std::string_view body, std::string_view content_type);

// What a peer answered, for an error message: the body decoded as text()
// does, terminal-safe (text::for_terminal), and at most its first
// kBodyExcerptBytes; a longer body is cut at a character and marked
// " [... cut, <n> bytes in all]", so that an error page of any size shows as
// a short line.
inline constexpr std::size_t kBodyExcerptBytes = 1024;
std::string body_excerpt(const Response& response);

// The standard reason phrase of an HTTP status code, or "" when unknown.
std::string_view reason_phrase(long status);

// The text of a status error: "HTTP 503 Service Unavailable for <url>",
// "HTTP 599 <unknown status code> for <url>" for a code without a phrase.
std::string status_error(long status, std::string_view url);

class Client {
 public:
  // Throws velka::Error when libcurl cannot be initialised.
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const { return options_; }

  // Both throw velka::Error, naming the URL, when the URL is not a
  // well-formed http/https address, a header is malformed, or the transfer
  // fails (connection, TLS, timeout, too slow, too many redirects, body too
  // large).
  // Thread-safe: one Client may serve many threads at once.
  Response get(const std::string& url, const Headers& extra_headers = {}) const;
  // A GET whose body may be at most `max_body` bytes (or the client's own
  // limit, when that is smaller and set).
  Response get_capped(const std::string& url, std::size_t max_body,
                      const Headers& extra_headers = {}) const;
  // Sends `body` as is; set its Content-Type in `extra_headers`.
  Response post(const std::string& url, std::string_view body,
                const Headers& extra_headers = {}) const;

 private:
  ClientOptions options_;
  std::unique_ptr<detail::HandlePool> pool_;
};

}  // namespace velka::http
