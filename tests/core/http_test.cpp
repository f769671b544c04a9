/*
 * Exercises the HTTP client end to end against a loopback server, and the helpers that decode text
 * and cut excerpts without one. The fixture registers its routes before starting the server, and
 * most routes take their behaviour from the path or query, so a test states its input in the URL
 * it fetches. Failures are captured as message strings and searched for the URL and a cause. Where
 * no connection may be made, a listening socket stands in for the target and is asked afterwards
 * whether anyone came. Teardown sets a shared flag that releases the stalled route.
 */
#include "shared/core/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "shared/core/error.h"
#include "tests/support/support.h"

namespace velka::http {
namespace {

using velka::test::LocalServer;

using velka::test::error_of;

// A listening TCP socket that never accepts: proves whether anything
// connected to it.
class Tripwire {
 public:
  Tripwire() {
    // Non-blocking mode makes the accept in touched() return -1 at once when nobody has connected;
    // a blocking socket would hang the test there.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // below reads it back. A fixed port could clash with another process.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The kernel completes handshakes into this backlog by itself, so a client's connection
    // succeeds and stays queued until touched() looks for it.
    listen(fd_, 8);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Tripwire() { close(fd_); }
  int port() const { return port_; }
  // Takes one pending connection off the queue and closes it, so a true answer uses up its
  // evidence: a second call reports only a further connection.
  bool touched() const {
    int c = accept(fd_, nullptr, nullptr);
    if (c >= 0) close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = local.server();
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // An absent header or parameter reads as an empty string, so "x=" followed by nothing shows
      // that no X-Probe arrived.
      std::string out = "ua=" + req.get_header_value("User-Agent") +
                        " x=" + req.get_header_value("X-Probe") +
                        " n=" + req.get_param_value("n");
      res.set_content(out, "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body,
                      "application/octet-stream");
    });
    // Body and content type both come from the query, so a test can have arbitrary bytes served
    // under any declared charset.
    s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_param_value("body"), req.get_param_value("type").c_str());
    });
    s.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("size")), 'a'), "text/plain");
    });
    // Each hop redirects to the number below it until 0, so the number in the path is the count of
    // redirects: /hop/3 goes to 2, 1 and 0.
    s.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) {
        // Set on the landing response only, which lets a test tell its fields from those of the
        // redirects before it.
        res.set_header("X-Final", "yes");
        res.set_content("landed", "text/plain");
      } else {
        res.set_redirect(local.url("/hop/" + std::to_string(n - 1)));
      }
    });
    s.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("target"));
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status == 429) res.set_header("Retry-After", "7");
      res.set_content("status body", "text/plain");
    });
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Headers and the first bytes go out at once; the rest never comes
      // until the test ends, so only a whole-request limit can stop it.
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        sink.write("partial", 7);
        // Bounded at 500 waits of 10 ms, about 5 s, so the handler thread ends even if the flag is
        // never set. That is still well beyond the one-second limits the tests put on this route.
        for (int i = 0; i < 500 && !release; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sink.done();
        return true;
      });
    });
    local.start();
  }
  // Runs before the members are destroyed, so a handler still waiting in /stall sees the flag
  // within about 10 ms.
  void TearDown() override { release = true; }

  // Declared before the server so that it is destroyed after it, because the /stall handler reads
  // it from a server thread. Atomic since the test thread writes it meanwhile.
  std::atomic<bool> release{false};
  LocalServer local;
  Client client{ClientOptions{"velka-test/1.0", std::chrono::seconds(10)}};
};

// The last row names an unknown charset: the body is then read as UTF-8, where E9 followed by "!"
// is malformed and turns into U+FFFD.
TEST_F(HttpClientTest, DecodesTextByCharset) {
  static const struct {
    const char* body;
    const char* type;
    const char* want;
  } cases[] = {
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"\x93q\x94 \x80", "text/html; charset=windows-1252", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC"},
      {"caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
      {"caf\xE9!", "text/html; charset=no-such-charset", "caf\xEF\xBF\xBD!"},
  };
  for (const auto& c : cases) {
    httplib::Params params{{"body", c.body}, {"type", c.type}};
    // Percent-encoding carries the raw non-ASCII bytes, and the spaces and semicolons of the type,
    // through the URL unchanged.
    std::string url = local.url("/bytes?" + httplib::detail::params_to_query_str(params));
    Response r = client.get(url);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.text(), c.want) << c.type;
  }
}

