// Rule folders imported as artifacts, and indicators mined from stored rules.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/rules/extract_iocs_from_rules.h"
#include "velka-ti/rules/import_rule_files.h"
#include "velka-ti/schema/tables.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Reads every column as text, so the integer result of a test such as published_at IS NULL
// compares as "1". Rows stay in the order the query gives, so a caller that checks whole results
// needs an ORDER BY.
Rows rows(db::Connection& c, const std::string& sql) {
  db::Statement st = c.prepare(sql);
  Rows out;
  while (st.step()) {
    std::vector<std::string> row;
    for (int i = 0; i < st.column_count(); ++i) row.push_back(st.column_text(i));
    out.push_back(row);
  }
  return out;
}

// Each test gets its own folder and database file. `dir` is declared before `conn` because members
// are destroyed in reverse order: the connection is closed before the folder object that holds its
// file goes.
class RuleFiles : public ::testing::Test {
 protected:
  void SetUp() override { conn.emplace(open_seeded((dir / "t.db").string())); }
  std::size_t import(const fs::path& from, const std::string& kind) {
    // Emptied on each call, so a test compares the message of the latest import alone.
    out.str("");
    return rules::import_rule_files(*conn, from.string(), kind, out);
  }
  // Sorted by kind, name and content, since the order in which a directory walk meets files is not
  // fixed.
  Rows artifacts() {
    return rows(*conn, "SELECT a.kind, a.name, a.content FROM artifacts a JOIN items i ON i.id=a.item_id "
                       "WHERE i.item_url='local://rules' ORDER BY a.kind, a.name, a.content");
  }

  TempDir dir;
  std::optional<db::Connection> conn;
  std::ostringstream out;
};

TEST_F(RuleFiles, ImportsTheTreeRecursivelyWithFileNames) {
  fs::path rules = dir / "rules";
  write_file(rules / "top.yar", "rule top { condition: true }");
  write_file(rules / "a" / "b" / "deep.yar", "rule deep { condition: true }");
  write_file(rules / "a" / "same-text.yar", "rule top { condition: true }");  // duplicate text
  write_file(rules / "a" / "empty.txt", "");
  // The byte 0xFF cannot occur in UTF-8, so this file name has no text form; the row is expected
  // under the name rule.txt, with its content intact.
  write_file(rules / "a" / std::string("bad\xff.yar"), "rule named { condition: true }");
  // Lies outside the imported tree and can be reached only through the two links below. Its text
  // must not appear among the rows, which shows that links met during the walk are not followed.
  write_file(dir / "outside" / "linked.yar", "rule linked { condition: true }");
  fs::create_directory_symlink(dir / "outside", rules / "link-dir");
  fs::create_symlink(dir / "outside" / "linked.yar", rules / "link-file.yar");

  // Five real files lie under the folder and two of them hold the same text, which leaves four
  // rows. The empty file counts as a rule.
  EXPECT_EQ(import(rules, "yara"), 4u);
  EXPECT_EQ(out.str(), "[+] Ingested 4 yara rules from " + rules.string() + "\n");
  Rows got = artifacts();
  ASSERT_EQ(got.size(), 4u);
  // The fixed indexes hold whichever duplicate was stored: both "same-text.yar" and "top.yar" sort
  // after "rule.txt", so that row comes last in either case.
  EXPECT_EQ(got[0], (std::vector<std::string>{"yara", "deep.yar", "rule deep { condition: true }"}));
  EXPECT_EQ(got[1], (std::vector<std::string>{"yara", "empty.txt", ""}));
  EXPECT_EQ(got[2], (std::vector<std::string>{"yara", "rule.txt", "rule named { condition: true }"}));
  EXPECT_EQ(got[3][2], "rule top { condition: true }");  // one of the two names, whichever came first

  // The same folder again adds nothing; another kind (as given) adds it all again.
  EXPECT_EQ(import(rules, "yara"), 0u);
  EXPECT_EQ(out.str(), "[+] Ingested 0 yara rules from " + rules.string() + "\n");
  // The kind is part of what makes a row distinct and is compared with its letter case, so the
  // four texts are stored once more under "YARA".
  EXPECT_EQ(import(rules, "YARA"), 4u);
  // All three imports share one synthetic item.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM items WHERE item_url='local://rules'"), 1);
  EXPECT_EQ(rows(*conn, "SELECT source, source_url, title, published_at IS NULL, is_junk FROM items "
                        "WHERE item_url='local://rules'"),
            (Rows{{"local-rule-import", "file:///", "Local Rule Imports", "1", "0"}}));
}

