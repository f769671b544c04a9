/*
 * Serves canned answers to GET requests over one or more local servers. Each request runs through
 * answer() on a server thread: its target is rebuilt and logged, then looked up among the fixed
 * routes, then among the generated feeds and pages, and failing both it gets the `missing` answer.
 * mu_ guards the routes, the log and the latest headers, which tests use while requests come in;
 * options_ is read without it because it stays unchanged after construction.
 */
#include "tests/support/fake_site.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

namespace velka::test {

namespace {

// httplib has already decoded the path and parameters and nothing is encoded again, so a request
// for "/x?q=a%20b" is logged and looked up as "/x?q=a b".
std::string target_of(const httplib::Request& req) {
  std::string target = req.path;
  char sep = '?';
  for (const auto& [k, v] : req.params) {
    target += sep + k + (v.empty() ? "" : "=" + v);
    sep = '&';
  }
  return target;
}

}  // namespace

std::string generated_page(int n, int m) {
  std::string id = std::to_string(n) + "-" + std::to_string(m);
  std::string words;
  for (int i = 0; i < 70; ++i) words += "analysts observed activity ";
  return "<html><body><article><h1>Report " + id + "</h1><p>" + words +
         "The campaign used the server 45.77." + std::to_string(n % 256) + "." + std::to_string(m % 256) +
         " and exploited CVE-2024-1234.</p>"
         "</article></body></html>";
}

FakeSite::FakeSite(SiteOptions options) : options_(std::move(options)) {
  const std::size_t threads = options_.threads;
  // At least one server is made even for a count of 0, since url() and port() use servers_[0] and
  // feeds are spread by a modulo over the size.
  for (int i = 0; i < std::max(options_.servers, 1); ++i) {
    auto server = std::make_unique<LocalServer>();
    // httplib takes ownership of the pool and deletes it when the server stops listening.
    server->server().new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    const auto index = static_cast<std::size_t>(i);
    server->server().Get(R"((.*))", [this, index](const httplib::Request& req, httplib::Response& res) {
      answer(index, req, res);
    });
    server->start();
    servers_.push_back(std::move(server));
  }
}

std::string FakeSite::url(const std::string& path) const { return servers_[0]->url(path); }

int FakeSite::port() const { return servers_[0]->port(); }

std::string FakeSite::generated_feed_url(int n) const {
  return servers_[static_cast<std::size_t>(n) % servers_.size()]->url("/gen/" + std::to_string(n) + ".xml");
}

void FakeSite::route(const std::string& target, SiteAnswer answer) {
  std::lock_guard lock(mu_);
  routes_[target] = std::move(answer);
}

void FakeSite::route(const std::string& target, std::string body, std::string type, int status,
                     httplib::Headers headers) {
  route(target, SiteAnswer{status, std::move(body), std::move(type), std::move(headers), {}});
}

std::vector<std::string> FakeSite::requests() {
  std::lock_guard lock(mu_);
  return log_;
}

int FakeSite::hits(const std::string& target) {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count(log_.begin(), log_.end(), target));
}

std::string FakeSite::last_header(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = last_headers_.find(name);
  return it == last_headers_.end() ? "" : it->second;
}

SiteAnswer FakeSite::generated(std::size_t server, const std::string& target) const {
  int n = -1, m = -1;
  char tail = 0;
  // sscanf does not report whether literal text after the last conversion matched, so the final
  // "l" is read as a character and compared. "/gen/5.xml" gives n = 5 and tail 'l'; "/gen/3/7"
  // stops after the 3 with a count of 1 and falls through to the page pattern.
  if (std::sscanf(target.c_str(), "/gen/%d.xm%c", &n, &tail) == 2 && tail == 'l') {
    std::string items;
    for (int i = 0; i < options_.generated_entries; ++i) {
      // Links point to the server that answered the feed, which keeps its pages there too.
      items += "<item><title>Report " + std::to_string(n) + "-" + std::to_string(i) + "</title><link>" +
               servers_[server]->url("/gen/" + std::to_string(n) + "/" + std::to_string(i)) + "</link></item>";
    }
    return {200, "<rss version=\"2.0\"><channel><title>Gen " + std::to_string(n) + "</title>" + items +
                     "</channel></rss>",
            "application/rss+xml", {}, {}};
  }
  if (std::sscanf(target.c_str(), "/gen/%d/%d", &n, &m) == 2) {
    return {200, options_.page ? options_.page(n, m) : generated_page(n, m), kGeneratedPageType, {}, {}};
  }
  return options_.missing;
}

void FakeSite::answer(std::size_t server, const httplib::Request& req, httplib::Response& res) {
  const std::string target = target_of(req);
  std::optional<SiteAnswer> routed;
  {
    // The lock covers only the bookkeeping. Held during the waits below, it would make delayed
    // answers run one after another. The route is copied because route() may replace it once the
    // lock is gone.
    std::lock_guard lock(mu_);
    log_.push_back(target);
    last_headers_ = req.headers;
    if (auto it = routes_.find(target); it != routes_.end()) routed = it->second;
  }
  // A fixed route wins, so a test can replace a single generated feed or page.
  const SiteAnswer a = routed ? std::move(*routed)
                       : target.starts_with("/gen/") ? generated(server, target)
                                                     : options_.missing;
  if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
  if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
  res.status = a.status;
  for (const auto& [k, v] : a.headers) res.set_header(k, v);
  res.set_content(a.body, a.type);
}

}  // namespace velka::test
