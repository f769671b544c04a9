// The TAXII server in-process: address rules, the key check, the query
// rules and the routes, read with plain HTTP requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "tests/taxii/taxii_client.h"
#include "velka-ti/ioc/stix_ids.h"
#include "velka-ti/taxii/taxii_documents.h"
#include "velka-ti/taxii/taxii_pull.h"
#include "velka-ti/taxii/taxii_server.h"

namespace velka::test {
namespace {

using nlohmann::json;

// A refused row is checked for has_value() alone; its other columns are filler. Accepted rows also
// fix the normal form of the text: "[0:0::0]:80" comes back as "[::]:80". Port 65535 passes and
// 65536 does not, any 127.x.x.x address counts as loopback, and IPv6 needs brackets with a colon
// after them, so "::1:80" and "[::1]80" are both refused.
TEST(BindAddress, NumericAddressesOnly) {
  static const struct {
    const char* in;
    bool ok;
    const char* text;
    bool loopback;
    bool unspecified;
  } cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1:8080", true, false},
      {"127.9.9.9:1", true, "127.9.9.9:1", true, false},
      {"0.0.0.0:9000", true, "0.0.0.0:9000", false, true},
      {"[::1]:80", true, "[::1]:80", true, false},
      {"[0:0::0]:80", true, "[::]:80", false, true},
      {"192.0.2.1:65535", true, "192.0.2.1:65535", false, false},
      {"localhost:8080", false, "", false, false},
      {"8080", false, "", false, false},
      {"127.0.0.1:65536", false, "", false, false},
      {"127.0.0.1:", false, "", false, false},
      {"127.0.0.1:-1", false, "", false, false},
      {"::1:80", false, "", false, false},
      {"[::1]80", false, "", false, false},
  };
  for (const auto& c : cases) {
    const auto a = taxii::parse_bind_address(c.in);
    // A mismatch ends the test here, so the reads through a-> below only run on a parsed address.
    ASSERT_EQ(a.has_value(), c.ok) << c.in;
    if (!a) continue;
    EXPECT_EQ(a->text(), c.text) << c.in;
    EXPECT_EQ(a->loopback, c.loopback) << c.in;
    EXPECT_EQ(a->unspecified, c.unspecified) << c.in;
  }
}

// Loopback may be served with no key, and the unspecified address only with one. An empty string
// is not the same as no key: it is refused even on loopback, where std::nullopt passes.
TEST(BindAddress, ExposureNeedsAKey) {
  const auto loopback = *taxii::parse_bind_address("127.0.0.1:1");
  const auto any = *taxii::parse_bind_address("0.0.0.0:1");
  EXPECT_NO_THROW(taxii::check_exposure(loopback, std::nullopt));
  EXPECT_NO_THROW(taxii::check_exposure(any, std::string("k")));
  EXPECT_TRUE(error_of([&] { taxii::check_exposure(any, std::nullopt); }).starts_with("refusing to serve 0.0.0.0:1"));
  EXPECT_TRUE(error_of([&] { taxii::check_exposure(loopback, std::string()); }).starts_with("empty API key"));
}

// The scheme name matches in any case, but exactly one space must follow it and the rest must
// equal the key byte for byte. A tab, a second space, a colon or a trailing space is enough to
// refuse the header.
TEST(CheckBearer, ExactPrefixAndKey) {
  const std::optional<std::string> key = "s3cret";
  static const struct {
    std::optional<std::string_view> header;
    bool allowed;
  } cases[] = {
      {"Bearer s3cret", true},
      {"bearer s3cret", true},
      {"BEARER s3cret", true},
      {"bEaReR s3cret", true},
      {"Bearer: s3cret", false},
      {"Bearer  s3cret", false},
      {"Bearer\ts3cret", false},
      {"Bearer s3cret ", false},
      {"Bearer S3CRET", false},
      {"Bearer s3cre", false},
      {"Bearers3cret", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taxii::check_bearer(c.header, key), c.allowed) << c.header.value_or("(none)");
    // With no key configured every header passes, including a missing one, so the same rows are
    // run again without a key.
    EXPECT_TRUE(taxii::check_bearer(c.header, std::nullopt));
  }
  // A configured key with bytes outside ASCII never matches, not even when the header carries the
  // very same bytes.
  const std::optional<std::string> outside = std::string("k\xc3\xa9");
  EXPECT_FALSE(taxii::check_bearer("Bearer k\xc3\xa9", outside));
}

TEST(ObjectsQuery, LimitNextAndAddedAfter) {
  using P = std::multimap<std::string, std::string>;
  // The limit column is compared only for rows with ok set. A valid limit is moved into 1..5000:
  // "0" gives 1 and "5001" gives 5000. The number must first fit 32 bits, so 4294967295 is cut to
  // 5000 while 4294967296 is an error. Names are case-sensitive, so "LIMIT" is ignored and the
  // default of 1000 stays. A repeated limit or next is an error even when both values agree.
  static const struct {
    P params;
    bool ok;
    std::uint32_t limit;
  } cases[] = {
      {{}, true, 1000},
      {{{"limit", "0"}}, true, 1},
      {{{"limit", "+7"}}, true, 7},
      {{{"limit", "5001"}}, true, 5000},
      {{{"limit", "4294967295"}}, true, 5000},
      {{{"LIMIT", "3"}}, true, 1000},
      {{{"limit", "4294967296"}}, false, 0},
      {{{"limit", "-1"}}, false, 0},
      {{{"limit", "abc"}}, false, 0},
      {{{"limit", ""}}, false, 0},
      {{{"limit", "+"}}, false, 0},
      {{{"limit", "1"}, {"limit", "2"}}, false, 0},
      {{{"next", "nonsense"}}, false, 0},
      {{{"next", taxii::encode_next({"2025-01-01T00:00:00.000Z", 5})},
        {"next", taxii::encode_next({"2025-01-01T00:00:00.000Z", 5})}},
       false,
       0},
      {{{"next", "AAAAAAAAAAU"}}, false, 0},  // a row alone, as tokens were once
      {{{"added_after", "yesterday"}}, false, 0},
      {{{"added_after", "2025-01-15T10:00:00Z"}}, true, 1000},
      {{{"added_after", "0001-01-01T00:00:00Z"}}, true, 1000},
      {{{"added_after", "9999-12-31T23:59:59.999999Z"}}, true, 1000},
      {{{"added_after", "0001-01-01T00:30:00+01:00"}}, false, 0},
      {{{"added_after", "10000-01-01T00:00:00Z"}}, false, 0},
      {{{"added_after", "2025-02-29T00:00:00Z"}}, false, 0},
      {{{"added_after", "2025-01-15T24:00:00Z"}}, false, 0},
      {{{"added_after", "2025-01-15T10:00:00+0200"}}, false, 0},
  };
  // Times are judged after conversion to UTC: 0001-01-01T00:30:00+01:00 would fall in the year
  // before 0001 and is refused, while 0001-01-01T00:00:00Z is the earliest accepted. 2025-02-29
  // fails because 2025 is no leap year.
  for (const auto& c : cases) {
    std::string where;
    // Joins the parameters into a label, as the rows have no name to show in a failure.
    for (const auto& [k, v] : c.params) where += k + "=" + v + "&";
    if (!c.ok) {
      EXPECT_THROW(taxii::parse_objects_query(c.params), Error) << where;
      continue;
    }
    EXPECT_EQ(taxii::parse_objects_query(c.params).limit, c.limit) << where;
  }
  // Both parameters may come together and fill separate fields. The offset is taken off the time,
  // so 12:00:00.5+02:00 becomes 10:00:00.500Z, padded to three decimals.
  const auto q = taxii::parse_objects_query({{"next", taxii::encode_next({"2025-01-15T10:00:00.123Z", 1234567})},
                                             {"added_after", "2025-01-15T12:00:00.5+02:00"}});
  EXPECT_EQ(q.after, (taxii::PageKey{"2025-01-15T10:00:00.123Z", 1234567}));
  EXPECT_EQ(q.added_after, "2025-01-15T10:00:00.500Z");
  // Stored times are text, so every accepted spelling must end in one form: UTC, three decimals, a
  // final Z. In the first row, 23:59:59.9999 at -00:30 gains 30 minutes and passes from 29
  // February to 1 March; the fraction is cut to .999, not rounded up. A lower-case t or z, a blank
  // for the T and a missing zone, read as UTC, are accepted too.
  static const struct {
    const char* in;
    const char* want;
  } times[] = {
      {"1600-02-29T23:59:59.9999-00:30", "1600-03-01T00:29:59.999Z"},
      {"0001-01-01t00:00:00z", "0001-01-01T00:00:00.000Z"},
      {"2024-12-31 23:00:00.1-01:00", "2025-01-01T00:00:00.100Z"},
      {"2025-01-15T10:00:00", "2025-01-15T10:00:00.000Z"},
  };
  for (const auto& t : times) {
    EXPECT_EQ(taxii::parse_objects_query({{"added_after", t.in}}).added_after, t.want) << t.in;
  }
  // A key must survive the trip through its token unchanged, at the ends of both parts: the first
  // and last year, a moment before 1970, a row number over 32 bits and the largest 64-bit one.
  for (const taxii::PageKey& key : {taxii::PageKey{"0001-01-01T00:00:00.000Z", 0},
                                    taxii::PageKey{"1969-12-31T23:59:59.999Z", 1},
                                    taxii::PageKey{"2025-06-30T12:34:56.789Z", std::int64_t{1} << 40},
                                    taxii::PageKey{"9999-12-31T23:59:59.999Z", INT64_MAX}}) {
    EXPECT_EQ(taxii::decode_next(taxii::encode_next(key)), key) << key.added;
  }
}

// Pages keep to the byte limit: fewer objects, and `more`; an object too
// large for any page is left out, with one line each time.
TEST(ObjectsPageSize, PagesKeepToTheByteLimit) {
  TempDir dir;
  const std::string path = (dir / "ti.db").string();
  // Holds the size of each object without blanks, which is the size the log lines must report even
  // when the stored text is longer.
  std::map<std::string, std::size_t> compact;
  {
    db::Connection c = open_seeded(path);
    c.execute_batch("CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT)");
    // With `blanks` set, the row is stored indented, so its text is longer than what a page
    // carries. This tells apart a limit taken on the stored text from one taken on the compact
    // form.
    auto add = [&](const std::string& id, std::size_t pad, bool blanks) {
      const json o = {{"type", "indicator"}, {"id", id}, {"pad", std::string(pad, 'x')}};
      compact[id] = o.dump().size();
      c.execute("INSERT INTO stix_objects(id, type, raw) VALUES (?1, 'indicator', ?2)", id,
                blanks ? o.dump(4) : o.dump());
    };
    // The compact objects are 49 bytes longer than their padding, so 300 gives 349 and 600 gives
    // 649. Two of 349 fit in 1000 bytes and a third would make 1047. On the next page 349 + 649 is
    // 998, which leaves no room for the envelope, so indicator--4 gets a page of its own.
    add("indicator--1", 300, false);
    add("indicator--2", 300, true);
    add("indicator--big", 2000, false);
    add("indicator--huge", 5000, true);
    add("indicator--3", 300, false);
    add("indicator--4", 600, false);
    // Runs after the inserts, because the table was made without dates added and the rows already
    // there must get theirs before they can be paged.
    taxii::prepare_taxii_tables(c, true);
  }
  std::ostringstream err;
  std::vector<std::vector<std::string>> pages;
  taxii::ObjectsQuery q;
  // Ten rounds are a ceiling, so a `more` that never turns false fails the comparison of pages
  // below and does not hang the test.
  for (int n = 0; n < 10; ++n) {
    const taxii::ObjectsPage p = taxii::objects_page(path, taxii::kRawCollection, q, err, 1000);
    EXPECT_LE(p.body.size(), 1000u);
    const json b = json::parse(p.body);
    pages.emplace_back();
    for (const auto& o : b["objects"]) pages.back().push_back(o["id"]);
    if (!b["more"].get<bool>()) break;
    // `next` is read only after `more` was true, since the last page has no such member. Its key
    // becomes the place where the next round starts.
    q.after = taxii::decode_next(b["next"].get<std::string>());
  }
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{
                       {"indicator--1", "indicator--2"}, {"indicator--3"}, {"indicator--4"}}));
  // Three pages are read, but each object left out may be reported just once, so paging has to
  // move past it and not meet it again.
  EXPECT_EQ(err.str(), "[taxii] left out indicator--big of collection osint-taxii-iocs: " +
                           std::to_string(compact["indicator--big"]) +
                           " bytes, more than a page may hold (1000)\n"
                           "[taxii] left out indicator--huge of collection osint-taxii-iocs: " +
                           std::to_string(compact["indicator--huge"]) + " bytes, more than a page may hold (1000)\n");
}

