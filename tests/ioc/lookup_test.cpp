// The two providers against fake services on 127.0.0.1.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "tests/ioc/fake_services.h"
#include "velka-ti/ioc/urlhaus.h"
#include "velka-ti/ioc/virustotal.h"

namespace velka::ioc {
namespace {

using testing::Answer;
using testing::FakeServices;
using Kind = EnrichError::Kind;

const std::string kKey = "k3y-Secret-0123";
// The digests have 32, 40 and 64 hex digits. They serve both as values to look up and as the last
// part of the file path in expected error messages.
const std::string kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kSha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The counts are pasted in as raw JSON, so a row can pass a quoted "3", 2.0 or a number beyond 64
// bits as well as a plain integer. `more` lands beside last_analysis_stats inside attributes and
// has to bring its own leading comma.
std::string stats(const std::string& malicious, const std::string& suspicious, const std::string& more = "") {
  return R"({"data":{"attributes":{"last_analysis_stats":{"malicious":)" + malicious + R"(,"suspicious":)" +
         suspicious + R"(,"harmless":60})" + more + "}}}";
}

// Turns either outcome into one line of text, so a single comparison covers the kind of outcome
// and every field listed here, and a failure shows all of them at once. A field added to the
// result is compared only once it is added here too.
std::string describe(const LookupOutcome& o) {
  if (const auto* e = std::get_if<EnrichError>(&o)) return "error " + e->text();
  const auto& r = std::get<EnrichResult>(o);
  // An absent value prints as a bare dash. PrintToString puts quotes around strings, so a present
  // text of "-" still looks different from an absent one, and a count of 0 differs from no count.
  auto opt = [](const auto& v) { return v ? ::testing::PrintToString(*v) : std::string("-"); };
  return "result score=" + opt(r.vt_score) + " hits=" + opt(r.vt_hits) + " first=" + opt(r.first_seen) +
         " count=" + opt(r.url_count) + " status=" + opt(r.url_status) + " uh_first=" + opt(r.urlhaus_first_seen) +
         " tags=" + opt(r.tags) + " ref=" + opt(r.urlhaus_reference) + " answered=" + (r.answered ? "1" : "0");
}

// `want` described, with "<base>" in an error message standing for the
// service base and a message of "*" for whatever message `got` carries
// (the parser's own wording), so only the kind is compared.
std::string expected(LookupOutcome want, const LookupOutcome& got, const std::string& base) {
  // `want` is a copy, so it can be edited without touching the row of the table.
  if (auto* e = std::get_if<EnrichError>(&want)) {
    // The base of the fake service is known only at run time, so the tables write a mark for it.
    // The search starts again after each replacement, which ends because the base itself does not
    // contain the mark.
    for (std::size_t at; (at = e->message.find("<base>")) != std::string::npos;) e->message.replace(at, 6, base);
    // The message is borrowed only when `got` is an error too. If the lookup returned a result
    // instead, the "*" stays and the comparison fails.
    if (e->message == "*" && std::holds_alternative<EnrichError>(got)) e->message = std::get<EnrichError>(got).message;
  }
  return describe(want);
}

// Covers how a VirusTotal answer becomes a score, a hit count and a first-seen time, and which
// HTTP statuses become errors. 404 gives a result without values, 429 is skipped, and 401, 403 and
// 503 become Http errors that name the status and the URL.
TEST(VtLookup, AnswersAndStatuses) {
  // The score is five times the sum of the malicious and suspicious counts, capped at 100: 3 and 1
  // give 4 hits and 20, while 30 and 0 give 150, cut to 100. A count that is text, a fraction,
  // negative or above the signed 64-bit range adds 0. Dates are whole seconds since 1970, so 86400
  // is 1970-01-02.
  static const struct {
    const char* what;
    std::string type, value;
    Answer answer;
    LookupOutcome want;
    std::string log;  // after "[vt] <type> <value> -> "
  } cases[] = {
      {"scores add malicious and suspicious", "md5", kMd5, {200, stats("3", "1", R"(,"first_submission_date":86400)")},
       testing::vt_result(20, 4, "1970-01-02T00:00:00Z"), "http_status=200 OK\n[vt] md5 " + kMd5 + " -> vt_score=20 vt_hits=4\n"},
      {"score capped at 100", "sha1", kSha1, {200, stats("30", "0")}, testing::vt_result(100, 30, std::nullopt),
       "http_status=200 OK\n[vt] sha1 " + kSha1 + " -> vt_score=100 vt_hits=30\n"},
      {"zero counts are present", "sha256", kSha256, {200, stats("0", "0")}, testing::vt_result(0, 0, std::nullopt), ""},
      {"a count given as text is 0", "md5", kMd5, {200, stats(R"("3")", "1")}, testing::vt_result(5, 1, std::nullopt), ""},
      {"fractions and 2^63 count 0", "md5", kMd5, {200, stats("2.0", "9223372036854775808")},
       testing::vt_result(0, 0, std::nullopt), ""},
      {"huge counts saturate without overflow", "md5", kMd5,
       {200, stats("9223372036854775807", "9223372036854775807")}, testing::vt_result(100, 2147483647, std::nullopt), ""},
      {"negative counts count 0", "md5", kMd5, {200, stats("-5", "2")}, testing::vt_result(10, 2, std::nullopt), ""},
      {"no stats: both absent", "sha256", kSha256,
       {200, R"({"data":{"attributes":{"first_submission_date":1556971200}}})"},
       testing::vt_result(std::nullopt, std::nullopt, "2019-05-04T12:00:00Z"),
       "http_status=200 OK\n[vt] sha256 " + kSha256 + " -> vt_score=none vt_hits=none\n"},
      {"ip falls back to whois_date", "ip", "8.8.8.8", {200, R"({"data":{"attributes":{"whois_date":86400}}})"},
       testing::vt_result(std::nullopt, std::nullopt, "1970-01-02T00:00:00Z"), ""},
      {"ip creation_date first, negative allowed", "ip", "8.8.8.8",
       {200, R"({"data":{"attributes":{"creation_date":-86400,"whois_date":86400}}})"},
       testing::vt_result(std::nullopt, std::nullopt, "1969-12-31T00:00:00Z"), ""},
      {"fractional date does not count", "ip", "8.8.8.8", {200, R"({"data":{"attributes":{"whois_date":86400.0}}})"},
       testing::vt_result(std::nullopt, std::nullopt, std::nullopt), ""},
      {"files use only first_submission_date", "md5", kMd5,
       {200, R"({"data":{"attributes":{"creation_date":86400}}})"}, testing::vt_result(std::nullopt, std::nullopt, std::nullopt),
       ""},
      {"404 is a definite not-known", "md5", kMd5, {404, "{}"}, testing::vt_result(std::nullopt, std::nullopt, std::nullopt),
       "http_status=404 Not Found\n"},
      {"429 skips without retry", "md5", kMd5, {429, "{}"}, EnrichError{Kind::Skipped, ""},
       "http_status=429 Too Many Requests\n"},
      {"401", "md5", kMd5, {401, "{}"}, EnrichError{Kind::Http, "VT 401 Unauthorized <base>/api/v3/files/" + kMd5},
       "http_status=401 Unauthorized\n"},
      {"403", "ip", "8.8.8.8", {403, "{}"},
       EnrichError{Kind::Http, "VT 403 Forbidden <base>/api/v3/ip_addresses/8.8.8.8"}, "http_status=403 Forbidden\n"},
      {"5xx", "md5", kMd5, {503, "{}"}, EnrichError{Kind::Http, "VT 503 Service Unavailable <base>/api/v3/files/" + kMd5},
       "http_status=503 Service Unavailable\n"},
      {"HTML body", "md5", kMd5, {200, "<html><body>busy</body></html>", "text/html"},
       EnrichError{Kind::JsonDecode, "*"}, "http_status=200 OK\n"},
  };
  FakeServices fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One service object is used for all rows and several rows share a value, so the answer has to
    // be set anew before each lookup.
    fake.vt(c.value, c.answer);
    // Clearing the record here makes the count of one request below belong to this row alone.
    fake.clear_requests();
    VtProvider vt(kKey, fake.base());
    EXPECT_TRUE(vt.asks_about(c.type));
    std::string log;
    LookupOutcome got = vt.lookup(c.value, c.type, log);
    EXPECT_EQ(describe(got), expected(c.want, got, fake.base()));
    // An empty expected log means that the row does not compare the log, not that nothing is
    // logged.
    if (!c.log.empty()) {
      EXPECT_EQ(log, "[vt] " + c.type + " " + c.value + " -> " + c.log);
    }
    // Exactly one request also proves that 429 and 503 are not tried again. It is an ASSERT
    // because the next lines read the first element.
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].key, kKey);
    EXPECT_EQ(fake.requests()[0].user_agent, "VelKA-TI/0.1");
  }
}

