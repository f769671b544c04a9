// The STIX bundle and IOC list imports, on a database with the schema.
#include <gtest/gtest.h>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/schema/tables.h"
#include "velka-ti/taxii/offline_import.h"

namespace velka::test {
namespace {

using taxii::import_ioc_file;
using taxii::import_stix_bundle;

// Passed to both imports as their time, so the published_at that a test expects is a constant.
constexpr const char* kNow = "2025-03-01T12:00:00+00:00";

// Each test gets its own folder and a database file inside it, so rows never carry over from one
// test to the next. Within one test the calls share the database, which the repeat-import tests
// rely on.
class Import : public ::testing::Test {
 protected:
  // Writes the bundle into the test's folder and imports it by full path. Calling it again with
  // the same name replaces the file first, so a second call imports only the new content.
  taxii::StixImportStats stix(const std::string& name, const std::string& content) {
    write_file(dir / name, content);
    return import_stix_bundle(conn, (dir / name).string(), "STIX Import", "file://local", kNow);
  }
  // The name may contain a folder, as in "a/iocs.txt", because write_file creates missing parents.
  taxii::BulkImportStats list(const std::string& name, const std::string& content) {
    write_file(dir / name, content);
    return import_ioc_file(conn, (dir / name).string(), "IOC Import", "file://local", kNow);
  }
  // Ordered by id, so a comparison also checks the order in which the import stored the values.
  std::vector<std::string> iocs() { return rows(conn, "SELECT type, value FROM iocs ORDER BY id"); }
  // Gives one row per link between an item and a tag, so a tag linked to two items would appear
  // twice.
  std::vector<std::string> tags() {
    return rows(conn, "SELECT t.name, t.kind FROM item_tags it JOIN tags t ON t.id = it.tag_id ORDER BY t.name");
  }
  // Declared before conn on purpose: members are destroyed in reverse order, so the connection
  // closes before the folder holding its file is removed.
  TempDir dir;
  db::Connection conn = open_seeded((dir / "ti.db").string());
};

// The order of the expected pairs matters. Values come grouped by form and not by position: "MD5
// ... AND domain-name ..." expects the domain first, and an email written before a URL comes after
// it. Values of the same form keep their order in the pattern.
TEST(PatternIocs, LiteralsAreReadByThePatternRules) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The digests have exactly 64, 40 and 32 hex digits. The cases that add one more 'A', or put the
  // 64 digits under SHA-1, expect no value at all. The capitals of the first one must come back
  // unchanged.
  const std::string sha256(64, 'A');
  const std::string sha1(40, 'b');
  const std::string md5(32, 'c');
  static const struct {
    std::string pattern;
    Pairs want;
  } cases[] = {
      {"[ipv4-addr:value = '198.51.100.7']", {{"ip", "198.51.100.7"}}},
      {"[ipv4-addr:value='198.51.100.0/24']", {{"ip", "198.51.100.0/24"}}},  // stored as an ip value
      {"[ipv4-addr:value = '1.1.1.1' OR ipv4-addr:value = '2.2.2.2']", {{"ip", "1.1.1.1"}, {"ip", "2.2.2.2"}}},
      {"[domain-name:value = 'o\\'brien.example']", {{"domain", "o'brien.example"}}},
      {"[url:value = 'http://x.example/a\\\\b']", {{"url", "http://x.example/a\\b"}}},
      {"[url:value = 'http://x.example/\\q']", {}},  // not an escape of the pattern rules
      {"[url:value = 'http://never-closed]", {}},
      {"[url:value = '']", {}},
      {"[file:hashes.'SHA-256' = '" + sha256 + "']", {{"sha256", sha256}}},
      {"[file:hashes.SHA256 = '" + sha256 + "A']", {}},
      {"[file:hashes.\"SHA-1\" = '" + sha1 + "']", {{"sha1", sha1}}},
      {"[file:hashes.MD5 = '" + md5 + "' AND domain-name:value = 'd.example']",
       {{"domain", "d.example"}, {"md5", md5}}},
      {"[file:hashes.'SHA-1' = '" + sha256 + "']", {}},
      {"[ipv4-addr:value\u2003=\u2003'10.0.0.1']", {{"ip", "10.0.0.1"}}},  // Unicode blanks
      // The other forms this program's exports write, after the six.
      {"[ipv6-addr:value = '2001:db8::1'] OR [ipv4-addr:value = '1.1.1.1']",
       {{"ip", "1.1.1.1"}, {"ip", "2001:db8::1"}}},
      {"[email-addr:value = 'o\\'neil@x.example']", {{"email", "o'neil@x.example"}}},
      {"[vulnerability:name = 'cve-2021-44228'] OR [vulnerability:name = 'Log4Shell']",
       {{"cve", "cve-2021-44228"}}},
      {"[email-addr:value = 'a@x.example' AND url:value = 'http://x.example/']",
       {{"url", "http://x.example/"}, {"email", "a@x.example"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(taxii::pattern_iocs(c.pattern), c.want) << c.pattern;
}

// Dots, slashes, backslashes, blanks and underscores all end up as an underscore, while the colon
// of "C:" stays. The last case has a two-byte letter on each side of the t and expects a single
// underscore for each letter, not one for each byte.
TEST(SanitizeImportKey, KeepsLettersDigitsDashColon) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"bundle--0b1e2f3a-aaaa", "bundle--0b1e2f3a-aaaa"},
      {"bundle:C:\\feeds\\x.json", "bundle:C:_feeds_x_json"},
      {"a b/c.d_e", "a_b_c_d_e"},
      {"\xc3\xa9t\xc3\xa9", "_t_"},
  };
  for (const auto& c : cases) EXPECT_EQ(taxii::sanitize_import_key(c.in), c.want) << c.in;
}

// Covers which objects count, which are passed over and how names are trimmed. The note, the bare
// number 5 and the object without a type must neither fail the import nor add anything.
TEST_F(Import, BundleWithEveryObjectKind) {
  const auto r = stix("b.json", R"({"type":"bundle","id":"bundle--1","objects":[
    {"type":"indicator","pattern":"[ipv4-addr:value = '203.0.113.9']"},
    {"type":"indicator","pattern":"[ipv4-addr:value = '203.0.113.9']"},
    {"type":"indicator"},
    {"type":"tool","name":" "},
    {"type":"malware","name":" Emotet "},
    {"type":"intrusion-set","name":"Emotet"},
    {"type":"intrusion-set","name":" "},
    {"type":"campaign","name":"Op X"},
    {"type":"vulnerability","name":"cve-2021-44228"},
    {"type":"vulnerability","name":" CVE-2020-1"},
    {"type":"attack-pattern","external_references":[
      {"source_name":"MITRE-ATTACK","external_id":"T1059.001"},
      {"source_name":"mitre-attack ","external_id":"T1000"},
      {"source_name":"mitre-attack","external_id":"t1001"}]},
    {"type":"note","name":"ignored"}, 5, {"name":"no type"}]})");
  // The indicator without a pattern still counts as seen.
  EXPECT_EQ(r.indicators_seen, 3u);
  // The address is given twice but inserted once. The CVE row that the vulnerability object adds
  // is not part of this number, which is why iocs() below lists two rows.
  EXPECT_EQ(r.iocs_inserted, 1u);
  // Emotet twice under two kinds: one tag row, linked once.
  EXPECT_EQ(r.tags_linked, 6u);
  EXPECT_EQ(iocs(), (std::vector<std::string>{"ip | 203.0.113.9", "cve | cve-2021-44228"}));
  // A blank tool name still gives the bare tag "tool:", whereas a blank intrusion-set name gives
  // none. Emotet ends with the kind of the later intrusion-set object. " CVE-2020-1" becomes a
  // vuln: tag after trimming, not a cve one. Of the three references only the first counts: the
  // source name may differ in case but not by a trailing blank, and the identifier needs its
  // capital T.
  EXPECT_EQ(tags(), (std::vector<std::string>{"Emotet | actor", "T1059.001 | custom", "campaign:Op X | custom",
                                              "cve-2021-44228 | cve", "tool: | custom", "vuln:CVE-2020-1 | custom"}));
  EXPECT_EQ(rows(conn, "SELECT item_url, title, content, published_at FROM items"),
            (std::vector<std::string>{"stix://bundle/bundle--1 | STIX Import: b.json | Imported STIX bundle.\n\n"
                                      "bundle_id: bundle--1\nfile: " + (dir / "b.json").string() + "\n | " + kNow}));