// Calls the decoder directly. The number of replacement characters matters: E2 82 is the valid
// start of a longer sequence and collapses into one U+FFFD, while in C0 AF, ED A0 80 and F4 90 80
// 80 no two bytes can begin a valid sequence together, so they give two, three and four. The label
// is matched without regard to case and may be quoted or followed by other parameters.
TEST(HttpDecodeText, CharsetsAndInvalidInput) {
  static const struct {
    const char* body;
    const char* type;
    const char* want;
  } cases[] = {
      {"\xE9t\xE9", "text/plain;charset=\"latin1\"", "\xC3\xA9t\xC3\xA9"},
      {"\xE9t\xE9", "text/plain; CHARSET=Iso-8859-1; format=flowed", "\xC3\xA9t\xC3\xA9"},
      {"ok", "", "ok"},
      // invalid UTF-8: stray continuation, truncated sequence, overlong,
      // surrogate, beyond U+10FFFF
      {"a\x80z", "text/plain; charset=utf-8", "a\xEF\xBF\xBDz"},
      {"a\xE2\x82", "text/plain", "a\xEF\xBF\xBD"},
      {"\xC0\xAF!", "text/plain", "\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"\xED\xA0\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "", "\xF0\x9F\x98\x80"},
      // invalid bytes in a declared legacy charset, and a truncated one
      {"\x82\xA0\xFF", "text/plain; charset=Shift_JIS", "\xE3\x81\x82\xEF\xBF\xBD"},
      {"\x82", "text/plain; charset=Shift_JIS", "\xEF\xBF\xBD"},
      // a name that is not an encoding label is not handed to iconv
      {"x\xE9", "text/plain; charset=../../etc/x", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.body, c.type), c.want) << c.type << " / " << c.body;
  }
  // UTF-16 with a byte-order mark, containing NUL bytes.
  std::string utf16("\xFF\xFE" "h\0i\0", 6);
  EXPECT_EQ(decode_text(utf16, "text/plain; charset=utf-16"), "hi");
}

// The limit of 1024 counts bytes of decoded UTF-8, while the size in the note is that of the raw
// body. Exactly 1024 bytes pass without a note. With 1023 k's and a two-byte character, that
// character would end at 1025, so the cut falls before it. Escape and carriage return become
// U+FFFD, but the newline stays.
TEST(HttpBodyExcerpt, AtMostTheFirstKilobyteMarkedAsCut) {
  const std::string k(1024, 'k');
  static const struct {
    std::string body;
    const char* type;
    std::string want;
  } cases[] = {
      {"oops", "", "oops"},
      {"", "", ""},
      {k, "", k},
      {k + "!", "", k + " [... cut, 1025 bytes in all]"},
      // Cut before a character that would pass the limit.
      {k.substr(1) + "\xC3\xA9", "", k.substr(1) + " [... cut, 1025 bytes in all]"},
      {"line\x1b[2J\r\n", "", "line\xEF\xBF\xBD[2J\xEF\xBF\xBD\n"},
      {std::string(2000, '\xE9'), "text/html; charset=iso-8859-1",
       [] {
         std::string e;
         // Each E9 byte decodes to two bytes, so 512 of the 2000 characters fill the 1024 bytes
         // exactly.
         for (int i = 0; i < 512; ++i) e += "\xC3\xA9";
         return e;
       }() + " [... cut, 2000 bytes in all]"},
      {std::string(10 << 20, 'x'), "", std::string(1024, 'x') + " [... cut, 10485760 bytes in all]"},
  };
  for (const auto& c : cases) {
    Response r;
    r.status = 500;
    r.body = c.body;
    r.content_type = c.type;
    EXPECT_EQ(body_excerpt(r), c.want) << c.body.substr(0, 20);
  }
}

TEST_F(HttpClientTest, DecodesCompressedBodies) {
  std::string want(20000, 'a');
  for (const char* encoding : {"gzip", "br"}) {
    Response r = client.get(local.url("/big?size=20000"), {{"Accept-Encoding", encoding}});
    // Without this check an uncompressed answer would pass the body comparison too. The header
    // keeps naming the encoding although the body is already decoded.
    EXPECT_EQ(r.header("content-encoding").value_or(""), encoding);
    EXPECT_EQ(r.body, want) << encoding;
  }
  // By default the client asks for compression on its own.
  EXPECT_TRUE(client.get(local.url("/big?size=20000")).header("content-encoding").has_value());
}