// A key of blanks only counts as no key. With a usable key, url, email and cve are still skipped,
// because this provider is asked only about digests and addresses.
TEST(VtLookup, NoRequestWithoutKeyOrForOtherTypes) {
  static const struct {
    std::string key, type;
  } cases[] = {{"", "md5"}, {" \t ", "md5"}, {kKey, "url"}, {kKey, "email"}, {kKey, "cve"}};
  FakeServices fake;
  for (const auto& c : cases) {
    std::string log;
    const VtProvider vt(c.key, fake.base());
    EXPECT_EQ(describe(vt.lookup(kMd5, c.type, log)), "error skipped") << c.type;
    // asks_about has to agree with lookup: both take the key and the type into account, and it
    // says no where lookup would send nothing.
    EXPECT_FALSE(vt.asks_about(c.type)) << c.type;
    EXPECT_EQ(log, "");
  }
  // The record is never cleared in the loop, so one check at the end covers every row.
  EXPECT_TRUE(fake.requests().empty());
}

// Covers the three kinds of URLhaus answer, for hosts, URLs and payloads, and the failures. Unlike
// the other provider, an HTML or blank body is skipped here instead of being a decoding error, and
// 403 is skipped while 401 is a BadStatus.
TEST(UrlhausLookup, AnswersAndStatuses) {
  // Builds the outcome of an answered lookup: `fill` sets just the fields the row expects, and all
  // others keep their defaults, so an unexpected extra value shows up in the comparison.
  auto hit = [](auto fill) {
    EnrichResult r;
    r.answered = true;
    fill(r);
    return LookupOutcome{r};
  };
  // A url_count may be a number or text, but a bad one such as "12a", -1 or 1.5 fails the whole
  // answer instead of counting as absent. The same holds for a known member given twice or with
  // the wrong type, while an unlisted member may repeat.
  static const struct {
    const char* what;
    std::string type, value;
    Answer answer;
    LookupOutcome want;
    std::string status;  // logged query status; empty: no line
  } cases[] = {
      {"host: count as text, tags null", "ip", "1.2.3.4",
       {200, R"({"query_status":"ok","firstseen":"2021-03-01 09:00:00 UTC","url_count":"12","tags":null,)"
             R"("urlhaus_reference":"https://ref.example/host/1.2.3.4/"})"},
       hit([](EnrichResult& r) {
         r.url_count = 12;
         r.urlhaus_first_seen = "2021-03-01 09:00:00 UTC";
         r.urlhaus_reference = "https://ref.example/host/1.2.3.4/";
       }),
       "ok"},
      {"url: status, date and tags", "url", "http://evil.example/a b",
       {200, R"({"query_status":"ok","url_status":"online","date_added":"2019-01-19 20:33:08 UTC",)"
             R"("host":"evil.example","tags":["elf","mirai"],"urlhaus_reference":"https://ref.example/url/9/"})"},
       hit([](EnrichResult& r) {
         r.url_status = "online";
         // For a URL the time comes from date_added, for a host or a payload from firstseen; both
         // end up in the same field.
         r.urlhaus_first_seen = "2019-01-19 20:33:08 UTC";
         r.tags = std::vector<std::string>{"elf", "mirai"};
         r.urlhaus_reference = "https://ref.example/url/9/";
       }),
       "ok"},
      {"payload with nothing but ok", "sha256", kSha256, {200, R"({"query_status":"ok"})"},
       hit([](EnrichResult& r) { r.url_status = "payload"; }), "ok"},
      {"payload: virustotal of any form, count as number", "md5", kMd5,
       {200, R"({"query_status":"ok","url_count":7,"virustotal":{"result":"3 / 60"},"firstseen":"2020-01-01"})"},
       hit([](EnrichResult& r) {
         // The payload body has no url_status. The provider sets this fixed word itself, as the
         // row with nothing but "ok" shows as well.
         r.url_status = "payload";
         r.url_count = 7;
         r.urlhaus_first_seen = "2020-01-01";
       }),
       "ok"},
      {"count +12", "ip", "1.2.3.4", {200, R"({"query_status":"ok","url_count":"+12"})"},
       hit([](EnrichResult& r) { r.url_count = 12; }), "ok"},
      {"count null", "ip", "1.2.3.4", {200, R"({"query_status":"ok","url_count":null})"}, hit([](EnrichResult&) {}),
       "ok"},
      {"unlisted member given twice is ignored", "ip", "1.2.3.4",
       {200, R"({"query_status":"ok","extra":1,"extra":2})"}, hit([](EnrichResult&) {}), "ok"},
      {"no_results is a definite not-known", "url", "http://evil.example/", {200, R"({"query_status":"no_results"})"},
       hit([](EnrichResult&) {}), "no_results"},
      {"other statuses are no answer", "url", "http://evil.example/", {200, R"({"query_status":"invalid_url"})"},
       EnrichResult{}, "invalid_url"},
      {"count 12a", "ip", "1.2.3.4", {200, R"({"query_status":"ok","url_count":"12a"})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"count -1", "ip", "1.2.3.4", {200, R"({"query_status":"ok","url_count":-1})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"count 1.5", "md5", kMd5, {200, R"({"query_status":"ok","url_count":1.5})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"count too large", "md5", kMd5, {200, R"({"query_status":"ok","url_count":"18446744073709551616"})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"missing query_status", "url", "http://evil.example/", {200, R"({"url_status":"online"})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"duplicate member", "url", "http://evil.example/", {200, R"({"query_status":"ok","tags":["a"],"tags":["b"]})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"member of the wrong type", "ip", "1.2.3.4", {200, R"({"query_status":"ok","firstseen":5})"},
       EnrichError{Kind::JsonDecode, "*"}, ""},
      {"not an object", "ip", "1.2.3.4", {200, R"(["ok"])"}, EnrichError{Kind::JsonDecode, "*"}, ""},
      {"401", "ip", "1.2.3.4", {401, "{}"}, EnrichError{Kind::BadStatus, "401 Unauthorized (check URLHAUS_AUTH_KEY)"},
       ""},
      {"403 skips", "ip", "1.2.3.4", {403, "{}"}, EnrichError{Kind::Skipped, ""}, ""},
      {"404", "ip", "1.2.3.4", {404, "{}"}, EnrichError{Kind::BadStatus, "HTTP 404 Not Found for <base>/v1/host/"},
       ""},
      {"5xx", "url", "http://evil.example/", {500, "{}"},
       EnrichError{Kind::BadStatus, "HTTP 500 Internal Server Error for <base>/v1/url/"}, ""},
      {"empty body", "ip", "1.2.3.4", {200, ""}, EnrichError{Kind::Skipped, ""}, ""},
      {"blank body", "ip", "1.2.3.4", {200, " \r\n\t "}, EnrichError{Kind::Skipped, ""}, ""},
      {"HTML body", "ip", "1.2.3.4", {200, "\n <!DOCTYPE html><p>x</p>", "text/html"}, EnrichError{Kind::Skipped, ""},
       ""},
  };
  FakeServices fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.urlhaus(c.value, c.answer);
    fake.clear_requests();
    UrlhausProvider uh(kKey, fake.base());
    std::string log;
    LookupOutcome got = uh.lookup(c.value, c.type, log);
    EXPECT_EQ(describe(got), expected(c.want, got, fake.base()));
    // In contrast to the VirusTotal table, an empty status here demands an empty log. The row with
    // count "12a" has a query_status of "ok" and still logs nothing, so the line is written only
    // after the whole body has been decoded.
    EXPECT_EQ(log, c.status.empty() ? "" : "[urlhaus] " + c.type + " " + c.value + " -> query_status=" + c.status + "\n");
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].key, kKey);
    EXPECT_EQ(fake.requests()[0].value, c.value);
    EXPECT_EQ(fake.requests()[0].content_type, "application/x-www-form-urlencoded");
  }
}

// Fixes which path and form field each type uses. The type is judged before the key: email without
// a key gives a plain unanswered result, because it has no endpoint, while url without a key is
// skipped.
TEST(UrlhausLookup, EndpointsAndRequestsMadeOrNot) {
  static const struct {
    std::string key, type, value;
    const char* path;   // nullptr: no request
    const char* field;
    LookupOutcome want;
  } cases[] = {
      {kKey, "ip", "1.2.3.4", "/v1/host/", "host", EnrichResult{}},
      {kKey, "domain", "evil.example", "/v1/host/", "host", EnrichResult{}},
      {kKey, "url", "http://evil.example/x?a=1&b=2", "/v1/url/", "url", EnrichResult{}},
      {kKey, "md5", kMd5, "/v1/payload/", "md5_hash", EnrichResult{}},
      {kKey, "sha256", kSha256, "/v1/payload/", "sha256_hash", EnrichResult{}},
      {kKey, "sha1", kSha1, nullptr, nullptr, EnrichResult{}},
      {"", "email", "a@b.example", nullptr, nullptr, EnrichResult{}},
      {"", "url", "http://evil.example/", nullptr, nullptr, EnrichError{Kind::Skipped, ""}},
      {"  ", "md5", kMd5, nullptr, nullptr, EnrichError{Kind::Skipped, ""}},
  };
  FakeServices fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value);
    fake.clear_requests();
    std::string log;
    LookupOutcome want = c.want;
    // Rows with a path expect an answered result without values. Rows without a path keep what the
    // table says, either an unanswered result or an error.
    if (auto* r = std::get_if<EnrichResult>(&want); r && c.path) {
      *r = EnrichResult{};
      r->answered = true;  // the fake's default answer is no_results
    }
    const UrlhausProvider urlhaus(c.key, fake.base());
    EXPECT_EQ(describe(urlhaus.lookup(c.value, c.type, log)), describe(want));
    // A null path stands for a type without an endpoint as well as for a missing key, and
    // asks_about has to say no to both.
    EXPECT_EQ(urlhaus.asks_about(c.type), c.path != nullptr);  // what the run waits for
    const auto seen = fake.requests();
    if (!c.path) {
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(log, "");
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].field, c.field);
    // The URL with "?a=1&b=2" shows why the value must be escaped: a bare & would start a new form
    // field and cut the value short.
    EXPECT_EQ(seen[0].value, c.value);
  }
}

