#include "shared/core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

#include "shared/core/error.h"
#include "shared/core/text.h"

namespace velka::http {

namespace {

// libcurl's global state is set up once per process and never torn down:
// clients live until exit, and curl_global_cleanup is not thread-safe.
void init_curl_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    throw Error(std::string("HTTP client: libcurl initialisation failed: ") +
                curl_easy_strerror(rc));
  }
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Rejects what would let a caller's value break out of its header line.
void check_header(const std::string& url, const std::pair<std::string, std::string>& h) {
  bool name_ok = !h.first.empty();
  for (unsigned char c : h.first) name_ok = name_ok && is_token_char(c);
  bool value_ok = h.second.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
  if (!name_ok || !value_ok) {
    throw Error("request to " + url + " refused: invalid header field \"" + h.first + "\"");
  }
}

// Only http and https are ever fetched: a feed or a redirect must not make
// the program read local files or talk other protocols.
void check_url(const std::string& url) {
  // curl reads the text only up to a NUL byte; the rest must not vanish.
  if (url.find('\0') != std::string::npos) throw Error("invalid URL " + url + ": NUL byte");
  CURLU* u = curl_url();
  if (!u) throw Error("request to " + url + " failed: out of memory");
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  char* scheme = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
  std::string s = scheme ? scheme : "";
  curl_free(scheme);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) {
    throw Error("invalid URL " + url + ": " + curl_url_strerror(rc));
  }
  if (s != "http" && s != "https") {
    throw Error("refused URL " + url + ": only http and https are allowed");
  }
}

// Owns the curl_slist of one request.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw Error("HTTP client: out of memory");
    list = next;
  }
};

// What the callbacks of one transfer fill in.
struct Transfer {
  std::size_t max_body = 0;
  bool body_too_large = false;
  bool out_of_memory = false;
  Response response;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t bytes = size * n;
  if (t->max_body != 0 && t->response.body.size() + bytes > t->max_body) {
    t->body_too_large = true;
    return 0;  // makes curl abort with CURLE_WRITE_ERROR
  }
  // No exception may cross libcurl's C frames: the failure is passed on
  // once the transfer has returned.
  try {
    t->response.body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
    return 0;
  }
  return bytes;
}

// Header lines arrive with their CR LF; field names and values lose it
// with the optional white space around them.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

// Called once per header line of every response, redirects and interim
// 1xx answers included; a status line starts a new set, so the last
// response's fields are what remains.
void add_header_line(Headers& headers, std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    headers.clear();
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!headers.empty()) {
      headers.back().second += ' ';
      headers.back().second += text::trim_ascii(line, kHeaderBlanks);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(text::trim_ascii(line.substr(0, colon), kHeaderBlanks)),
                         std::string(text::trim_ascii(line.substr(colon + 1), kHeaderBlanks)));
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t bytes = size * n;
  try {
    add_header_line(t->response.headers, std::string_view(data, bytes));
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;  // passed on as on_body does
    return 0;
  }
  return bytes;
}

}  // namespace

// Idle easy handles kept for reuse: a handle keeps its connection, DNS and
// TLS session caches across curl_easy_reset, so later requests to the same
// host skip the handshakes. Each request owns its handle exclusively.
namespace detail {

struct HandlePool {
  std::mutex mutex;
  std::vector<CURL*> idle;

  ~HandlePool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    CURL* h = curl_easy_init();
    if (!h) throw Error("HTTP client: cannot create a curl handle");
    return h;
  }

  void give_back(CURL* h) {
    static constexpr std::size_t kMaxIdle = 16;
    // Drops the pointers to the finished request's buffers and callbacks.
    curl_easy_reset(h);
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdle) {
      idle.push_back(h);
    } else {
      curl_easy_cleanup(h);
    }
  }
};

}  // namespace detail

namespace {

// Returns a handle to its pool on every exit path.
class Lease {
 public:
  explicit Lease(detail::HandlePool& pool) : pool_(pool), handle_(pool.take()) {}
  ~Lease() { pool_.give_back(handle_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  CURL* get() const { return handle_; }

 private:
  detail::HandlePool& pool_;
  CURL* handle_;
};

}  // namespace

Client::Client(ClientOptions options)
    : options_(std::move(options)), pool_(std::make_unique<detail::HandlePool>()) {
  init_curl_once();
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

namespace {

// Zero (or a negative value) is no limit; huge values are clamped rather
// than overflowing.
long timeout_ms(std::chrono::seconds timeout) {
  constexpr long long kMaxSeconds = std::numeric_limits<long>::max() / 1000;
  long long s = timeout.count();
  if (s <= 0) return 0;
  return static_cast<long>(std::min(s, kMaxSeconds) * 1000);
}

// Sets every option of one request on `h` (a freshly reset handle).
// `body` is null for GET.
void configure(CURL* h, const ClientOptions& opt, const std::string& url,
               const std::string_view* body, const HeaderList& headers, Transfer& t,
               char* error_text) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, opt.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms(opt.timeout));
  if (opt.low_speed_bytes > 0 && opt.low_speed_time.count() > 0) {
    constexpr std::size_t kMaxLong = static_cast<std::size_t>(std::numeric_limits<long>::max());
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::min(opt.low_speed_bytes, kMaxLong)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout_ms(opt.low_speed_time) / 1000);
  }
  if (!opt.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, opt.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (body) {
    // Never a null pointer: curl would then read the body from stdin.
    const char* data = body->empty() ? "" : body->data();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
  }
}

Response perform(CURL* h, const ClientOptions& opt, const std::string& url,
                 const std::string_view* body, const Headers& extra_headers) {
  check_url(url);
  HeaderList headers;
  for (const auto& field : extra_headers) {
    check_header(url, field);
    // "Name;" is curl's way of sending a field with an empty value.
    headers.add(field.second.empty() ? field.first + ";" : field.first + ": " + field.second);
  }
  if (body) headers.add("Expect:");  // no 100-continue round trip for large bodies

  Transfer t;
  t.max_body = opt.max_body;
  char error_text[CURL_ERROR_SIZE] = {0};
  configure(h, opt, url, body, headers, t, error_text);
  CURLcode rc = curl_easy_perform(h);

  const char* method = body ? "POST " : "GET ";
  if (t.out_of_memory) throw std::bad_alloc();
  if (t.body_too_large) {
    throw Error(method + url + " failed: response body exceeds " + std::to_string(opt.max_body) +
                " bytes");
  }
  if (rc != CURLE_OK) {
    std::string detail = error_text[0] ? error_text : curl_easy_strerror(rc);
    throw Error(method + url + " failed: " + detail);
  }

  Response& r = t.response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  r.url = effective ? effective : url;
  r.content_type = r.header("content-type").value_or("");
  return std::move(r);
}

}  // namespace

Response Client::get(const std::string& url, const Headers& extra_headers) const {
  Lease lease(*pool_);
  return perform(lease.get(), options_, url, nullptr, extra_headers);
}

Response Client::get_capped(const std::string& url, std::size_t max_body,
                            const Headers& extra_headers) const {
  ClientOptions capped = options_;
  if (max_body != 0 && (capped.max_body == 0 || max_body < capped.max_body)) capped.max_body = max_body;
  Lease lease(*pool_);
  return perform(lease.get(), capped, url, nullptr, extra_headers);
}

Response Client::post(const std::string& url, std::string_view body,
                      const Headers& extra_headers) const {
  Lease lease(*pool_);
  return perform(lease.get(), options_, url, &body, extra_headers);
}

}  // namespace velka::http