TEST_F(HttpClientTest, FollowsUpToTenRedirects) {
  // Ten redirects lead from /hop/10 to /hop/0, which is the most the client follows; /hop/11 below
  // needs one more.
  Response r = client.get(local.url("/hop/10"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "landed");
  // The response carries the address it finally came from, not the one requested.
  EXPECT_EQ(r.url, local.url("/hop/0"));
  // Only the final response's fields remain.
  EXPECT_EQ(r.header("x-final").value_or(""), "yes");
  EXPECT_FALSE(r.header("location").has_value());

  std::string url = local.url("/hop/11");
  std::string message = error_of([&] { client.get(url); });
  // The error names the URL the caller asked for, not the hop at which the client gave up.
  EXPECT_NE(message.find(url), std::string::npos) << message;
  EXPECT_NE(message.find("redirect"), std::string::npos) << message;
}

TEST_F(HttpClientTest, ReturnsTheRedirectItselfWhenFollowingIsOff) {
  ClientOptions options{"velka-test/1.0", std::chrono::seconds(10)};
  // With following off a 302 is an ordinary response: its Location stays readable and its url is
  // still the requested one.
  options.follow_redirects = false;
  Response r = Client(options).get(local.url("/hop/1"));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("location").value_or(""), local.url("/hop/0"));
  EXPECT_EQ(r.url, local.url("/hop/1"));
}

TEST_F(HttpClientTest, RefusesOtherSchemesWithoutConnecting) {
  Tripwire wire;
  std::string port = std::to_string(wire.port());
  velka::test::TempDir dir;
  velka::test::write_file(dir / "secret.txt", "TOP-SECRET-CONTENT");
  // Held as std::string so that the URL with an embedded NUL keeps its tail; the 5 counts the NUL
  // and "tail". Cut at the NUL, it would be a valid address of the tripwire and would connect.
  const std::string refused[] = {
      "file://" + (dir / "secret.txt").string(),
      "ftp://127.0.0.1:" + port + "/",
      "gopher://127.0.0.1:" + port + "/",
      "dict://127.0.0.1:" + port + "/",
      "telnet://127.0.0.1:" + port,
      "127.0.0.1:" + port + "/no-scheme",
      "http://",
      "not a url",
      "",
      "http://127.0.0.1:" + port + "/" + std::string("\0tail", 5),
      "http://127.0.0.1:" + port + "/\r\nX-Evil: 1",
  };
  for (const auto& url : refused) {
    std::string message = error_of([&] { client.get(url); });
    EXPECT_NE(message.find(url), std::string::npos) << message;
    // The file's text must not leak into the message either, which would show that it had been
    // read.
    EXPECT_EQ(message.find("TOP-SECRET"), std::string::npos) << message;
    // POST has to refuse the same addresses. A connection from either method would wait in the
    // tripwire's queue until the check after the loop.
    error_of([&] { client.post(url, "x"); });
  }
  EXPECT_FALSE(wire.touched());

  // Redirects to such addresses are refused too.
  for (const auto& target : {"file://" + (dir / "secret.txt").string(),
                             "ftp://127.0.0.1:" + port + "/"}) {
    // The target is encoded so that its own colon and slashes arrive as one parameter value. The
    // first request here is legitimate; only the Location it returns is refused.
    std::string url = local.url("/to?target=" + httplib::detail::encode_query_param(target));
    std::string message = error_of([&] { client.get(url); });
    EXPECT_NE(message.find(url), std::string::npos) << message;
  }
  // Asked again because the check above covered the direct requests only.
  EXPECT_FALSE(wire.touched());
}

TEST_F(HttpClientTest, CapsTheBodySize) {
  Client small{ClientOptions{"", std::chrono::seconds(10), 1000}};
  // A body of exactly the cap is accepted; only more than 1000 bytes is an error.
  EXPECT_EQ(small.get(local.url("/big?size=1000")).body.size(), 1000u);
  // The cap counts decoded bytes, so a small compressed body that expands
  // too far is refused as well.
  for (const char* encoding : {"identity", "gzip"}) {
    // As gzip, 100000 equal letters take far fewer than 1000 bytes on the wire, so counting
    // received bytes would let them through.
    std::string message = error_of(
        [&] { small.get(local.url("/big?size=100000"), {{"Accept-Encoding", encoding}}); });
    EXPECT_NE(message.find("exceeds 1000 bytes"), std::string::npos) << message;
  }
}

TEST_F(HttpClientTest, TimeoutCoversTheWholeBody) {
  // The route holds its response open for about 5 s, so a limit of 1 s has to fire first.
  Client quick{ClientOptions{"", std::chrono::seconds(1)}};
  std::string url = local.url("/stall");
  std::string message = error_of([&] { quick.get(url); });
  EXPECT_NE(message.find(url), std::string::npos) << message;
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
}

TEST_F(HttpClientTest, LowSpeedLimitEndsAStalledTransfer) {
  // The overall limit of 10 s is longer than the route can stall, so the failure has to come from
  // the speed limit of 1024 bytes over one second. The wording "too slow", not "timed out",
  // confirms which one ended it.
  ClientOptions options{"", std::chrono::seconds(10)};
  options.low_speed_bytes = 1024;
  options.low_speed_time = std::chrono::seconds(1);
  Client patient{options};
  // A transfer that keeps moving must not trip the speed limit.
  EXPECT_EQ(patient.get(local.url("/big?size=100000")).body.size(), 100000u);
  std::string url = local.url("/stall");
  std::string message = error_of([&] { patient.get(url); });
  EXPECT_NE(message.find(url), std::string::npos) << message;
  EXPECT_NE(message.find("too slow"), std::string::npos) << message;
}