// A slow service and a redirect to another server: the timeout bounds the
// lookup, and the key never leaves for the other server.
TEST(Lookups, SlowServiceAndRedirectElsewhere) {
  // Two separate servers, so that a request which followed a redirect would show up in the record
  // of the second.
  FakeServices fake, elsewhere;
  // The answer would be a good one but comes after 2.5 seconds, well past the one-second timeout
  // given to both providers below, so only the timeout can make the lookup fail.
  fake.vt(kMd5, Answer{200, stats("1", "0"), "application/json", std::chrono::milliseconds(2500)});
  fake.urlhaus("1.2.3.4", Answer{200, R"({"query_status":"ok"})", "application/json", std::chrono::milliseconds(2500)});
  std::string log;
  LookupOutcome vt = VtProvider(kKey, fake.base(), std::chrono::seconds(1)).lookup(kMd5, "md5", log);
  ASSERT_TRUE(std::holds_alternative<EnrichError>(vt));
  EXPECT_EQ(std::get<EnrichError>(vt).kind, Kind::Http);
  LookupOutcome uh = UrlhausProvider(kKey, fake.base(), std::chrono::seconds(1)).lookup("1.2.3.4", "ip", log);
  ASSERT_TRUE(std::holds_alternative<EnrichError>(uh));
  EXPECT_EQ(std::get<EnrichError>(uh).kind, Kind::Http);
  // Both lookups share this log, and neither writes a line when no answer came in time.
  EXPECT_EQ(log, "");

  // A 302 is handled like any other unexpected status. The error below names the address first
  // asked, not the target of the redirect.
  fake.vt(kSha1, Answer{302, "", "text/plain", {}, elsewhere.base() + "/api/v3/files/" + kSha1});
  // 307 tells a client to repeat the same method and body at the new address, so following it
  // would send the form to the other server.
  fake.urlhaus("5.6.7.8", Answer{307, "", "text/plain", {}, elsewhere.base() + "/v1/host/"});
  vt = VtProvider(kKey, fake.base()).lookup(kSha1, "sha1", log);
  EXPECT_EQ(describe(vt), "error http error: VT 302 Found " + fake.base() + "/api/v3/files/" + kSha1);
  uh = UrlhausProvider(kKey, fake.base()).lookup("5.6.7.8", "ip", log);
  EXPECT_EQ(describe(uh), "error skipped");  // the redirect's empty body
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Both a JSON number and a string of digits are taken as an unsigned 64-bit value.
// 18446744073709551615 is the largest that fits and one more fails. Text may start with a plus
// sign but not a minus or a blank, and null means absent.
TEST(NumOrStr, Forms) {
  // 12.0 and 1e3 are whole in value but fail, because the JSON parser reads them as floating-point
  // numbers. `want` is not looked at in rows that fail.
  static const struct {
    const char* json;
    std::optional<std::uint64_t> want;
    bool fails;
  } cases[] = {
      {"0", 0, false},          {"18446744073709551615", 18446744073709551615ull, false},
      {R"("12")", 12, false},   {R"("+12")", 12, false},
      {"null", std::nullopt, false},
      {R"("")", {}, true},      {R"("+")", {}, true},   {R"(" 12")", {}, true}, {R"("12a")", {}, true},
      {R"("-1")", {}, true},    {R"("18446744073709551616")", {}, true},
      {"-1", {}, true},         {"1.5", {}, true},      {"12.0", {}, true},     {"1e3", {}, true},
      {"true", {}, true},       {"[1]", {}, true},      {"{}", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Parsing happens outside the EXPECT_THROW, so a broken table entry cannot pass for the
    // refusal under test.
    const nlohmann::json v = nlohmann::json::parse(c.json);
    if (c.fails) {
      EXPECT_THROW(deserialize_num_or_str(v), Error);
    } else {
      EXPECT_EQ(deserialize_num_or_str(v), c.want);
    }
  }
}

}  // namespace
}  // namespace velka::ioc
