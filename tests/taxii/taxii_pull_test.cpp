// The TAXII pull against small local TAXII 2.1 servers written for the case.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/taxii/taxii_pull.h"

namespace velka::test {
namespace {

using nlohmann::json;

TEST(JoinUrl, ExactlyOneSlash) {
  static const struct {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"http://h/taxii/", "/api/", "http://h/taxii/api/"},
      {"http://h/taxii", "api/", "http://h/taxii/api/"},
      {"http://h/taxii//", "//api", "http://h/taxii/api"},
  };
  for (const auto& c : cases) EXPECT_EQ(taxii::join_url(c.a, c.b), c.want);
}

// A TAXII server with one API root, two collections and `objects` served
// two per page. Requests are recorded.
class PullFrom : public ::testing::Test {
 protected:
  // The handlers capture `this` and read `discovery_root`, `collections` and `objects` when a
  // request comes in, not when they are registered. A test can therefore change these members
  // after SetUp, or between two pulls, without restarting the server.
  void SetUp() override {
    auto& s = srv.server();
    s.Get("/taxii2/", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      json d = {{"title", "T"}, {"api_roots", json::array({discovery_root})}};
      res.set_content(d.dump(), "application/taxii+json;version=2.1");
    });
    s.Get("/root1/collections/", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(collections.dump(), "application/taxii+json;version=2.1");
    });
    // The pattern is matched against the decoded path, so the id "c 2#x" arrives here as one
    // segment although it holds a space and a '#'.
    s.Get(R"(/root1/collections/([^/]+)/objects/)", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      // `target` is the request line as sent, still percent-encoded, while `path` is already
      // decoded. Only the former can show how the client encoded the id. The query is cut off so
      // that all pages of a walk record the same string.
      objects_paths.push_back(req.target.substr(0, req.target.find('?')));
      // The token is simply the index of the first object of the page, and a request without one
      // starts at 0. With five objects the pages start at 0, 2 and 4, and `more` is true, true,
      // false (4 + 2 is not below 5).
      std::size_t start = req.has_param("next") ? std::stoul(req.get_param_value("next")) : 0;
      json page = {{"more", start + 2 < objects.size()}};
      json list = json::array();
      // The upper bound is clamped to the list size, so the page starting at 4 holds one object.
      for (std::size_t i = start; i < std::min(start + 2, objects.size()); ++i) list.push_back(objects[i]);
      page["objects"] = list;
      if (start + 2 < objects.size()) page["next"] = std::to_string(start + 2);
      res.set_content(page.dump(), "application/taxii+json;version=2.1");
    });
    srv.start();
    discovery_root = "/root1/";
  }
  void note(const httplib::Request& req) {
    accepts.push_back(req.get_header_value("Accept"));
    auths.push_back(req.get_header_value("Authorization"));
  }
  // The values are positional and must follow the member order of PullOptions. The second is a
  // path this server has no route for, so a pull that asked for it instead of the root named by
  // discovery would get a 404.
  taxii::PullOptions options(const std::string& title) {
    return {srv.url("/taxii2/"), "/unused/", title, (dir / "pull.db").string(), "k1"};
  }
  void pull(const taxii::PullOptions& o) { taxii::run_taxii_ingest(client, o, out, err); }
  // Opens its own connection to the file, so it sees what the pull left there. Sorting by id keeps
  // the expected rows independent of the order of insertion.
  std::vector<std::string> stored() {
    db::Connection c = db::Connection::open((dir / "pull.db").string());
    return rows(c, "SELECT id, type, raw FROM stix_objects ORDER BY id");
  }

  LocalServer srv;
  TempDir dir;
  http::Client client{taxii::pull_client_options()};
  std::ostringstream out, err;
  std::string discovery_root;
  // The second id holds characters that cannot stand raw in a URL path: an unencoded '#' would
  // begin a fragment and cut the path short.
  json collections = {{"collections",
                       json::array({{{"id", "c-1"}, {"title", "Other"}}, {{"id", "c 2#x"}, {"title", "Wanted"}}})}};
  // Besides plain objects the list has one without an id, one id that comes twice with different
  // content, on different pages, and one object without a type.
  json objects = json::array({{{"id", "indicator--1"}, {"type", "indicator"}, {"z", 1}, {"a", 2}},
                              {{"type", "indicator"}},
                              {{"id", "malware--2"}, {"type", "malware"}},
                              {{"id", "indicator--1"}, {"type", "indicator"}, {"v", 2}},
                              {{"id", "x--5"}}});
  std::vector<std::string> accepts, auths, objects_paths;
};

