// The rule and tagging subcommands through the built program.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Every test gets its own Installation, so what one test stores cannot change the counts another
// expects. Tests seed ti.db directly, run the program on it, then check the exit status, the
// printed text and the rows.
class RulesProgram : public ::testing::Test {
 protected:
  db::Connection db() const { return open_seeded((inst.bin_dir() / "ti.db").string()); }
  // The article is first seen half a day ago whatever its publication date, so a test that passes
  // an old published_at tells the two dates apart.
  std::int64_t article(const std::string& url, const std::string& content,
                       const std::optional<std::string>& published_at) {
    db::Connection c = db();
    std::int64_t id = insert_item(c, {.url = url, .published_at = published_at, .first_seen_at = days_ago(0.5)});
    c.execute("UPDATE items SET content=?1 WHERE id=?2", content, id);
    return id;
  }
  Installation inst;
};

TEST_F(RulesProgram, UpdateTechniquesTagsAnArticleOnce) {
  std::int64_t id = article("https://a.example/1",
                            "The actors sent a phishing attachment to the finance team. "
                            "The dropper then created a scheduled task to survive reboots.",
                            days_ago(1));
  ProgramRun r = inst.run({"update-techniques", std::to_string(id)});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The shipped map may name more techniques for these words; these two it
  // must find, and the count is the number of rows written.
  std::vector<std::string> got;
  {
    // The block closes the statement and the connection before the program runs again on the same
    // database.
    db::Connection c = db();
    db::Statement st = c.prepare("SELECT technique_id FROM item_techniques WHERE item_id=?1 ORDER BY 1");
    st.bind(1, id);
    while (st.step()) got.push_back(st.column_text(0));
  }
  EXPECT_EQ(r.out, "Inserted " + std::to_string(got.size()) + " techniques\n");
  EXPECT_NE(std::find(got.begin(), got.end(), "T1566.001"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "T1053.005"), got.end());
  // The rows from the first run are still there, so a repeat adds none and reports zero. An id
  // that matches no item is not an error either: the exit status is 0 and the count is 0.
  EXPECT_EQ(inst.run({"update-techniques", std::to_string(id)}).out, "Inserted 0 techniques\n");
  ProgramRun missing = inst.run({"update-techniques", "987654"});
  EXPECT_EQ(missing.exit_status, 0) << missing.err;
  EXPECT_EQ(missing.out, "Inserted 0 techniques\n");
}

TEST_F(RulesProgram, UpdateTechniquesPrefersTheWorkingDirectoryMap) {
  std::int64_t id = article("https://a.example/1", "A phishing attachment.", std::nullopt);
  // Start-up checks the copy beside the program, which is fine; tagging
  // takes the one in the working directory.
  write_file(inst.work_dir() / "attack_map.yaml", "- technique_id: [");
  // The unclosed bracket makes the local map invalid YAML. The run has to fail on it rather than
  // fall back to the good copy beside the program.
  ProgramRun bad = inst.run({"update-techniques", std::to_string(id)});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("failed to parse attack_map.yaml"), std::string::npos) << bad.err;
  write_file(inst.work_dir() / "attack_map.yaml",
             "- technique_id: X1\n  technique_name: Local\n  phrases: [phishing]\n");
  // The local map has one rule and its phrase occurs in the article, so exactly one row is
  // written.
  EXPECT_EQ(inst.run({"update-techniques", std::to_string(id)}).out, "Inserted 1 techniques\n");
}

TEST_F(RulesProgram, IngestOtherThenMineTheRules) {
  fs::path rules = inst.work_dir() / "rules";
  // The host stands both as a bare string and inside the URL, yet the domain counts once: one
  // domain, one URL and one address make the 3 expected below.
  write_file(rules / "apt" / "loader.yar",
             "rule loader { strings: $h = \"evil-cdn.example\" condition: $h }  // see https://evil-cdn.example/x");
  write_file(rules / "net" / "c2.rules", "alert tcp any any -> 198.51.100.7 443 (msg:\"c2\"; sid:9;)");
  write_file(rules / "top.yar", "rule plain { condition: true }");
  db();  // the schema exists before the first run
  // The relative folder is taken from the working directory, and subfolders are walked. The kind
  // comes from the option and not from the extension, so c2.rules counts as a yara rule too.
  ProgramRun r = inst.run({"ingest-other", "--dir", "rules", "--kind", "yara"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Ingested 3 yara rules from rules\n");
  EXPECT_EQ(inst.run({"ingest-other", "--dir", "rules", "--kind", "yara"}).out,
            "[+] Ingested 0 yara rules from rules\n");

  ProgramRun mined = inst.run({"extract-iocs-from-rules"});
  ASSERT_EQ(mined.exit_status, 0) << mined.err;
  // evil-cdn.example (domain), the URL, and the address.
  EXPECT_EQ(mined.out, "[+] Extracted 3 IOCs from rules\n");
  db::Connection c = db();
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM iocs i JOIN items t ON t.id=i.item_id "
                     "WHERE t.item_url='local://rules' AND i.type IN ('domain','url','ip')"),
            3);
  EXPECT_EQ(inst.run({"extract-iocs-from-rules"}).out, "[+] Extracted 0 IOCs from rules\n");
}

TEST_F(RulesProgram, IngestOtherFailsOnAFileThatIsNotText) {
  // The explicit length keeps the zero byte, which would otherwise end the string after two bytes.
  // 0xFF can occur nowhere in valid UTF-8.
  write_file(inst.work_dir() / "bin" / "x.dat", std::string("\xff\xfe\x00\x01", 4));
  db();
  ProgramRun r = inst.run({"ingest-other", "--dir", "bin", "--kind", "other"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("failed to read rule file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stream did not contain valid UTF-8"), std::string::npos) << r.err;
}

TEST_F(RulesProgram, BackfillTagsUsesTheGivenWindowOrEightDays) {
  std::int64_t recent = article("https://a.example/new", "CVE-2024-3400 exploited to drop LockBit and XWorm",
                                days_ago(2));
  std::int64_t older = article("https://a.example/old", "CVE-2023-4966 and a new FooStealer", days_ago(20));
  // With no argument the window is eight days. The article from two days ago gives one CVE and two
  // families, so 3 rows. The one published 20 days ago is left out although it was first seen half
  // a day ago.
  ProgramRun r = inst.run({"backfill-tags"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Backfill complete. Inserted/ignored 3 rows.\n");
  db::Connection c = db();
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM item_cves WHERE item_id=" + std::to_string(recent)), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM item_malware WHERE item_id=" + std::to_string(recent)), 2);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM item_cves WHERE item_id=" + std::to_string(older)), 0);

  // Thirty days take in both articles. The three rows of the recent one exist already and are not
  // counted, so the 2 are the older article's CVE and its family.
  ProgramRun wide = inst.run({"backfill-tags", "30"});
  ASSERT_EQ(wide.exit_status, 0) << wide.err;
  EXPECT_EQ(wide.out, "Backfill complete. Inserted/ignored 2 rows.\n");
  // FooStealer fits the family-suffix pattern: the stem Foo has the minimum of three characters,
  // followed by Stealer.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM item_malware WHERE item_id=" + std::to_string(older) +
                         " AND family='FooStealer'"),
            1);
  EXPECT_EQ(inst.run({"backfill-tags", "30"}).out, "Backfill complete. Inserted/ignored 0 rows.\n");

  // A window of some 270,000 years is refused with an error status and no completion line.
  ProgramRun refused = inst.run({"backfill-tags", "99999999"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace velka::test