TEST_F(RuleFiles, StartingPointMayBeAFileALinkOrMissing) {
  write_file(dir / "one.rules", "alert tcp any any -> any any (msg:\"x\"; sid:1;)");
  EXPECT_EQ(import(dir / "one.rules", "snort"), 1u);
  write_file(dir / "real" / "r.kql", "DeviceEvents | take 1");
  // A link given as the starting point is followed, unlike a link met inside the tree.
  fs::create_directory_symlink(dir / "real", dir / "via-link");
  EXPECT_EQ(import(dir / "via-link", "kql"), 1u);
  // A missing folder is no error: it gives a count of zero and the usual message.
  EXPECT_EQ(import(dir / "no-such-folder", "kql"), 0u);
  EXPECT_EQ(out.str(), "[+] Ingested 0 kql rules from " + (dir / "no-such-folder").string() + "\n");
}

TEST_F(RuleFiles, UnreadableFileStopsTheImport) {
  // The first byte, 0x89, cannot start a UTF-8 sequence, so reading the file as text fails at
  // once.
  write_file(dir / "bin" / "image.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
  // Caught by hand rather than with EXPECT_THROW, because both the message and its list of causes
  // are checked.
  try {
    import(dir / "bin", "other");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "failed to read rule file '" + (dir / "bin" / "image.png").string() + "'");
    EXPECT_EQ(e.causes(), std::vector<std::string>{"stream did not contain valid UTF-8"});
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(artifacts().empty());
  // The synthetic item was made before the walk and stays.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM items WHERE item_url='local://rules'"), 1);
}

using Candidates = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the extractor, so the comparisons below check order as well as values.
Candidates candidates(std::string_view text) {
  Candidates out;
  for (const auto& c : rules::extract_rule_iocs(text)) out.emplace_back(c.ioc_type, c.value);
  return out;
}

// Results are ordered by type, then by value without regard to case: A.com, b.com, Evil.COM.
// Values that differ only in case count once and keep the first spelling, so evil.com is dropped
// after Evil.COM. CVEs come out in upper case and e-mail addresses in lower case, while domains
// and URLs stay as written. Numbers sort as text, which puts CVE-2021-1234567 before CVE-2021-444.
// The octets of an IP are not range-checked.
TEST(RuleIocs, PatternsValuesAndOrder) {
  const std::string md5(32, 'a'), sha1(40, 'B'), sha256(64, 'c');
  static const struct {
    std::string text;
    Candidates want;
  } cases[] = {
      {"get (https://Evil.example.com/p.php).",
       {{"domain", "Evil.example.com"}, {"domain", "p.php"}, {"url", "https://Evil.example.com/p.php)."}}},
      {"mail Admin.Ops@Mail.Example.ORG now",
       {{"domain", "Admin.Ops"}, {"domain", "Mail.Example.ORG"}, {"email", "admin.ops@mail.example.org"}}},
      {"999.999.999.999 and 1.2.3.4.5", {{"ip", "1.2.3.4"}, {"ip", "999.999.999.999"}}},
      {"hash " + md5 + " " + sha1 + " " + sha256 + " x" + md5,
       {{"md5", md5}, {"sha1", sha1}, {"sha256", sha256}}},
      {"cve-2021-444 CVE-2021-1234567 CVE-2021-12345678", {{"cve", "CVE-2021-1234567"}, {"cve", "CVE-2021-444"}}},
      {"b.com Evil.COM evil.com A.com", {{"domain", "A.com"}, {"domain", "b.com"}, {"domain", "Evil.COM"}}},
      {"hxxp://bad.example.net/x and bad[.]example", {{"domain", "bad.example.net"}}},
      {"Image|endswith: cmd.exe  process.name", {{"domain", "cmd.exe"}, {"domain", "process.name"}}},
      {std::string(300, 'a') + ".com", {}},
      {"condition: all of them", {}},
      {"\xff evil.example", {{"domain", "evil.example"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(candidates(c.text), c.want) << c.text;
  // Every label here is short, so only the total length can rule the name out.
  std::string dotted;
  for (int i = 0; i < 130; ++i) dotted += "a.";
  EXPECT_EQ(candidates(dotted + "com"), Candidates{});  // 263 bytes: too long for a host name
}

TEST(RuleIocs, MinesTheRuleKindsIntoTheirItems) {
  TempDir dir;
  db::Connection c = open_seeded((dir / "t.db").string());
  std::int64_t a = insert_item(c, {.url = "https://a.example/1"});
  std::int64_t b = insert_item(c, {.url = "https://a.example/2"});
  insert_artifact(c, a, "yara", "y", "rule x { strings: $a = \"evil.example\" condition: $a }");
  insert_artifact(c, a, "sigma", "s", "detection: DestinationHostname: EVIL.example");
  insert_artifact(c, a, "snort", "n", "content:\"evil.example\"; 10.0.0.1");
  insert_artifact(c, b, "suricata", "u", "evil.example");
  // Kinds are matched exactly, so a rule stored as "YARA" is not mined.
  insert_artifact(c, b, "YARA", "upper", "not.mined.example");
  insert_artifact(c, b, "note", "other kind", "not.mined.example");
  std::ostringstream out;
  EXPECT_EQ(rules::extract_iocs_from_rules(c, out), 4u);
  EXPECT_EQ(out.str(), "[+] Extracted 4 IOCs from rules\n");
  // In LIKE an underscore stands for any one character, so this checks the shape of the time stamp
  // and not its value.
  EXPECT_EQ(rows(c, "SELECT item_id, type, value, first_seen_at LIKE '____-__-__ __:__:__' FROM iocs "
                    "ORDER BY item_id, type, value"),
            (Rows{{std::to_string(a), "domain", "EVIL.example", "1"},
                  {std::to_string(a), "domain", "evil.example", "1"},
                  {std::to_string(a), "ip", "10.0.0.1", "1"},
                  {std::to_string(b), "domain", "evil.example", "1"}}));
  out.str("");
  EXPECT_EQ(rules::extract_iocs_from_rules(c, out), 0u);
  EXPECT_EQ(out.str(), "[+] Extracted 0 IOCs from rules\n");
}

// A curated indicator whose rows had all gone, mined again from a rule,
// rejoins the collection; one not mined stays out.
TEST(RuleIocs, ACuratedValueMinedAgainRejoins) {
  TempDir dir;
  db::Connection c = open_seeded((dir / "t.db").string());
  schema::create_tables(c, schema::Owner::kIndicatorVersions);
  // The two rows differ only in their value, and both start with stored = 0. Any difference
  // afterwards must come from the mining.
  c.execute_batch(
      "INSERT INTO curated_indicators(ioc, ioc_type, vt_hits, created_at, modified_at, added_at, stored) VALUES"
      " ('evil.example', 'domain', 5, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z',"
      " '2025-01-01T00:00:00.000Z', 0),"
      " ('away.example', 'domain', 5, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z',"
      " '2025-01-01T00:00:00.000Z', 0)");
  insert_artifact(c, insert_item(c, {.url = "https://a.example/1"}), "yara", "y", "evil.example");
  std::ostringstream out;
  rules::extract_iocs_from_rules(c, out);
  // ISO times of one format sort as text in time order, so the comparison shows that added_at
  // moved forward for the mined value and stayed for the other.
  EXPECT_EQ(rows(c, "SELECT ioc, stored, added_at > '2025-01-01T00:00:00.000Z' FROM curated_indicators ORDER BY id"),
            (Rows{{"evil.example", "1", "1"}, {"away.example", "0", "0"}}));
}

}  // namespace
}  // namespace velka::test