// Five objects are served but three rows remain: one has no id and is skipped, and two share
// "indicator--1". The pulled count is taken before either is dropped.
TEST_F(PullFrom, EveryPageIntoStixObjects) {
  pull(options("Wanted"));
  EXPECT_EQ(out.str(), "[taxii] connected to " + srv.url("/taxii2/") +
                           "\n[taxii] using collection: c 2#x\n[taxii] pulled 5 objects\n[taxii] stored into " +
                           (dir / "pull.db").string() + "\n");
  EXPECT_EQ(err.str(), "[taxii] skipped 1 objects without a string id\n");
  // The later "indicator--1" replaces the earlier one whole: `z` and `a` are gone, not merged with
  // `v`. An object without a type is kept with an empty type column.
  EXPECT_EQ(stored(), (std::vector<std::string>{
                          R"(indicator--1 | indicator | {"id":"indicator--1","type":"indicator","v":2})",
                          R"(malware--2 | malware | {"id":"malware--2","type":"malware"})", "x--5 |  | {\"id\":\"x--5\"}"}));
  // The collection id travels percent-encoded as one path segment.
  const std::string path = "/root1/collections/c%202%23x/objects/";
  EXPECT_EQ(objects_paths, (std::vector<std::string>{path, path, path}));
  for (const auto& a : accepts) EXPECT_EQ(a, "application/taxii+json;version=2.1");
  for (const auto& a : auths) EXPECT_EQ(a, "Bearer k1");
}

TEST_F(PullFrom, AbsoluteApiRootAndNoKey) {
  discovery_root = srv.url("/root1/");
  taxii::PullOptions o = options("Other");
  o.api_key = "";
  pull(o);
  EXPECT_NE(out.str().find("using collection: c-1\n"), std::string::npos);
  // get_header_value gives "" for an absent header, so this holds when no Authorization is sent at
  // all. "Bearer " with nothing after it would fail.
  for (const auto& a : auths) EXPECT_EQ(a, "");
}

// In the last case "a" does not select the collection titled "A", so titles are compared with
// case, nor the one whose id is "a". The message lists an untitled collection by its id.
TEST_F(PullFrom, Failures) {
  static const struct {
    json collections;
    std::string title;
    std::string error;
  } cases[] = {
      {json::object({{"collections", json::array()}}), "x", "no collection found"},
      {json::object({{"other", 1}}), "x", "collections answer has no member collections"},
      {json::object({{"collections", json::array({{{"title", "A"}}})}}), "x",
       "collections answer: a collection has no string id"},
      {json::object({{"collections", json::array({{{"id", "a"}, {"title", "A"}}, {{"id", "b"}}})}}), "a",
       "no collection titled \"a\"; the server has: \"A\", (untitled b)"},
  };
  for (const auto& c : cases) {
    collections = c.collections;
    EXPECT_EQ(error_of([&] { pull(options(c.title)); }), c.error);
  }
  // The database file may only be created once a collection has been chosen; a failed choice
  // leaves nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "pull.db"));
}

