#pragma once
// A TAXII 2.1 reader for the tests, on plain HTTP requests: discovery, API
// root, collections and every object page of a collection.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velka::test {

struct TaxiiAnswer {
  int status = 0;
  std::string content_type;
  httplib::Headers headers;
  nlohmann::json body;  // null when the body is not JSON
};

class TaxiiReader {
 public:
  TaxiiReader(const std::string& host, int port, std::string key = "") : client_(host, port), key_(std::move(key)) {
    client_.set_connection_timeout(5);
    client_.set_read_timeout(30);
  }

  TaxiiAnswer get(const std::string& path) {
    httplib::Headers h{{"Accept", "application/taxii+json;version=2.1"}};
    if (!key_.empty()) h.emplace("Authorization", "Bearer " + key_);
    TaxiiAnswer a;
    auto res = client_.Get(path.c_str(), h);
    if (!res) return a;
    a.status = res->status;
    a.content_type = res->get_header_value("Content-Type");
    a.headers = res->headers;
    a.body = nlohmann::json::parse(res->body, nullptr, false);
    if (a.body.is_discarded()) a.body = nullptr;
    return a;
  }

  // Every object of a collection, page by page, following `next` from the
  // API root named by discovery. Fails the test on a non-200 page.
  std::vector<nlohmann::json> read_all(const std::string& collection, int limit) {
    return walk(collection, limit).objects;
  }

  struct Walk {
    std::vector<nlohmann::json> objects;
    std::string last_added;  // X-TAXII-Date-Added-Last of the last page with objects
  };
  // read_all, with `added_after` when not empty; fails the test when the
  // date-added headers of the pages ever go back.
  Walk walk(const std::string& collection, int limit, const std::string& added_after = "") {
    const TaxiiAnswer d = get("/taxii2/");
    EXPECT_EQ(d.status, 200);
    const std::string root_url = d.body.value("default", "");
    // "http://host:port/taxii2/api/" -> "/taxii2/api/"
    const std::string root = root_url.substr(root_url.find('/', std::string("http://").size()));
    EXPECT_EQ(get(root).status, 200);
    const TaxiiAnswer cols = get(root + "collections/");
    bool listed = false;
    for (const auto& c : cols.body["collections"]) listed = listed || c["id"] == collection;
    EXPECT_TRUE(listed) << collection;

    Walk out;
    std::string next;
    for (int pages = 0; pages < 100000; ++pages) {
      std::string path = root + "collections/" + collection + "/objects/?limit=" + std::to_string(limit);
      if (!added_after.empty()) path += "&added_after=" + httplib::detail::encode_query_param(added_after);
      if (!next.empty()) path += "&next=" + httplib::detail::encode_query_param(next);
      const TaxiiAnswer page = get(path);
      EXPECT_EQ(page.status, 200) << path;
      if (page.status != 200) break;
      for (const auto& o : page.body["objects"]) out.objects.push_back(o);
      const std::string first = httplib::detail::get_header_value(page.headers, "X-TAXII-Date-Added-First", 0, "");
      const std::string last = httplib::detail::get_header_value(page.headers, "X-TAXII-Date-Added-Last", 0, "");
      if (!page.body["objects"].empty()) {
        EXPECT_LE(out.last_added, first) << path;
        EXPECT_LE(first, last) << path;
        out.last_added = last;
      }
      if (!page.body.value("more", false)) break;
      next = page.body.value("next", "");
      EXPECT_FALSE(next.empty());
      if (next.empty()) break;
    }
    return out;
  }

 private:
  httplib::Client client_;
  std::string key_;
};

}  // namespace velka::test