// A plain TCP connection to the server, for clients that do not finish
// their requests.
class RawConnection {
 public:
  // ADD_FAILURE is used because the ASSERT macros return from the function and cannot be used in a
  // constructor. A failed connect is therefore recorded and the test goes on.
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
  }
  ~RawConnection() { close(fd_); }
  // The object owns the descriptor; a copy would close it a second time, perhaps after the number
  // had been given to another socket.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // MSG_NOSIGNAL keeps a write to a connection the server has already closed from raising SIGPIPE
  // and ending the test process. The result is dropped because such a close is an expected outcome
  // here.
  void send(std::string_view s) { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads until the server closes the connection (true) or `wait` passes.
  bool closed_within(std::chrono::milliseconds wait, std::string* got = nullptr) {
    // The deadline is fixed once on the steady clock, so a server that keeps sending data cannot
    // stretch the wait.
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed. Bytes read before that are already in `got`, which is appended to and not cleared,
      // so a caller that reuses the string must empty it first.
      if (n <= 0) return true;
      if (got) got->append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// An in-process server on 127.0.0.1 and a free port.
class Served : public ::testing::Test {
 protected:
  // Settings are copied into the server here, so a test must change db_path, head_timeout, workers
  // or linger before it calls start().
  void start(std::optional<std::string> key = std::nullopt, const char* bind = "127.0.0.1:0") {
    // As taxii-serve does before serving.
    if (std::filesystem::exists(db_path)) {
      // Opening creates a missing database, so this is done only for an existing file.
      // DatabaseProblems needs the path to stay absent after start().
      db::Connection c = db::Connection::open(db_path.string());
      taxii::prepare_taxii_tables(c, true);
    }
    server_ = std::make_unique<taxii::Server>(
        taxii::ServerConfig{db_path.string(), std::move(key), head_timeout, workers, linger});
    // Binding happens on the test's own thread, before serve() runs on the other. Port 0 asks the
    // system for a free port, and the number returned is known to the test as soon as start()
    // returns.
    port_ = server_->bind(*taxii::parse_bind_address(bind));
    thread_ = std::thread([this] { server_->serve(); });
  }
  // stop() has to come first, since join() waits for serve() to return. The two checks cover a
  // test that ended before start() had finished; a std::thread destroyed while joinable would end
  // the process.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  TaxiiReader reader(std::string key = "") { return TaxiiReader("127.0.0.1", port_, std::move(key)); }
  httplib::Client raw() { return httplib::Client("127.0.0.1", port_); }

  // One article with `n` IOCs of `type`, enriched with `hits` hits.
  void seed(const std::vector<std::tuple<std::string, std::string, std::optional<int>>>& iocs) {
    db::Connection c = open_seeded(db_path.string());
    taxii::prepare_taxii_tables(c);
    // The counter makes every article's URL different, so seed() can be called again in one test,
    // also while the server runs.
    const std::int64_t item = insert_item(c, {.url = "https://a.example/" + std::to_string(items_++)});
    for (const auto& [type, value, hits] : iocs) {
      // All IOCs of one call share a day worked out from the counter, already raised above: the
      // first call gives 1 + 1 % 9 = 2, so 2025-01-02, and the second 2025-01-03. Later calls thus
      // sort after earlier ones until the ninth, where 9 % 9 is 0 and the day falls back to 01.
      c.execute("INSERT INTO iocs(item_id, type, value, first_seen_at, ingested_at) VALUES (?1,?2,?3,?4,?4)",
                item, type, value, std::string("2025-01-0") + std::to_string(1 + items_ % 9) + "T00:00:00+00:00");
      // std::nullopt leaves the IOC without an enrichment row, which is a different case from few
      // hits. OR REPLACE lets a second article bring the same value again.
      if (hits) {
        c.execute("INSERT OR REPLACE INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1,?2,?3)", value, type,
                  static_cast<std::int64_t>(*hits));
      }
    }
  }

  TempDir dir;
  // Built from `dir`, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::filesystem::path db_path = dir / "ti.db";
  // Taken from a default ServerConfig, so a test that does not set it runs with the server's own
  // default.
  std::chrono::milliseconds head_timeout = taxii::ServerConfig{}.head_timeout;
  std::size_t workers = 0;
  std::chrono::milliseconds linger = taxii::ServerConfig{}.linger;
  std::unique_ptr<taxii::Server> server_;
  std::thread thread_;
  int port_ = 0;
  int items_ = 0;
};

TEST_F(Served, Documents) {
  start();
  TaxiiReader r = reader();
  const std::string root = "http://127.0.0.1:" + std::to_string(port_) + "/taxii2/api/";
  const TaxiiAnswer d = r.get("/taxii2/");
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.content_type, "application/taxii+json;version=2.1");
  EXPECT_EQ(d.body["default"], root);
  EXPECT_EQ(d.body["api_roots"], json::array({root}));
  const TaxiiAnswer a = r.get("/taxii2/api/");
  EXPECT_EQ(a.body["versions"], json::array({"application/taxii+json;version=2.1"}));
  EXPECT_EQ(a.body["max_content_length"], 10000000);
  // The collection list answers with and without the final slash, unlike /taxii2 and /taxii2/api
  // in the table below, which are 404 without it.
  for (const char* path : {"/taxii2/api/collections", "/taxii2/api/collections/"}) {
    const TaxiiAnswer c = r.get(path);
    ASSERT_EQ(c.body["collections"].size(), 2u);
    EXPECT_EQ(c.body["collections"][0]["id"], "velka-public-iocs");
    EXPECT_EQ(c.body["collections"][1]["media_types"], json::array({"application/stix+json; version=2.1"}));
  }
  static const struct {
    const char* path;
    int status;
  } routes[] = {
      {"/taxii2/api/collections/osint-taxii-iocs", 200},
      {"/taxii2/api/collections/osint%2Dtaxii%2Diocs/", 200},
      {"/taxii2/api/collections/OSINT-TAXII-IOCS", 404},
      {"/taxii2/api/collections/nope/objects/", 404},
      {"/taxii2", 404},
      {"/taxii2/api", 404},
      {"/elsewhere", 404},
  };
  // Ids are compared after percent-decoding, so osint%2Dtaxii%2Diocs is found, but with case, so
  // the upper-case id is not. Errors are TAXII documents too, with the same content type and
  // http_status as a string, not a number.
  for (const auto& c : routes) {
    const TaxiiAnswer ans = r.get(c.path);
    EXPECT_EQ(ans.status, c.status) << c.path;
    EXPECT_EQ(ans.content_type, "application/taxii+json;version=2.1") << c.path;
    if (c.status == 404) {
      EXPECT_EQ(ans.body["http_status"], "404") << c.path;
    }
  }
  EXPECT_EQ(r.get("/taxii2/api/collections/osint-taxii-iocs").body["title"], "OSINT TAXII IOCs");

  httplib::Client h = raw();
  auto post = h.Post("/taxii2/", "x", "text/plain");
  // An httplib result is false when no answer came at all; stopping here keeps the next line from
  // reading through an empty one.
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  auto head = h.Head("/taxii2/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  auto big = h.Get("/taxii2/", {{"X-Pad", std::string(6000, 'a')}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200);  // headers are not payload
}

// Connections that send nothing, or their request head a line at a time,
// hold no worker: a keyed request on a new connection is still answered at
// once.
TEST_F(Served, IdleAndSlowClientsLeaveRoomForOthers) {
  start(std::string("k"));
  // Declared before the trickle thread that writes to `slow`, and that thread is joined before the
  // test ends, so the connections outlive their use.
  std::vector<std::unique_ptr<RawConnection>> idle, slow;
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawConnection>(port_));
  for (int i = 0; i < 15; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    // The blank line that ends a request head is left out on purpose, so the server has to go on
    // waiting for more.
    slow.back()->send("GET /taxii2/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->send("X-Slow: 1\r\n");
      // One header line goes out about every half second, but the pause is cut into steps of 100
      // ms so that the thread sees `done` soon.
      for (int i = 0; i < 5 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Four rounds with 600 ms between them, so the checks are spread over several trickled lines and
  // not made only right after connecting.
  for (int round = 0; round < 4; ++round) {
    httplib::Client h("127.0.0.1", port_);
    h.set_connection_timeout(3);
    h.set_read_timeout(3);
    const auto t0 = std::chrono::steady_clock::now();
    auto res = h.Get("/taxii2/", {{"Authorization", "Bearer k"}});
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(res && res->status == 200) << "round " << round;
    // The client would wait 3 seconds, but anything from 1 second on fails. A starved server thus
    // shows up as a failed check with its round and not as a hang.
    EXPECT_LT(took, std::chrono::seconds(1)) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  done = true;
  trickle.join();
}

// Clients that send their next request as soon as they have an answer
// share the workers with a new one, which is answered at once: a worker
// waits for a connection's next request only while no other one waits.
TEST_F(Served, BusyConnectionsLeaveRoomForANewOne) {
  // Two workers face four connections that each come back after about 20 ms, far within the 500 ms
  // linger. If a worker stayed with its connection whenever the next request came in time, both
  // would be taken for good and the new client below would wait.
  workers = 2;
  linger = std::chrono::milliseconds(500);
  start(std::string("k"));
  std::atomic<bool> done{false};
  std::atomic<int> failed{0};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i) {
    busy.emplace_back([&] {
      httplib::Client h("127.0.0.1", port_);
      h.set_keep_alive(true);
      while (!done) {
        auto res = h.Get("/taxii2/", {{"Authorization", "Bearer k"}});
        // Counted in an atomic and checked after the joins. The busy clients matter as well:
        // making room for another connection must not cost them a request.
        if (!res || res->status != 200) ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well within the wait
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    httplib::Client h("127.0.0.1", port_);
    h.set_read_timeout(3);
    const auto t0 = std::chrono::steady_clock::now();
    auto res = h.Get("/taxii2/api/", {{"Authorization", "Bearer k"}});
    EXPECT_TRUE(res && res->status == 200) << "round " << round;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "round " << round;
  }
  done = true;
  for (auto& t : busy) t.join();
  EXPECT_EQ(failed.load(), 0);
}

// A head not sent in time gets 408; a connection that stays idle, before
// its first request or after an answer, is closed.
TEST_F(Served, HeadsAndIdleWaitsAreTimeBound) {
  head_timeout = std::chrono::milliseconds(800);
  start();
  // Three states side by side: `idle` sends nothing, `slow` never finishes its head, and
  // `answered` sends one whole request and then falls silent.
  RawConnection idle(port_), slow(port_), answered(port_);
  answered.send("GET /taxii2/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  slow.send("GET /taxii2/ HTTP/1.1\r\n");
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // Lines come 200 ms apart for up to 1600 ms, twice the head timeout, so the limit runs out
    // while the client is still sending. The loop stops early once the server has closed.
    for (int i = 0; i < 8 && !done; ++i) {
      slow.send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::string got;
  EXPECT_TRUE(slow.closed_within(std::chrono::seconds(5), &got));
  done = true;
  trickle.join();
  // The answer may be lost when the client was still sending.
  if (!got.empty()) {
    EXPECT_TRUE(got.starts_with("HTTP/1.1 408 ")) << got;
  }
  EXPECT_TRUE(idle.closed_within(std::chrono::seconds(5)));
  // closed_within() appends, so what `slow` received must go before the start of this answer is
  // checked.
  got.clear();
  EXPECT_TRUE(answered.closed_within(std::chrono::seconds(5), &got));
  // The request did not ask for the connection to be closed, so the server answers, waits for
  // another request and then closes by itself.
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
}

TEST_F(Served, DiscoveryOnEveryInterfaceNamesTheHostUsed) {
  start(std::string("k"), "0.0.0.0:0");
  const std::string reached = "http://127.0.0.1:" + std::to_string(port_) + "/taxii2/api/";
  const TaxiiAnswer d = reader("k").get("/taxii2/");
  EXPECT_EQ(d.body["default"], reached);
  // A usable Host field, port included, goes into the links. One with a blank or with quotes and
  // angle brackets, an empty one or none at all falls back to the address and port the client
  // reached.
  static const struct {
    const char* host;  // nullptr: no Host field
    std::string want;
  } cases[] = {
      {"intel.example:8443", "http://intel.example:8443/taxii2/api/"},
      {"bad host", reached},
      {"x\"><y", reached},
      {"", reached},
      {nullptr, reached},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    // Written by hand because an HTTP client library would add a Host field of its own.
    // "Connection: close" makes the end of the answer visible to closed_within().
    conn.send(std::string("GET /taxii2/ HTTP/1.1\r\n") + (c.host ? std::string("Host: ") + c.host + "\r\n" : "") +
              "Authorization: Bearer k\r\nConnection: close\r\n\r\n");
    std::string got;
    EXPECT_TRUE(conn.closed_within(std::chrono::seconds(5), &got));
    // The body starts 4 bytes after the start of the blank line's "\r\n\r\n". With exceptions
    // switched off, a body that is not JSON gives a discarded value, so the next check compares an
    // empty string and fails without throwing.
    const auto body = json::parse(got.substr(got.find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(body.is_object() ? body.value("default", "") : "", c.want) << (c.host ? c.host : "(none)");
  }
}

TEST_F(Served, KeyIsCheckedOnEveryRoute) {
  seed({{"ip", "198.51.100.1", 5}});
  start(std::string("s3cret"));
  for (const char* path : {"/taxii2/", "/taxii2/api/", "/taxii2/api/collections/",
                           "/taxii2/api/collections/velka-public-iocs/",
                           "/taxii2/api/collections/velka-public-iocs/objects/"}) {
    // The default reader has an empty key, which must be refused just like the wrong key below.
    // The 401 also names the scheme to use in WWW-Authenticate.
    const TaxiiAnswer refused = reader().get(path);
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_EQ(httplib::detail::get_header_value(refused.headers, "WWW-Authenticate", 0, ""), std::string("Bearer"));
    EXPECT_EQ(refused.content_type, "application/taxii+json;version=2.1");
    EXPECT_EQ(reader("wrong").get(path).status, 401) << path;
    EXPECT_EQ(reader("s3cret").get(path).status, 200) << path;
  }
  // The field as sent: a blank after the key, or the key in another case,
  // is another key.
  for (const char* field : {"Bearer s3cret ", "Bearer s3cret\t", "Bearer S3CRET", "BEARER s3cret"}) {
    RawConnection conn(port_);
    conn.send(std::string("GET /taxii2/api/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ") + field +
              "\r\nConnection: close\r\n\r\n");
    std::string got;
    EXPECT_TRUE(conn.closed_within(std::chrono::seconds(5), &got));
    // The one row that passes differs only in the case of the scheme name; the other three change
    // the key or what follows it.
    const bool allowed = std::string_view(field) == "BEARER s3cret";
    EXPECT_TRUE(got.starts_with(allowed ? "HTTP/1.1 200 " : "HTTP/1.1 401 ")) << field << ": " << got;
  }
  // Only the first Authorization header counts.
  httplib::Client h = raw();
  auto first_good = h.Get("/taxii2/", {{"Authorization", "Bearer s3cret"}, {"authorization", "Bearer no"}});
  auto first_bad = h.Get("/taxii2/", {{"Authorization", "Bearer no"}, {"authorization", "Bearer s3cret"}});
  ASSERT_TRUE(first_good && first_bad);
  EXPECT_EQ(first_good->status, 200);
  EXPECT_EQ(first_bad->status, 401);
}

TEST_F(Served, CuratedObjects) {
  // Only some rows may come out: an address with 3 hits is in, while one with 2 or with no
  // enrichment is out. The types cve and other stay out even with 9 hits.
  seed({{"ip", "198.51.100.1", 3},
        {"ip", "198.51.100.2", 2},
        {"ip", "198.51.100.3", std::nullopt},
        {"ip", "2001:db8::1", 9},
        {"cve", "CVE-2024-0001", 9},
        {"domain", "o'brien\\x.example", 4},
        {"other", "whatever", 9}});
  seed({{"ip", "198.51.100.1", 3}});  // the same indicator under a second article
  start();
  const auto objects = reader().read_all("velka-public-iocs", 2);
  std::vector<std::string> patterns;
  for (const auto& o : objects) {
    patterns.push_back(o["pattern"]);
    EXPECT_EQ(o["type"], "indicator");
    EXPECT_EQ(o["spec_version"], "2.1");
    EXPECT_EQ(o["created"], o["valid_from"]);
    // Rows are seeded with +00:00 and no fraction; the objects carry the same moment in the Z form
    // with milliseconds.
    EXPECT_TRUE(o["created"].get<std::string>().ends_with("T00:00:00.000Z")) << o.dump();
  }
  // Objects come in the order they were added, and the type ip is split into ipv4-addr and
  // ipv6-addr by its value. Quotes and backslashes are escaped inside the pattern, so o'brien\x
  // becomes o\'brien\\x. The address seeded twice appears once.
  EXPECT_EQ(patterns, (std::vector<std::string>{"[ipv4-addr:value = '198.51.100.1']",
                                                "[ipv6-addr:value = '2001:db8::1']",
                                                "[domain-name:value = 'o\\'brien\\\\x.example']"}));
  ASSERT_FALSE(objects.empty());
  // The id depends on type and value alone, so it can be worked out here without knowing the row
  // or the article.
  EXPECT_EQ(objects[0]["id"], ioc::indicator_id("ip", "198.51.100.1"));
}

TEST_F(Served, PagingSeesAppendedRowsOnce) {
  std::vector<std::tuple<std::string, std::string, std::optional<int>>> first;
  for (int i = 0; i < 5; ++i) first.emplace_back("domain", "d" + std::to_string(i) + ".example", 5);
  seed(first);
  start();
  TaxiiReader r = reader();
  // Five rows with a limit of 3 leave d3 and d4 for later, so `more` must be true.
  const TaxiiAnswer p1 = r.get("/taxii2/api/collections/velka-public-iocs/objects/?limit=3");
  ASSERT_EQ(p1.body["objects"].size(), 3u);
  ASSERT_TRUE(p1.body["more"].get<bool>());
  // Added between the two pages and dated a day later, so both rows lie past the place in `next`.
  // late.example must turn up, but d0.example was already given and its second row must not bring
  // it back.
  seed({{"domain", "late.example", 5}, {"domain", "d0.example", 5}});
  // The token is put into the URL as it is, so it may hold no character that needs escaping in a
  // query.
  const std::string next = p1.body["next"];
  const TaxiiAnswer p2 =
      r.get("/taxii2/api/collections/velka-public-iocs/objects/?limit=3&next=" + next);
  std::vector<std::string> rest;
  for (const auto& o : p2.body["objects"]) rest.push_back(o["pattern"]);
  EXPECT_EQ(rest, (std::vector<std::string>{"[domain-name:value = 'd3.example']", "[domain-name:value = 'd4.example']",
                                            "[domain-name:value = 'late.example']"}));
  // The second page holds exactly 3 objects, the limit, and is still the last: a full page alone
  // must not set `more`.
  EXPECT_FALSE(p2.body["more"].get<bool>());
  EXPECT_FALSE(p2.body.contains("next"));
}

TEST_F(Served, AddedAfterAndItsHeaders) {
  db::Connection c = open_seeded(db_path.string());
  const std::int64_t item = insert_item(c, {.url = "https://a.example/t"});
  for (const char* t : {"2025-01-01T00:00:00+00:00", "2025-02-01 10:00:00", "2025-03-01T00:00:00.250Z"}) {
    // t[6] is the second digit of the month, which gives h1, h2 and h3 as distinct values. The
    // three times use different spellings, and filtering and headers must treat them alike.
    const std::string value = std::string("h") + t[6] + ".example";
    c.execute("INSERT INTO iocs(item_id, type, value, ingested_at) VALUES (?1,'domain',?2,?3)", item, value,
              std::string(t));
    c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1,'domain',5)", value);
  }
  start();
  httplib::Client h = raw();
  auto res = h.Get("/taxii2/api/collections/velka-public-iocs/objects/?added_after=2025-01-15T00:00:00Z");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["objects"].size(), 2u);
  EXPECT_EQ(res->get_header_value("X-TAXII-Date-Added-First"), "2025-02-01T10:00:00.000Z");
  EXPECT_EQ(res->get_header_value("X-TAXII-Date-Added-Last"), "2025-03-01T00:00:00.250Z");
  // added_after is exclusive: the time of the last row itself returns nothing. An empty page has
  // no dates, so the header is missing and not blank.
  res = h.Get("/taxii2/api/collections/velka-public-iocs/objects/?added_after=2025-03-01T00:00:00.250Z");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"objects":[],"more":false})");
  EXPECT_FALSE(res->has_header("X-TAXII-Date-Added-First"));
  // Any year of four digits.
  res = h.Get("/taxii2/api/collections/velka-public-iocs/objects/?added_after=0001-01-01T00:00:00Z");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["objects"].size(), 3u);
  res = h.Get("/taxii2/api/collections/velka-public-iocs/objects/?added_after=9999-12-31T23:59:59.999Z");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"objects":[],"more":false})");
}

TEST_F(Served, RawObjects) {
  db::Connection c = open_seeded(db_path.string());
  c.execute_batch("CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT)");
  static const char* const raws[][2] = {
      {"indicator--1", R"({ "type": "indicator", "id": "indicator--1", "b": 1, "a": 2 })"},
      {"indicator--2", "not json"},
      {"indicator--3", R"(["indicator"])"},
      {"indicator--4", R"({"type":"indicator"})"},
      {"malware--5", R"({"type":"malware","id":"malware--5"})"},
      {"indicator--6", R"({"type":"indicator","id":"indicator--6","modified":"2025-05-05T00:00:00Z"})"},
  };
  for (const auto& r : raws) {
    // The type is the part of the id before "--", so malware--5 is stored under another type than
    // the rest.
    const std::string type = std::string(r[0]).substr(0, std::string(r[0]).find("--"));
    c.execute("INSERT INTO stix_objects(id, type, raw) VALUES (?1, ?2, ?3)", std::string(r[0]), type,
              std::string(r[1]));
  }
  start();
  httplib::Client h = raw();
  // Two of the six rows are served. The others are not JSON, not an object, without an id, or not
  // an indicator, and are skipped without failing the page. Objects are written anew with sorted
  // keys and no blanks. indicator--6 comes first because its modified time is earlier than the
  // moment start() dated indicator--1.
  auto res = h.Get("/taxii2/api/collections/osint-taxii-iocs/objects/");
  ASSERT_TRUE(res);
  // Stored by an earlier pull without dates added: dated by their own
  // modified time, else when the table got the column.
  EXPECT_EQ(res->body,
            R"({"objects":[{"id":"indicator--6","modified":"2025-05-05T00:00:00Z","type":"indicator"},)"
            R"({"a":2,"b":1,"id":"indicator--1","type":"indicator"}],"more":false})");
  EXPECT_EQ(res->get_header_value("X-TAXII-Date-Added-First"), "2025-05-05T00:00:00.000Z");
  // Compared as text, which works because this form has a fixed width and runs from year to
  // millisecond. The exact value depends on when the test runs.
  EXPECT_GT(res->get_header_value("X-TAXII-Date-Added-Last"), "2025-05-05T00:00:00.000Z");
}

TEST_F(Served, DatabasePathWithUriCharacters) {
  // In an SQLite URI these characters have a meaning: %41 is the letter A, ? starts the options
  // and # the fragment. Put into a URI unescaped, the path would lead to "odd name A", which the
  // last check looks for. It is set before seed() and start(), as both use it.
  db_path = dir / "odd name %41?mode=rwc#x.db";
  seed({{"ip", "198.51.100.9", 5}});
  start();
  auto res = raw().Get("/taxii2/api/collections/velka-public-iocs/objects/");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["objects"].size(), 1u) << res->body;
  EXPECT_FALSE(std::filesystem::exists(dir / "odd name A"));
}

TEST_F(Served, DatabaseProblems) {
  // There is no database yet, so start() skips its preparation. The same server then runs through
  // all three cases, and each answer has to follow the file that is at the path at that moment.
  start();
  httplib::Client h = raw();
  // Missing: 500, and no file is created.
  auto res = h.Get("/taxii2/api/collections/velka-public-iocs/objects/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json::parse(res->body)["http_status"], "500");
  // A read must not leave an empty database behind, which would turn the next request's error into
  // an empty page.
  EXPECT_FALSE(std::filesystem::exists(db_path));
  // Not a database: 500.
  write_file(db_path, std::string(4096, 'x'));
  res = h.Get("/taxii2/api/collections/osint-taxii-iocs/objects/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // A database without the tables: empty pages.
  std::filesystem::remove(db_path);
  { db::Connection c = db::Connection::open(db_path.string()); c.execute_batch("CREATE TABLE x (a)"); }
  // Tables that do not exist yet mean nothing has been collected, so both collections answer 200
  // with an empty page and not 500.
  for (const char* col : {"velka-public-iocs", "osint-taxii-iocs"}) {
    res = h.Get((std::string("/taxii2/api/collections/") + col + "/objects/").c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << col;
    EXPECT_EQ(res->body, R"({"objects":[],"more":false})") << col;
  }
}

}  // namespace
}  // namespace velka::test