TEST(Pull, AnswersThatAreNotTaxii) {
  LocalServer srv;
  srv.server().Get("/denied/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"title":"no"})", "application/json");
  });
  srv.server().Get("/text/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  srv.start();
  TempDir dir;
  http::Client client(taxii::pull_client_options());
  std::ostringstream out, err;
  // Each call is a complete new pull that returns the error text, so the repeated calls for
  // "/text/" below each send their own request.
  auto run = [&](const std::string& path) {
    return error_of([&] {
      taxii::run_taxii_ingest(client, {srv.url(path), "/api/", "T", (dir / "x.db").string(), ""}, out, err);
    });
  };
  EXPECT_EQ(run("/denied/"), "HTTP 401 Unauthorized for " + srv.url("/denied/") + ": {\"title\":\"no\"}");
  // Only the two ends of the message are compared; the decoder's own wording in between is left
  // open.
  EXPECT_TRUE(run("/text/").starts_with("JSON decode failed for " + srv.url("/text/") + ": ")) << run("/text/");
  EXPECT_TRUE(run("/text/").ends_with("\nBody: hi"));
}

// A server that hands out one paging token for a whole walk, as some do,
// and fails a `next` request without `limit`.
TEST(Pull, OneTokenForTheWholeWalk) {
  LocalServer srv;
  // Handlers run on the server's worker threads, so the lock covers both `targets` and `position`.
  std::mutex m;
  std::vector<std::string> targets;
  // The place in the walk is kept here on the server, as the token says nothing about it.
  std::size_t position = 0;
  srv.server().Get("/t/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"api_roots":["/t/r/"]})", "application/taxii+json;version=2.1");
  });
  srv.server().Get("/t/r/collections/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"collections":[{"id":"c","title":"T"}]})", "application/taxii+json;version=2.1");
  });
  srv.server().Get("/t/r/collections/c/objects/", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    targets.push_back(req.target);
    if (req.has_param("next") && !req.has_param("limit")) {
      res.status = 500;
      return;
    }
    // Only a request without a token rewinds the walk. A client that dropped the token midway
    // would start over at object 0.
    if (!req.has_param("next")) position = 0;
    json page = {{"objects", json::array()}};
    // Seven objects by three give the indexes 0-2, 3-5 and 6. `position` becomes 3, 6 and 9, so
    // the third page is the last. The template argument of min is spelled out because 7 is an int
    // and the other operand a size_t.
    for (std::size_t i = position; i < std::min<std::size_t>(position + 3, 7); ++i) {
      page["objects"].push_back({{"type", "indicator"}, {"id", "indicator--" + std::to_string(i)}});
    }
    position += 3;
    page["more"] = position < 7;
    if (position < 7) page["next"] = "session-1";
    res.set_content(page.dump(), "application/taxii+json;version=2.1");
  });
  srv.start();
  TempDir dir;
  http::Client client(taxii::pull_client_options());
  std::ostringstream out, err;
  taxii::run_taxii_ingest(client, {srv.url("/t/"), "/api/", "T", (dir / "x.db").string(), ""}, out, err);
  EXPECT_NE(out.str().find("[taxii] pulled 7 objects\n"), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "");
  // The second and third requests are identical, so a repeated token alone must not be taken for
  // the end of the walk or for a loop.
  EXPECT_EQ(targets, (std::vector<std::string>{"/t/r/collections/c/objects/?limit=1000",
                                               "/t/r/collections/c/objects/?limit=1000&next=session-1",
                                               "/t/r/collections/c/objects/?limit=1000&next=session-1"}));
  db::Connection c = db::Connection::open((dir / "x.db").string());
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM stix_objects"), 7);
}