  // The same bundle id leads to the same item, and what is already stored or linked counts as
  // zero.
  const auto again = stix("b.json", R"({"type":"bundle","id":"bundle--1","objects":[
    {"type":"indicator","pattern":"[ipv4-addr:value = '203.0.113.9']"}]})");
  EXPECT_EQ(again.item_id, r.item_id);
  EXPECT_EQ(again.iocs_inserted, 0u);
  EXPECT_EQ(again.tags_linked, 0u);
}

TEST_F(Import, BothBundleReadersReadTheSame) {
  // Repeated members (the first one counts) and values of every kind.
  const std::string objects = R"([
    {"type":"indicator","pattern":"[ipv4-addr:value = '198.51.100.1']","pattern":"[ipv4-addr:value = '198.51.100.2']"},
    {"type":"malware","type":"tool","name":"First","name":"Second","is_family":true,"x":[1,-2,3.5e1,null,{"a":"b"}]},
    {"type":"attack-pattern","external_references":[
      {"source_name":"mitre-attack","external_id":"T1001","external_id":"T1002"}],
     "external_references":[{"source_name":"mitre-attack","external_id":"T1003"}]},
    {"type":"vulnerability","name":"CVE-2024-0001 caf\u00e9 \ud83d\ude00"},
    {"type":"indicator","pattern":18446744073709551615},
    "text", 7, null, [], {"type":7}])";
  // Both bundles hold the very same objects text, so a difference in what is stored points at the
  // reader that was used.
  const auto fast = stix("fast.json", R"({"type":"bundle","id":"bundle--fast","objects":)" + objects + "}");
  // An integer beyond 64 bits, which only the placed reader takes, sends
  // this one the slow way.
  const auto slow = stix("slow.json", R"({"type":"bundle","id":"bundle--slow","x_count":123456789012345678901234567890,)"
                                      R"("objects":)" + objects + "}");
  // The indicator whose pattern is a number is counted as seen although it yields no value, and
  // the entries that are not objects are passed over.
  EXPECT_EQ(fast.indicators_seen, 2u);
  EXPECT_EQ(slow.indicators_seen, fast.indicators_seen);
  EXPECT_EQ(slow.iocs_inserted, fast.iocs_inserted);
  EXPECT_EQ(slow.tags_linked, fast.tags_linked);
  // Sorts by the text of the first column, so the two items compare by content and not by row id.
  auto of = [&](const char* sql, std::int64_t item) { return rows(conn, sql + std::to_string(item) + " ORDER BY 1"); };
  const char* kIocs = "SELECT type || ' ' || value FROM iocs WHERE item_id = ";
  const char* kTags = "SELECT t.kind || ' ' || t.name FROM item_tags it JOIN tags t ON t.id = it.tag_id WHERE it.item_id = ";
  EXPECT_EQ(of(kIocs, fast.item_id),
            (std::vector<std::string>{"cve CVE-2024-0001 caf\u00e9 \U0001F600", "ip 198.51.100.1"}));
  // "malware First" shows the first type and the first name winning together, and T1001 does the
  // same for both the repeated identifier and the repeated reference list.
  EXPECT_EQ(of(kTags, fast.item_id), (std::vector<std::string>{"custom T1001", "cve CVE-2024-0001 caf\u00e9 \U0001F600",
                                                                "malware First"}));
  EXPECT_EQ(of(kIocs, slow.item_id), of(kIocs, fast.item_id));
  EXPECT_EQ(of(kTags, slow.item_id), of(kTags, fast.item_id));
}

