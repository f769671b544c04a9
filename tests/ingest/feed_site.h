#pragma once
// A local web site for feed-run tests and benchmarks: fixed routes, a log of
// every request path in arrival order, an optional fixed delay before each
// answer, and generated feeds ("/gen/<n>.xml", RSS with `entries` items
// linking "/gen/<n>/<m>") for runs over many feeds.
//
// One cpp-httplib server answers only a handful of requests at a time
// whatever its thread count (beyond about four, answers queue), so the
// generated feeds are spread over several servers: feed n and its pages
// live on server n % servers, and many feed tasks are never held up by
// the test site itself.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/support.h"

namespace velka::test {

// The generated article page of feed n, entry m: enough prose for the
// selector text, one indicator and one CVE.
inline std::string generated_page(int n, int m) {
  std::string id = std::to_string(n) + "-" + std::to_string(m);
  std::string words;
  for (int i = 0; i < 70; ++i) words += "analysts observed activity ";
  return "<html><body><article><h1>Report " + id + "</h1><p>" + words +
         "The campaign used the server 45.77." + std::to_string(n % 256) + "." + std::to_string(m % 256) +
         " and exploited CVE-2024-1234.</p>"
         "</article></body></html>";
}

// Generated pages go out uncompressed: cpp-httplib compresses every text/*
// answer (with brotli at its slowest setting when the client accepts it),
// which would make the site, not the program under test, the cost of a run.
inline constexpr const char* kGeneratedPageType = "application/xhtml+xml; charset=utf-8";

class FeedSite {
 public:
  // The page of generated feed n, entry m; called from the server threads.
  using PageMaker = std::function<std::string(int n, int m)>;

  // `threads` answer at once (requests beyond them queue in the server);
  // each answer waits `delay` first.
  explicit FeedSite(std::size_t threads = 32, std::chrono::milliseconds delay = {},
                    int generated_entries = 20, int servers = 1, PageMaker page = generated_page)
      : delay_(delay), generated_entries_(generated_entries), page_(std::move(page)) {
    for (int i = 0; i < std::max(servers, 1); ++i) {
      auto server = std::make_unique<LocalServer>();
      server->server().new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
      server->server().Get(R"(/.*)", [this, i](const httplib::Request& req, httplib::Response& res) {
        answer(i, req, res);
      });
      server->start();
      servers_.push_back(std::move(server));
    }
  }

  // A URL of the fixed routes (server 0).
  std::string url(const std::string& path) const { return servers_[0]->url(path); }
  // The URL of generated feed n.
  std::string generated_feed_url(int n) const {
    return servers_[n % servers_.size()]->url("/gen/" + std::to_string(n) + ".xml");
  }

  void route(const std::string& path, std::string body, std::string type = "text/html",
             int status = 200, httplib::Headers headers = {}) {
    std::lock_guard lock(mu_);
    routes_[path] = {status, std::move(body), std::move(type), std::move(headers)};
  }

  // Every request path (with its query), in arrival order.
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return log_;
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& p : log_) n += p == path;
    return n;
  }

 private:
  struct Route {
    int status = 404;
    std::string body, type = "text/html";
    httplib::Headers headers;
  };

  Route generated(int server, const std::string& path) {
    int n = -1, m = -1;
    char tail = 0;
    if (std::sscanf(path.c_str(), "/gen/%d.xm%c", &n, &tail) == 2 && tail == 'l') {
      std::string items;
      for (int i = 0; i < generated_entries_; ++i) {
        items += "<item><title>Report " + std::to_string(n) + "-" + std::to_string(i) + "</title><link>" +
                 servers_[server]->url("/gen/" + std::to_string(n) + "/" + std::to_string(i)) + "</link></item>";
      }
      return {200, "<rss version=\"2.0\"><channel><title>Gen " + std::to_string(n) + "</title>" + items +
                       "</channel></rss>",
              "application/rss+xml", {}};
    }
    if (std::sscanf(path.c_str(), "/gen/%d/%d", &n, &m) == 2) return {200, page_(n, m), kGeneratedPageType, {}};
    return {};
  }

  void answer(int server, const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (!req.params.empty()) {
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + (v.empty() ? "" : "=" + v);
      path += query;
    }
    Route r;
    {
      std::lock_guard lock(mu_);
      log_.push_back(path);
      auto it = routes_.find(path);
      if (it != routes_.end()) r = it->second;
    }
    if (r.status == 404 && r.body.empty() && path.rfind("/gen/", 0) == 0) r = generated(server, path);
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    res.set_content(r.body, r.type.c_str());
  }

  std::chrono::milliseconds delay_;
  int generated_entries_;
  PageMaker page_;
  std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> log_;
  // Last: stopped before the members they serve from.
  std::vector<std::unique_ptr<LocalServer>> servers_;
};

}  // namespace velka::test