// A server with nothing new on a page ends the pull; one that makes up a
// new page for ever is stopped at a bound that the message names, and the
// pages read before stay stored.
TEST(Pull, PagingEndsAndIsBounded) {
  LocalServer srv;
  std::atomic<int> n{0};
  srv.server().Get("/t/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"api_roots":["/t/r/"]})", "application/taxii+json;version=2.1");
  });
  srv.server().Get("/t/r/collections/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"collections":[{"id":"same","title":"Same"},{"id":"endless","title":"Endless"}]})",
                    "application/taxii+json;version=2.1");
  });
  // Each request gets the same object and the same token with `more` set. Page 2 then holds only
  // an id already seen, which is what ends the pull, without an error.
  srv.server().Get("/t/r/collections/same/objects/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"objects":[{"type":"indicator","id":"indicator--1"}],"more":true,"next":"same"})",
                    "application/taxii+json;version=2.1");
  });
  srv.server().Get("/t/r/collections/endless/objects/", [&](const httplib::Request&, httplib::Response& res) {
    // Read once per request so that the id and the token carry the same number. The counter runs
    // on across pulls: the first endless pull gets e0 to e4, the next goes on at e5, so its
    // objects are new as well.
    const int i = n++;
    json page = {{"objects", json::array({{{"type", "indicator"}, {"id", "indicator--e" + std::to_string(i)}}})},
                 {"more", true},
                 {"next", "t" + std::to_string(i)}};
    res.set_content(page.dump(), "application/taxii+json;version=2.1");
  });
  srv.start();
  TempDir dir;
  const std::string db_path = (dir / "x.db").string();
  http::Client client(taxii::pull_client_options());
  std::ostringstream out, err;
  taxii::run_taxii_ingest(client, {srv.url("/t/"), "/api/", "Same", db_path, ""}, out, err);
  EXPECT_EQ(err.str(), "[taxii] page 2 brought no object not seen before; stopping there\n");

  taxii::PullOptions endless{srv.url("/t/"), "/api/", "Endless", db_path, ""};
  endless.max_pages = 5;
  // The stream is shared by all pulls of this test, so it is emptied to leave only the next pull's
  // message.
  err.str("");
  EXPECT_EQ(error_of([&] { taxii::run_taxii_ingest(client, endless, out, err); }),
            "the pull stopped after 5 pages, the most one pull reads");
  EXPECT_EQ(err.str(), "[taxii] the 5 objects of the pages before stay stored\n");
  db::Connection c = db::Connection::open(db_path);
  // The pattern leaves out "indicator--1", which the first pull stored in the same file. The count
  // has to come before the next endless pull, which can add more rows.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM stix_objects WHERE id LIKE 'indicator--e%'"), 5);

  // The page bound is raised again so that the byte bound is reached first. A page body with a
  // one-digit number is 79 bytes: three make 237, and the fourth brings 316, past 300.
  endless.max_pages = taxii::kPullMaxPages;
  endless.max_bytes = 300;
  err.str("");
  const std::string message = error_of([&] { taxii::run_taxii_ingest(client, endless, out, err); });
  EXPECT_TRUE(message.starts_with("the pull stopped after ")) << message;
  EXPECT_TRUE(message.ends_with(" bytes of pages, the most one pull reads (300)")) << message;
}

// The first server answers discovery with a redirect to the second, which counts the requests that
// still carry an Authorization header.
TEST(Pull, KeyIsNotForwardedToAnotherHost) {
  LocalServer other;
  std::atomic<int> leaked{0};
  other.server().Get("/taxii2/", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Authorization")) ++leaked;
    res.set_content(R"({"api_roots":[]})", "application/taxii+json;version=2.1");
  });
  other.start();
  LocalServer first;
  first.server().Get("/taxii2/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/taxii2/"));
  });
  first.start();
  TempDir dir;
  http::Client client(taxii::pull_client_options());
  std::ostringstream out, err;
  // The result is dropped on purpose: how the pull ends after an empty `api_roots` does not matter
  // here, only which headers were sent.
  error_of([&] {
    taxii::run_taxii_ingest(client, {first.url("/taxii2/"), "/none/", "T", (dir / "x.db").string(), "key"}, out,
                            err);
  });
  // The 21 characters are the whole fixed prefix. Without this check, a pull that failed before
  // any answer would also leave the counter at 0 and the test would prove nothing.
  EXPECT_EQ(out.str().substr(0, 21), "[taxii] connected to ");
  EXPECT_EQ(leaked.load(), 0);
}

}  // namespace
}  // namespace velka::test