TEST_F(Import, BundleKeyAndFileName) {
  static const struct {
    const char* file;
    const char* body;
    const char* item_url_tail;  // after the path-derived key when empty id
  } cases[] = {
      {"a.json", R"({"type":"bundle","id":""})", "stix://bundle/"},
      {"c.json", R"({"type":"bundle","id":"x.y/z"})", "stix://bundle/x_y_z"},
      {"d.json", R"(["bundle", null, null])", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = stix(c.file, c.body);
    db::Statement st = conn.prepare("SELECT item_url, title FROM items WHERE id = ?1");
    st.bind(1, r.item_id);
    ASSERT_TRUE(st.step());
    // The path holds the random name of the temporary folder, so the expected key has to be worked
    // out at run time.
    const std::string want = c.item_url_tail ? c.item_url_tail
                                             : "stix://bundle/" + taxii::sanitize_import_key(
                                                                      "bundle:" + (dir / c.file).string());
    EXPECT_EQ(st.column_text(0), want) << c.file;
    EXPECT_EQ(st.column_text(1), std::string("STIX Import: ") + c.file);
  }
}

// A wrong type has its own message, but a missing or repeated one is a parse error. Invalid UTF-8
// is already reported by the reading step, before parsing. A byte order mark is refused here,
// unlike in IOC lists.
TEST_F(Import, BadBundlesStoreNothing) {
  static const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"\xEF\xBB\xBF{\"type\":\"bundle\"}", "parse STIX JSON"},
      {R"({"type":"Bundle"})", "Not a STIX bundle (type != bundle)"},
      {R"({"id":"x"})", "parse STIX JSON"},
      {R"({"type":"bundle","type":"bundle"})", "parse STIX JSON"},
      {R"({"type":"bundle","objects":{}})", "parse STIX JSON"},
      {R"(["bundle", null])", "parse STIX JSON"},
      {R"({"type":"bundle"} x)", "parse STIX JSON"},
      {"{\"type\":\"bundle\",\"id\":\"\xff\"}", "read STIX file: "},
  };
  for (const auto& c : cases) {
    write_file(dir / "bad.json", c.body);
    const std::string msg = error_of([&] {
      import_stix_bundle(conn, (dir / "bad.json").string(), "s", "u", kNow);
    });
    // Only the start is compared, because the reading error goes on with a path that changes from
    // run to run.
    EXPECT_TRUE(msg.starts_with(c.error)) << c.body << " -> " << msg;
  }
  // Checked once after the loop, so it covers every body tried above.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(error_of([&] { import_stix_bundle(conn, (dir / "missing.json").string(), "s", "u", kNow); }),
            "read STIX file: " + (dir / "missing.json").string());
}

