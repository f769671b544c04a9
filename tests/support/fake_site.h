#pragma once
// The local web site of the tests and benchmarks that fetch feeds, pages and
// documents: fixed routes by request target, a log of every request in
// arrival order, optional waits, and generated feeds ("/gen/<n>.xml", RSS
// with `generated_entries` items linking "/gen/<n>/<m>") for runs over many
// feeds.
//
// A request target is the path (the whole absolute URL when the program
// uses the site as its HTTP proxy) followed by the query as "?k=v&k2", the
// parameters in name order and "=" left out for an empty value.
//
// One cpp-httplib server answers only a handful of requests at a time
// whatever its thread count (beyond about four, answers queue), so the
// generated feeds are spread over several servers: feed n and its pages
// live on server n % servers, and many feed tasks are never held up by
// the test site itself. The fixed routes live on server 0.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace velka::test {

// One answer of the site.
struct SiteAnswer {
  int status = 200;
  std::string body;
  std::string type = "text/html";
  httplib::Headers headers;
  std::chrono::milliseconds delay{};  // waited before this answer, after the site's own
};

struct SiteOptions {
  std::size_t threads = 32;           // answers at once per server; more queue
  std::chrono::milliseconds delay{};  // waited before every answer
  int generated_entries = 20;         // items of each generated feed
  int servers = 1;
  SiteAnswer missing{404, "", "text/html", {}, {}};  // for a target without a route
  // The page of generated feed n, entry m (called from the server threads);
  // generated_page when empty.
  std::function<std::string(int n, int m)> page;
};

// The generated article page of feed n, entry m: enough prose for the
// selector text, one indicator and one CVE.
std::string generated_page(int n, int m);

// Generated pages go out uncompressed: cpp-httplib compresses every text/*
// answer (with brotli at its slowest setting when the client accepts it),
// which would make the site, not the program under test, the cost of a run.
inline constexpr const char* kGeneratedPageType = "application/xhtml+xml; charset=utf-8";

class FakeSite {
 public:
  explicit FakeSite(SiteOptions options = {});
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // A URL of the fixed routes ("http://127.0.0.1:PORT" + path).
  std::string url(const std::string& path) const;
  // "http://127.0.0.1:PORT", for a program that uses the site as its proxy.
  std::string base() const { return url(""); }
  int port() const;
  // The URL of generated feed n.
  std::string generated_feed_url(int n) const;

  // Sets (or replaces) the answer to `target`; thread-safe, also while
  // requests come in.
  void route(const std::string& target, SiteAnswer answer);
  void route(const std::string& target, std::string body, std::string type = "text/html", int status = 200,
             httplib::Headers headers = {});

  // Every request target, in arrival order.
  std::vector<std::string> requests();
  int hits(const std::string& target);
  // Header `name` of the latest request ("" before any, or when it had none).
  std::string last_header(const std::string& name);

 private:
  SiteAnswer generated(std::size_t server, const std::string& target) const;
  void answer(std::size_t server, const httplib::Request& req, httplib::Response& res);

  SiteOptions options_;
  std::mutex mu_;
  std::map<std::string, SiteAnswer> routes_;
  std::vector<std::string> log_;
  httplib::Headers last_headers_;
  // Last: stopped before the members they serve from.
  std::vector<std::unique_ptr<LocalServer>> servers_;
};

}  // namespace velka::test
