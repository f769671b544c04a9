/*
 * Tests the STIX export from single values up to the written file: escaping and patterns,
 * confidence and description, ids and timestamps, then whole bundles. The bundle tests fill `iocs`
 * and `ioc_enrichment` in an in-memory database, build a bundle and hand its JSON to the checker
 * of tests/ioc/stix_check.h. That checker's pattern rules have a test of their own here, because
 * the bundle tests take an empty list of problems as proof of a valid export.
 */
#include "velka-ti/ioc/stix_export.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/ioc/stix_check.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/ioc/stix_ids.h"

namespace velka::ioc {
namespace {

TEST(StixValues, EscapeAndPatterns) {
  EXPECT_EQ(escape_stix_value(R"(a\b'c)"), R"(a\\b\'c)");
  // A backslash before a quote counts as two characters to escape: the result is three backslashes
  // and the quote. Doubling backslashes after escaping the quotes would give four and leave the
  // quote bare, ending the string early.
  EXPECT_EQ(escape_stix_value(R"(\')"), R"(\\\')");
  static const struct {
    const char* type;
    const char* value;
    const char* pattern;  // nullptr: no indicator
    // Compared in order, and only for rows that expect a pattern.
    std::vector<std::string_view> labels;
  } cases[] = {
      {"ip", "8.8.8.8", "[ipv4-addr:value = '8.8.8.8']", {"malicious-activity"}},
      {"ip", "2001:db8::1", "[ipv6-addr:value = '2001:db8::1']", {"malicious-activity"}},
      {"domain", "Evil.example", "[domain-name:value = 'Evil.example']", {"malicious-activity", "c2"}},
      {"url", "http://a.example/it's", R"([url:value = 'http://a.example/it\'s'])",
       {"malicious-activity", "c2"}},
      {"email", "a@b.example", "[email-addr:value = 'a@b.example']", {"phishing"}},
      {"md5", "D41D8CD98F00B204E9800998ECF8427E",
       "[file:hashes.'MD5' = 'd41d8cd98f00b204e9800998ecf8427e']", {"malware"}},
      {"sha1", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709",
       "[file:hashes.'SHA-1' = 'da39a3ee5e6b4b0d3255bfef95601890afd80709']", {"malware"}},
      {"sha256", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
       "[file:hashes.'SHA-256' = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855']", {"malware"}},
      // Not what their type says: no pattern.
      {"sha1", "ABC", nullptr, {}},
      {"sha256", "deadbeef", nullptr, {}},
      {"sha256", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B85'", nullptr, {}},
      {"md5", "d41d8cd98f00b204e9800998ecf8427", nullptr, {}},
      {"md5", "g41d8cd98f00b204e9800998ecf8427e", nullptr, {}},
      // A vulnerability is no observable: STIX patterns cannot name one.
      {"cve", "CVE-2024-1", nullptr, {}},
      {"IP", "8.8.8.8", nullptr, {}},
      {"other", "x", nullptr, {}},
  };
  for (const auto& c : cases) {
    auto p = indicator_pattern(c.type, c.value);
    if (!c.pattern) {
      EXPECT_FALSE(p) << c.type;
      continue;
    }
    // Ends the test on failure, since the next lines dereference p.
    ASSERT_TRUE(p) << c.type;
    EXPECT_EQ(p->pattern, c.pattern);
    EXPECT_EQ(p->labels, c.labels) << c.type;
  }
}

// The validator the export tests lean on refuses what STIX refuses.
TEST(StixCheck, PatternRules) {
  // 32 hex digits, the length of an MD5. The SHA-256 case borrows them and so has half of the 64
  // digits that hash needs.
  const std::string md5(32, 'a');
  static const struct {
    std::string pattern;
    bool valid;
  } cases[] = {
      {"[ipv4-addr:value = '198.51.100.1']", true},
      {"[url:value = 'http://x.example/it\\'s\\\\\u00fc']", true},
      {"[file:hashes.'MD5' = '" + md5 + "'] OR [domain-name:value = 'a.example']", true},
      {"[file:hashes.'SHA-256' = '" + md5 + "' AND file:name = 'x']", false},
      {"[file:hashes.MD5 = 'xyz']", false},
      {"[vulnerability:name = 'CVE-2024-1']", false},
      {"[url:value = 'it's']", false},
      {"[url:value = 'a\\q']", false},
      {"[url:value = 'open]", false},
      {"url:value = 'x'", false},
      {"[url:value 'x']", false},
      {"[url:value = 'x'] extra", false},
  };
  for (const auto& c : cases) {
    // An empty text means no problem was found, so only acceptance is compared, not the wording of
    // a refusal.
    EXPECT_EQ(test::stix_pattern_problem(c.pattern).empty(), c.valid) << c.pattern;
  }
}

TEST(StixValues, ConfidenceAndDescription) {
  // The values sit on both sides of each step: 20 gives 100 but 19 gives 80, 10 gives 80 but 9
  // gives 60, 5 gives 60 but 4 gives 30. Three is the lowest count that the bundle tests see
  // exported.
  static const struct {
    std::int64_t hits;
    int want;
  } levels[] = {{20, 100}, {19, 80}, {10, 80}, {9, 60}, {5, 60}, {4, 30}, {3, 30}};
  for (const auto& l : levels) EXPECT_EQ(confidence_from_hits(l.hits), l.want) << l.hits;
  // The separator stands only between two parts that are both present, and the score comes first
  // whatever the order of the arguments.
  EXPECT_EQ(describe_enrichment(std::nullopt, 7), "VT hits: 7");
  EXPECT_EQ(describe_enrichment(35, 7), "VT score: 35 | VT hits: 7");
  EXPECT_EQ(describe_enrichment(35, std::nullopt), "VT score: 35");
  EXPECT_EQ(describe_enrichment(std::nullopt, std::nullopt), "");
}

TEST(StixIds, UuidsAndTimestamps) {
  // The name-based UUID of a well-known name in the DNS namespace.
  EXPECT_EQ(uuid_v5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  EXPECT_THROW(uuid_v5("not-a-uuid", "x"), std::invalid_argument);
  EXPECT_TRUE(test::is_stix_id("bundle--" + random_uuid_v4(), "bundle"));
  EXPECT_NE(random_uuid_v4(), random_uuid_v4());
  // The id depends on type and value alone, so a later export names the same indicator again; the
  // type takes part, so one value under two types gives two ids.
  EXPECT_EQ(indicator_id("ip", "8.8.8.8"), indicator_id("ip", "8.8.8.8"));
  EXPECT_NE(indicator_id("ip", "8.8.8.8"), indicator_id("domain", "8.8.8.8"));
  EXPECT_TRUE(test::is_stix_id(indicator_id("ip", "8.8.8.8"), "indicator"));

  // A time without a zone is read as UTC, an offset is converted (03:04 at +02:00 becomes 01:04Z),
  // a bare date means midnight, and the fraction is always written with three digits.
  static const struct {
    const char* stored;
    std::optional<std::string> want;
  } times[] = {
      {"2024-01-02 03:04:05", "2024-01-02T03:04:05.000Z"},
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05.000Z"},
      {"2024-01-02T03:04:05.123456789+02:00", "2024-01-02T01:04:05.123Z"},
      {"2024-01-02", "2024-01-02T00:00:00.000Z"},
      {"yesterday", std::nullopt},
  };
  for (const auto& t : times) EXPECT_EQ(stix_timestamp(std::string_view(t.stored)), t.want) << t.stored;
}

// Each test has its own database. err_ collects what the export reports, so a test can demand
// silence as well as a warning.
class StixBundle : public ::testing::Test {
 protected:
  std::int64_t item(const std::string& url) { return test::insert_item(conn_, {.url = url}); }
  // A null first_seen becomes an empty optional and is stored as NULL.
  void ioc(std::int64_t item, const std::string& type, const std::string& value,
           const char* first_seen = "2024-05-06T07:08:09+00:00") {
    conn_.execute("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,?4)", item,
                  type, value, first_seen ? std::optional<std::string>(first_seen) : std::nullopt);
  }
  // A plain insert, so call it once for each type and value. The statement takes the value first
  // and the type second, the reverse of the parameters.
  void enrich(const std::string& type, const std::string& value, std::int64_t hits,
              std::optional<std::int64_t> score = std::nullopt) {
    conn_.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score) VALUES (?1,?2,?3,?4)",
                  value, type, hits, score);
  }
  // Goes through text and back, so the tests see what a reader of the export would parse. Each
  // call builds a new bundle.
  nlohmann::json bundle() { return nlohmann::json::parse(build_stix_bundle(conn_, err_).dump()); }

  db::Connection conn_ = test::open_seeded(":memory:");
  std::ostringstream err_;
};

TEST_F(StixBundle, NothingMaliciousGivesABundleWithoutObjects) {
  ioc(item("https://a.example/1"), "ip", "8.8.8.8");
  // Two hits are one short of the three that are exported further down.
  enrich("ip", "8.8.8.8", 2);
  nlohmann::json b = bundle();
  // The key is missing altogether; an empty array would fail here.
  EXPECT_FALSE(b.contains("objects"));
  EXPECT_EQ(test::check_stix_bundle(b), std::vector<std::string>{});
}

TEST_F(StixBundle, MaliciousIndicatorsNewestFirstOncePerIndicator) {
  std::int64_t a = item("https://a.example/1");
  std::int64_t b = item("https://a.example/2");
  ioc(a, "ip", "8.8.8.8", nullptr);
  ioc(a, "url", "http://evil.example/it's\\x");
  ioc(a, "weird", "x");
  ioc(b, "ip", "8.8.8.8");  // the same indicator under a second article
  ioc(b, "sha256", std::string(64, 'A'), "2024-01-02 03:04:05");
  enrich("ip", "8.8.8.8", 7, 35);
  enrich("url", "http://evil.example/it's\\x", 20);
  enrich("weird", "x", 50);
  enrich("sha256", std::string(64, 'A'), 3);

  nlohmann::json first = bundle();
  EXPECT_EQ(test::check_stix_bundle(first), std::vector<std::string>{});
  // Five rows make three objects: "weird" has no pattern despite its 50 hits, and the address
  // stored twice is one indicator. The order follows the newest row, not first_seen: the hash was
  // inserted last and leads although its first_seen is the oldest.
  ASSERT_EQ(first["objects"].size(), 3u);
  const nlohmann::json& hash = first["objects"][0];
  EXPECT_EQ(hash["name"], "IOC sha256: " + std::string(64, 'A'));
  // The pattern has the digest in lower case while the name above keeps it as stored.
  EXPECT_EQ(hash["pattern"], "[file:hashes.'SHA-256' = '" + std::string(64, 'a') + "']");
  EXPECT_EQ(hash["first_seen"], "2024-01-02T03:04:05.000Z");
  EXPECT_EQ(hash["confidence"], 30);
  EXPECT_EQ(hash["description"], "VT hits: 3");
  EXPECT_EQ(hash["labels"], nlohmann::json({"malware"}));
  const nlohmann::json& ip = first["objects"][1];
  EXPECT_EQ(ip["pattern"], "[ipv4-addr:value = '8.8.8.8']");
  EXPECT_EQ(ip["first_seen"], "2024-05-06T07:08:09.000Z");  // the newer row of the two
  EXPECT_EQ(ip["description"], "VT score: 35 | VT hits: 7");
  EXPECT_EQ(ip["confidence"], 60);
  const nlohmann::json& url = first["objects"][2];
  EXPECT_EQ(url["pattern"], R"([url:value = 'http://evil.example/it\'s\\x'])");
  EXPECT_EQ(url["name"], "IOC url: http://evil.example/it's\\x");
  EXPECT_EQ(url["confidence"], 100);
  EXPECT_EQ(url["created"], url["modified"]);
  EXPECT_EQ(url["created"], url["valid_from"]);

  // A second export of unchanged data gets a new bundle id, but its indicators keep id and times,
  // so a consumer sees no new versions.
  nlohmann::json second = bundle();
  EXPECT_NE(first["id"], second["id"]);
  for (std::size_t i = 0; i < 3; ++i) {
    for (const char* key : {"id", "created", "modified", "valid_from"}) {
      EXPECT_EQ(first["objects"][i][key], second["objects"][i][key]) << key;
    }
  }
  // A type without a pattern is dropped silently; only malformed hashes are reported.
  EXPECT_EQ(err_.str(), "");
}

TEST_F(StixBundle, ValuesWithoutAPatternAreLeftOutAndHashesCounted) {
  std::int64_t a = item("https://a.example/1");
  for (const auto& [type, value] : std::vector<std::pair<std::string, std::string>>{
           {"sha256", "deadbeef"}, {"md5", std::string(31, 'a')}, {"cve", "CVE-2024-1"}, {"md5", std::string(32, 'a')}}) {
    ioc(a, type, value);
    // Nine hits each, so a value can be missing only for want of a pattern.
    enrich(type, value, 9);
  }
  ioc(item("https://a.example/2"), "sha256", "deadbeef");  // counted once
  nlohmann::json b = bundle();
  EXPECT_EQ(test::check_stix_bundle(b), std::vector<std::string>{});
  ASSERT_EQ(b["objects"].size(), 1u);
  EXPECT_EQ(b["objects"][0]["pattern"], "[file:hashes.'MD5' = '" + std::string(32, 'a') + "']");
  // The two are "deadbeef", stored under two items, and the MD5 of 31 digits. The CVE is left out
  // without being counted.
  EXPECT_EQ(err_.str(),
            "[!] export-stix left out 2 hash values that are not hex digits of their type's length"
            " (their rows stay stored)\n");
  // Four rows from the loop and one under the second item: the export deletes nothing.
  EXPECT_EQ(test::count(conn_, "SELECT COUNT(*) FROM iocs"), 5);
}

TEST_F(StixBundle, AtMostSeventy) {
  std::int64_t a = item("https://a.example/1");
  for (int i = 0; i < 75; ++i) {
    const std::string v = "evil" + std::to_string(i) + ".example";
    ioc(a, "domain", v);
    enrich("domain", v, 3);
  }
  nlohmann::json b = bundle();
  ASSERT_EQ(b["objects"].size(), 70u);
  // The limit applies to the newest-first order, so evil74 leads and evil0 to evil4 fall off the
  // end.
  EXPECT_EQ(b["objects"][0]["name"], "IOC domain: evil74.example");
}

TEST_F(StixBundle, ValueOfTheWrongKindStopsTheExport) {
  ioc(item("https://a.example/1"), "ip", "8.8.8.8");
  // SQLite keeps text that it cannot convert, even in an integer column, and sorts text above
  // numbers. 'many' therefore passes a minimum of hits and fails only when it is read as an
  // integer.
  conn_.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('8.8.8.8', 'ip', 'many')");
  EXPECT_EQ(test::error_of([&] { build_stix_bundle(conn_, err_); }),
            "invalid column type Text at index: 2, name: vt_hits");
}

TEST_F(StixBundle, WritesThePrettyFileInNewFolders) {
  ioc(item("https://a.example/1"), "ip", "8.8.8.8");
  enrich("ip", "8.8.8.8", 3);
  test::TempDir dir;
  const std::string path = (dir / "a/b/out.json").string();
  std::ostringstream out;
  export_stix_bundle(conn_, path, out, err_);
  EXPECT_EQ(out.str(), "[+] Exported STIX 2.1 bundle: " + path + "\n");
  const std::string body = test::read_file(path);
  EXPECT_EQ(body.rfind("{\n  \"type\": \"bundle\",\n  \"id\": \"bundle--", 0), 0u);
  // The file ends without a newline.
  EXPECT_EQ(body.back(), '}');
  EXPECT_EQ(test::check_stix_bundle(nlohmann::json::parse(body)), std::vector<std::string>{});

  // A plain file stands where the export needs a folder, so creating the path fails with the
  // system's own error.
  test::write_file(dir / "file", "x");
  EXPECT_EQ(test::error_of([&] { export_stix_bundle(conn_, (dir / "file/out.json").string(), out, err_); }),
            "Not a directory (os error 20)");
}

}  // namespace
}  // namespace velka::ioc