TEST_F(Import, FailureRollsBackEverything) {
  // A trigger that refuses the last tag stands for a failing statement.
  conn.execute_batch(
      "CREATE TRIGGER no_zeta BEFORE INSERT ON tags WHEN NEW.name = 'zeta'"
      " BEGIN SELECT RAISE(ABORT, 'tag refused'); END;");
  // zeta comes last, so the indicator and the tag alpha precede the statement that fails. If the
  // import did not undo them, the counts below would not be zero.
  EXPECT_EQ(error_of([&] {
              stix("f.json", R"({"type":"bundle","id":"b","objects":[
                {"type":"indicator","pattern":"[domain-name:value = 'a.example']"},
                {"type":"malware","name":"alpha"},{"type":"malware","name":"zeta"}]})");
            }),
            "tag refused");
  // Counts cannot be negative, so a sum of zero means that each of the three tables is empty.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items") + count(conn, "SELECT COUNT(*) FROM iocs") +
                count(conn, "SELECT COUNT(*) FROM tags"),
            0);
}

TEST_F(Import, IocListForms) {
  const std::string upper_hash(64, 'F');
  static const struct {
    std::string content;
    std::size_t lines_seen, inserted, skipped;
    std::vector<std::string> stored;
  } cases[] = {
      {"", 0, 0, 0, {}},
      {"\n  \n", 0, 0, 0, {}},
      {"TYPE,Value\n", 0, 0, 0, {}},
      {"type, value\n", 1, 1, 0, {"type | value"}},
      {"ip,198.51.100.7\n198.51.100.7,ip\nIP, 198.51.100.8 ,extra\r\nsha256," + upper_hash + "\nevil.example\n",
       5, 5, 0,
       {"ip | 198.51.100.7", "198.51.100.7 | ip", "IP | 198.51.100.8", "sha256 | " + std::string(64, 'f'),
        "domain | evil.example"}},
      {"#c,omment\n#x,1.2.3.4\n", 2, 2, 0, {"#c | omment", "#x | 1.2.3.4"}},
      {"# comment\n\"1.2.3.4\"\n'EVIL.example'\nip,198.51.100.7\nplain words\n\"''\"\n", 4, 4, 0,
       {"ip | 1.2.3.4", "domain | evil.example", "domain | ip,198.51.100.7", "other | plain words"}},
      {"ip,\" \"\nip,\"\"\nip,1.2.3.4\nip,1.2.3.4\n", 3, 1, 2, {"ip | 1.2.3.4"}},
      // Values without a type: the other ip forms, and STIX patterns.
      {"2001:DB8::1\n203.0.113.0/24\n2001:db8::/129\n[ipv4-addr:value = '1.2.3.4'] OR [url:value = 'http://u.example/']\n"
       "[x-custom:value = 'y']\n",
       6, 6, 0,
       {"ip | 2001:DB8::1", "ip | 203.0.113.0/24", "other | 2001:db8::/129", "ip | 1.2.3.4", "url | http://u.example/",
        "other | [x-custom:value = 'y']"}},
      {"type,value\n,[file:hashes.'SHA-256' = '" + upper_hash + "']\nsha1,[x]\n", 2, 2, 0,
       {"sha256 | " + std::string(64, 'f'), "sha1 | [x]"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs its own file name, because lists with the same name share one item and would
    // mix their rows.
    const std::string name = "list" + std::to_string(n++) + ".txt";
    const auto r = list(name, c.content);
    EXPECT_EQ(r.lines_seen, c.lines_seen) << c.content;
    EXPECT_EQ(r.inserted, c.inserted) << c.content;
    EXPECT_EQ(r.skipped, c.skipped) << c.content;
    db::Statement st = conn.prepare("SELECT type, value FROM iocs WHERE item_id = ?1 ORDER BY id");
    st.bind(1, r.item_id);
    std::vector<std::string> got;
    while (st.step()) got.push_back(st.column_text(0) + " | " + st.column_text(1));
    EXPECT_EQ(got, c.stored) << c.content;
  }
}

TEST_F(Import, IocListArticleIsPerFileName) {
  const auto first = list("a/iocs.txt", "1.2.3.4\n");
  const auto second = list("b/iocs.txt", "1.2.3.4\n5.6.7.8\n");
  EXPECT_EQ(first.item_id, second.item_id);
  EXPECT_EQ(second.inserted, 1u);
  EXPECT_EQ(second.skipped, 1u);
  EXPECT_EQ(rows(conn, "SELECT item_url, title, source FROM items"),
            (std::vector<std::string>{"iocs://import/iocs_txt | IOC Import: iocs.txt | IOC Import"}));
  EXPECT_EQ(error_of([&] { import_ioc_file(conn, (dir / "none.txt").string(), "s", "u", kNow); }),
            "read IOC file: " + (dir / "none.txt").string());
}

// Curated indicators whose rows had all gone: the ones either import
// brings back rejoin the collection, whatever else the import stores
// after them; the others stay out.
TEST_F(Import, CuratedValuesBackRejoinTheCollection) {
  schema::create_tables(conn, schema::Owner::kIndicatorVersions);
  // An old time in all three time columns. A row that rejoins must get a later added_at, which the
  // last query tests by comparing the two as text.
  constexpr const char* kOut = "2025-01-01T00:00:00.000Z";
  for (const char* value : {"198.51.100.7", "c2.example", "a.example", "b.example", "c.example"}) {
    // The GLOB gives type ip to the one value that starts with a digit and domain to the other
    // four. stored = 0 marks them as out of the collection.
    conn.execute(
        "INSERT INTO curated_indicators(ioc, ioc_type, vt_hits, created_at, modified_at, added_at, stored)"
        " VALUES (?1, CASE WHEN ?1 GLOB '[0-9]*' THEN 'ip' ELSE 'domain' END, 5, ?2, ?2, ?2, 0)",
        std::string(value), std::string(kOut));
  }
  list("l.txt", "198.51.100.7\n");
  // The CVE follows the returning domain within the same import, so the domain must rejoin even
  // though it is not the last value stored.
  stix("b.json", R"({"type":"bundle","id":"bundle--2","objects":[
    {"type":"indicator","pattern":"[domain-name:value = 'c2.example']"},
    {"type":"vulnerability","name":"CVE-2024-1234"}]})");
  EXPECT_EQ(rows(conn, "SELECT ioc, stored, added_at > '" + std::string(kOut) + "' FROM curated_indicators ORDER BY id"),
            (std::vector<std::string>{"198.51.100.7 | 1 | 1", "c2.example | 1 | 1", "a.example | 0 | 0",
                                      "b.example | 0 | 0", "c.example | 0 | 0"}));
}

}  // namespace
}  // namespace velka::test
