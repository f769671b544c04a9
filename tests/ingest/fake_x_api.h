#pragma once
// A local stand-in for the X API for tests and benchmarks: recent search,
// user lookup and user timelines on 127.0.0.1. Each route path (without
// its query) answers from a queue of scripted responses, the last one
// repeating; unscripted paths answer 404. Every request is logged with its
// query and Authorization header.
#include <httplib.h>

#include <deque>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace velka::test {

struct FakeAnswer {
  int status = 200;
  std::string body;
  httplib::Headers headers;
};

struct FakeRequest {
  std::string path;
  std::map<std::string, std::string> params;
  std::string authorization;
};

// One post of a fake response: {"id", "text", and the given extras}.
inline std::string fake_post(const std::string& id, const std::string& text_json,
                             const std::string& extra = R"(,"created_at":"2026-12-29T10:00:00.000Z","author_id":"42")") {
  return R"({"id":")" + id + R"(","text":)" + text_json + extra + "}";
}

class FakeXApi {
 public:
  explicit FakeXApi(std::size_t threads = 8) {
    server_.server().new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res);
    });
    server_.start();
  }

  // "http://127.0.0.1:PORT", the API base of a run against this fake.
  std::string base() const { return server_.url(""); }
  std::string url(const std::string& path) const { return server_.url(path); }

  // Appends to the queue of `path` ("/2/users/7/tweets").
  void script(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mu_);
    queues_[path].push_back(std::move(answer));
  }
  void script_json(const std::string& path, std::string body) { script(path, {200, std::move(body), {}}); }

  // Answers for requests the queues do not cover, such as one body per
  // search query; set before the first request.
  std::function<std::optional<FakeAnswer>(const httplib::Request&)> fallback;

  std::vector<FakeRequest> requests() {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::vector<FakeRequest> requests_to(const std::string& path) {
    std::vector<FakeRequest> out;
    for (FakeRequest& r : requests()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    FakeAnswer a{404, "{}", {}};
    {
      std::lock_guard lock(mu_);
      FakeRequest logged{req.path, {}, req.get_header_value("Authorization")};
      for (const auto& [k, v] : req.params) logged.params[k] = v;
      log_.push_back(std::move(logged));
      auto q = queues_.find(req.path);
      if (q != queues_.end() && !q->second.empty()) {
        a = q->second.front();
        if (q->second.size() > 1) q->second.pop_front();
      } else if (fallback) {
        if (auto f = fallback(req)) a = std::move(*f);
      }
    }
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    // With a parameter, as the service sends it: the local server
    // compresses a bare "application/json" (at brotli's slowest setting),
    // which would make the fake, not the program, the cost of a run.
    res.set_content(a.body, "application/json; charset=utf-8");
  }

  LocalServer server_;
  std::mutex mu_;
  std::map<std::string, std::deque<FakeAnswer>> queues_;
  std::vector<FakeRequest> log_;
};

}  // namespace velka::test