TEST_F(HttpClientTest, ErrorStatusesAreResponses) {
  for (int status : {404, 500, 429}) {
    std::string url = local.url("/status/" + std::to_string(status));
    Response r = client.get(url);
    EXPECT_EQ(r.status, status);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.body, "status body");
    // A status such as 404 becomes an error only when the caller asks for it through check_status;
    // get itself returns normally.
    std::string message = error_of([&] { r.check_status(); });
    EXPECT_EQ(message, "HTTP " + r.status_text() + " for " + url);
  }
  EXPECT_EQ(client.get(local.url("/status/500")).status_text(), "500 Internal Server Error");
  // 599 has no standard reason phrase, so a fixed placeholder follows the number.
  EXPECT_EQ(client.get(local.url("/status/599")).status_text(), "599 <unknown status code>");
  EXPECT_NO_THROW(client.get(local.url("/status/204")).check_status());
}

TEST_F(HttpClientTest, RetryAfterIsReadable) {
  Response r = client.get(local.url("/status/429"));
  EXPECT_EQ(r.header("retry-after").value_or(""), "7");
  // Field names are looked up without regard to case, and a field that was not sent gives an empty
  // optional, as the 404 below shows.
  EXPECT_EQ(r.header("RETRY-AFTER").value_or(""), "7");
  EXPECT_FALSE(client.get(local.url("/status/404")).header("retry-after").has_value());
}

TEST_F(HttpClientTest, SendsUserAgentAndHeaders) {
  Response r = client.get(local.url("/echo?n=1"), {{"X-Probe", "42"}});
  EXPECT_EQ(r.body, "ua=velka-test/1.0 x=42 n=1");
  // A reused connection handle carries nothing over from the last request.
  EXPECT_EQ(client.get(local.url("/echo?n=2")).body, "ua=velka-test/1.0 x= n=2");
  // Values that would smuggle another header line are refused.
  for (const Headers& bad : {Headers{{"X-Probe", "1\r\nX-Evil: 1"}}, Headers{{"X Probe", "1"}},
                             Headers{{"", "1"}}, Headers{{"X-Probe", std::string("a\0b", 3)}}}) {
    error_of([&] { client.get(local.url("/echo"), bad); });
  }
}

TEST_F(HttpClientTest, PostSendsTheBody) {
  // Seven bytes with a NUL and a CR LF inside, so a body handled as a C string or as text lines
  // would come back changed.
  std::string binary("a\0b\r\n{}", 7);
  Response r = client.post(local.url("/echo"), binary, {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "application/json|" + binary);
  std::string large(3 << 20, 'z');  // large enough that curl would otherwise ask 100-continue
  EXPECT_EQ(client.post(local.url("/echo"), large, {{"Content-Type", "text/plain"}}).body,
            "text/plain|" + large);
  // An empty body must still go out as a POST with its content type.
  EXPECT_EQ(client.post(local.url("/echo"), "", {{"Content-Type", "text/plain"}}).body,
            "text/plain|");
  EXPECT_EQ(client.get(local.url("/echo?n=3")).status, 200);  // GET again, not POST
}

TEST_F(HttpClientTest, TransportErrorNamesTheUrl) {
  int port;
  {
    Tripwire closed;  // bound, then closed again: nothing listens there
    // Read before the scope ends, since the destructor then closes the socket and connecting to
    // the port is refused.
    port = closed.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  std::string message = error_of([&] { client.get(url); });
  // rfind limited to position 0 can match only at the start, so this tests for a prefix and leaves
  // the system's own reason open.
  EXPECT_EQ(message.rfind("GET " + url + " failed: ", 0), 0u) << message;
}

TEST_F(HttpClientTest, OneClientServesManyThreads) {
  constexpr int kThreads = 8, kRequests = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs; the rest is shared
    // by reference and outlives the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        // Unique across threads since i stays below 1000: thread 3, request 7 asks for 3007. An
        // answer delivered to the wrong thread therefore fails the comparison.
        std::string n = std::to_string(t * 1000 + i);
        // An exception leaving a thread function would end the whole process. Swallowed here, the
        // failed request simply goes uncounted and the total falls short of 200.
        try {
          Response r = client.get(local.url("/echo?n=" + n));
          if (r.body == "ua=velka-test/1.0 x= n=" + n) ++good;
        } catch (const Error&) {
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads * kRequests);
}

}  // namespace
}  // namespace velka::http
