#pragma once
// Fake VirusTotal and URLhaus services on one local server: answers are
// registered per indicator, every request is recorded.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"
#include "velka-ti/ioc/enrich.h"

namespace velka::ioc::testing {

// A VirusTotal answer: the three fields it fills, answered.
inline EnrichResult vt_result(std::optional<int> score, std::optional<int> hits,
                              std::optional<std::string> first_seen) {
  EnrichResult r;
  r.vt_score = score;
  r.vt_hits = hits;
  r.first_seen = std::move(first_seen);
  r.answered = true;
  return r;
}

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  std::string location;  // sent as Location when set
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::string value;  // the last path segment (VT) or the form field (URLhaus)
  std::string field;  // the form field's name (URLhaus)
  std::string key;    // x-apikey or Auth-Key
  std::string content_type;
  std::string user_agent;
};

class FakeServices {
 public:
  // VT: GET /api/v3/<collection>/<value>; unregistered values get 404.
  // URLhaus: POST /v1/<endpoint>/; unregistered values get no_results.
  FakeServices() {
    auto& s = server_.server();
    s.Get(R"(/api/v3/([a-z_]+)/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen{"GET", req.path, req.matches[2], "", req.get_header_value("x-apikey"), "",
                       req.get_header_value("User-Agent")};
      answer(vt_, seen, res, Answer{404, R"({"error":{"code":"NotFoundError"}})"});
    });
    s.Post(R"(/v1/([a-z]+)/)", [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen{"POST", req.path, "", "", req.get_header_value("Auth-Key"),
                       req.get_header_value("Content-Type"), req.get_header_value("User-Agent")};
      for (const auto& [name, value] : req.params) seen.field = name, seen.value = value;
      answer(urlhaus_, seen, res, Answer{200, R"({"query_status":"no_results"})"});
    });
    server_.start();
  }

  // "http://127.0.0.1:PORT"
  std::string base() const { return server_.url(""); }

  void vt(const std::string& value, Answer a) { set(vt_, value, std::move(a)); }
  void urlhaus(const std::string& value, Answer a) { set(urlhaus_, value, std::move(a)); }
  // Called for every request before its answer is chosen; returning a
  // status other than 0 answers with it (an empty body).
  void intercept(std::function<int()> f) {
    std::lock_guard lock(mutex_);
    intercept_ = std::move(f);
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  void set(std::map<std::string, Answer>& m, const std::string& value, Answer a) {
    std::lock_guard lock(mutex_);
    m[value] = std::move(a);
  }

  void answer(const std::map<std::string, Answer>& m, const SeenRequest& seen, httplib::Response& res,
              const Answer& fallback) {
    Answer a = fallback;
    std::function<int()> intercept;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
      if (auto it = m.find(seen.value); it != m.end()) a = it->second;
      intercept = intercept_;
    }
    if (intercept) {
      if (int status = intercept()) {
        res.status = status;
        return;
      }
    }
    if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    res.set_content(a.body, a.content_type);
  }

  mutable std::mutex mutex_;
  std::map<std::string, Answer> vt_;
  std::map<std::string, Answer> urlhaus_;
  std::function<int()> intercept_;
  std::vector<SeenRequest> requests_;
  velka::test::LocalServer server_;  // last: stopped before the maps go
};

}  // namespace velka::ioc::testing
