// Rule exports: cleaned and unique file names, the rule files and bundles
// byte for byte, the folder, the count and the status message.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/views/rules.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Stores one rule and, on the first call for an item id, the item it belongs to; later calls find
// that item and leave it alone. The id is part of item_url, so two items never share one. A
// nullopt name is stored as NULL, which the export treats differently from an empty name.
void add_rule(db::Connection& conn, std::int64_t item_id, const std::string& kind,
              const std::optional<std::string>& name, const std::string& content) {
  conn.execute("INSERT OR IGNORE INTO items(id, source, source_url, item_url) VALUES (?1, 's', 'u', 'https://a.example/' || ?1)",
               item_id);
  conn.execute("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1,?2,?3,?4)", item_id, kind, name,
               content);
}

// A directory is read in no fixed order, so the names are sorted before they are compared. The
// order is by byte: capitals come before small letters, and "." before "_", which puts
// Sample_Loader.yar ahead of Sample_Loader_1.yar.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ASCII letters, digits, "_", "-" and "." stay; any other character becomes one "_", even if it
// takes several bytes, as in L_we. A dot at the start is replaced too: "../../etc/passwd" first
// gives ".._.._etc_passwd", then "_._.._etc_passwd". When nothing but "_" is left, the fallback
// name is used.
TEST(RuleExport, NamesAreCleaned) {
  static const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"L\xC3\xB6we", "L_we"},
      {"rule:1/2", "rule_1_2"},
      {"_x_", "_x_"},
      {"loader-2.1.b", "loader-2.1.b"},
      {"Sample Loader", "Sample_Loader"},
      {"\xE4\xB8\x89\xE4\xB8\xAA\xE5\xAD\x97", "yara_rule"},  // nothing kept but "_"
      {"___", "yara_rule"},
      {"", "yara_rule"},
      {"..", "_."},                 // never "." or "..", never hidden
      {".hidden", "_hidden"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"a\nb\x01" "c", "a_b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::sanitize_rule_name(c.name, "yara_rule"), c.want) << c.name;
  // The limit counts bytes and cuts the end off; a long name does not fall back to "f".
  EXPECT_EQ(ui::sanitize_rule_name(std::string(300, 'a'), "f"), std::string(ui::kMaxRuleNameBytes, 'a'));
}

TEST(RuleExport, FilesAndBundlesByteForByte) {
  TempDir dir;
  auto conn = open_with_schema(dir / "ti.db");
  // Query order is item, then row: the item-2 rule goes last.
  add_rule(conn, 2, "yara", "late", "rule late {}");
  add_rule(conn, 1, "yara", "Sample Loader", "rule A {}");
  add_rule(conn, 1, "yara", "Sample Loader", "rule B {}");
  // A rule without a name is called after the number of rules written before it, counted from 0:
  // two came before this one, so it becomes rule_2.
  add_rule(conn, 1, "yara", std::nullopt, "rule C {}");
  add_rule(conn, 1, "yara", "\xE4\xB8\x89", "rule D {}");
  // Both this name and the one before it clean to nothing but "_", so both fall back to yara_rule,
  // and the later one gets the suffix _1.
  add_rule(conn, 1, "yara", "___", "rule E {}");
  add_rule(conn, 1, "yara", "rule_6", "rule F {}");
  add_rule(conn, 1, "yara", std::nullopt, "rule G {}");  // the seventh written: rule_6 again
  add_rule(conn, 1, "sigma", std::nullopt, "title: A");
  add_rule(conn, 1, "sigma", "a", "title: B");
  add_rule(conn, 1, "snort", "a", "alert tcp any any -> any any (sid:1;)");
  add_rule(conn, 1, "snort", "a", "alert udp any any -> any any (sid:2;)");
  // The second "a" has already taken a_1, so a suffix is added to this name as well, giving a_1_1.
  // A made-up name can collide just like a stored one.
  add_rule(conn, 1, "snort", "a_1", "alert ip any any -> any any (sid:3;)");

  // The export creates the missing folders, "out" included, and returns the path of the bundle,
  // which lies beside the subfolder of single files.
  auto bundle = ui::export_yara_rules(conn, dir / "out" / "y");
  EXPECT_EQ(bundle, dir / "out" / "y" / "yara_bundle.yar");
  EXPECT_EQ(listing(dir / "out" / "y"), (std::vector<std::string>{"yara", "yara_bundle.yar"}));
  EXPECT_EQ(listing(dir / "out" / "y" / "yara"),
            (std::vector<std::string>{"Sample_Loader.yar", "Sample_Loader_1.yar", "late.yar", "rule_2.yar",
                                      "rule_6.yar", "rule_6_1.yar", "yara_rule.yar", "yara_rule_1.yar"}));
  static const struct {
    const char* file;
    const char* content;
  } files[] = {{"Sample_Loader.yar", "rule A {}"}, {"Sample_Loader_1.yar", "rule B {}"}, {"rule_2.yar", "rule C {}"},
               {"yara_rule.yar", "rule D {}"},      {"yara_rule_1.yar", "rule E {}"},     {"rule_6.yar", "rule F {}"},
               {"rule_6_1.yar", "rule G {}"},       {"late.yar", "rule late {}"}};
  for (const auto& f : files) EXPECT_EQ(read_file(dir / "out" / "y" / "yara" / f.file), f.content) << f.file;
  // The separator follows every rule, the last one too, so the bundle ends with it. Sigma differs:
  // there a "---" line goes before each rule.
  const std::string sep = "\n\n/* ---- next rule ---- */\n\n";
  EXPECT_EQ(read_file(bundle), "rule A {}" + sep + "rule B {}" + sep + "rule C {}" + sep + "rule D {}" + sep +
                                   "rule E {}" + sep + "rule F {}" + sep + "rule G {}" + sep + "rule late {}" + sep);

  bundle = ui::export_sigma_rules(conn, dir / "s");
  EXPECT_EQ(listing(dir / "s" / "sigma"), (std::vector<std::string>{"a.yml", "sigma_rule_0.yml"}));
  EXPECT_EQ(read_file(bundle), "---\ntitle: A\n---\ntitle: B\n");
  EXPECT_EQ(bundle.filename(), "sigma_bundle.yml");

  bundle = ui::export_snort_rules(conn, dir / "n");
  EXPECT_EQ(listing(dir / "n" / "snort"), (std::vector<std::string>{"a.rules", "a_1.rules", "a_1_1.rules"}));
  EXPECT_EQ(read_file(dir / "n" / "snort" / "a_1_1.rules"), "alert ip any any -> any any (sid:3;)");
  EXPECT_EQ(read_file(bundle), "alert tcp any any -> any any (sid:1;)\n\n# ---- next rule ----\n\n"
                               "alert udp any any -> any any (sid:2;)\n\n# ---- next rule ----\n\n"
                               "alert ip any any -> any any (sid:3;)\n\n# ---- next rule ----\n\n");
}

TEST(RuleExport, JobFolderCountAndMessages) {
  TempDir dir;
  auto app = make_app(dir / "ti.db");
  std::vector<std::string> opened;
  // The opener is shared by the whole program. Recording its calls keeps real folders from opening
  // and shows which exports asked for one.
  ui::set_opener([&](const std::string& t) { opened.push_back(t); });
  // The folder name is made from this time, so a fixed instant lets the test prepare files in the
  // very folder that an export will use.
  const auto at = timeutil::Instant(std::chrono::seconds(1740839130));  // 2025-03-01 14:25:30 UTC
  const fs::path root = dir / "exports";

  // No rules: the folder, an empty subfolder and an empty bundle.
  const fs::path yara = root / "yara_20250301_142530";
  EXPECT_EQ(ui::run_rule_export(app->db_path, ui::kYaraRules, root, at),
            "\u2714 YARA export completed (0 rules) : " + yara.string());
  EXPECT_EQ(read_file(yara / "yara_bundle.yar"), "");
  EXPECT_TRUE(fs::is_empty(yara / "yara"));
  EXPECT_EQ(opened, std::vector<std::string>{yara.string()});

  // The count covers every matching file in the subfolder, .yaml too for
  // Sigma, letter case included.
  add_rule(app->conn, 1, "sigma", "one", "title: one");
  fs::create_directories(root / "sigma_20250301_142530" / "sigma");
  for (const char* extra : {"old.yaml", "old2.yml", "upper.YML", "noext"})
    write_file(root / "sigma_20250301_142530" / "sigma" / extra, "x");
  // The export leaves older files in place and counts them: one.yml, old.yaml and old2.yml make 3.
  // upper.YML and noext do not match.
  EXPECT_EQ(ui::run_rule_export(app->db_path, ui::kSigmaRules, root, at),
            "\u2714 SIGMA export completed (3 rules) : " + (root / "sigma_20250301_142530").string());

  // A database without the table: the folders stay, no bundle, the error.
  auto bare = dir / "bare.db";
  // Opening is enough to create an empty database file, so the export below gets past the open and
  // fails at its query.
  db::Connection::open(bare.string());
  EXPECT_EQ(ui::run_rule_export(bare, ui::kSnortRules, root, at), "SNORT export failed: no such table: artifacts");
  EXPECT_TRUE(fs::is_directory(root / "snort_20250301_142530" / "snort"));
  EXPECT_FALSE(fs::exists(root / "snort_20250301_142530" / "snort_bundle.rules"));

  // A database that cannot be opened creates nothing.
  fs::remove_all(root);
  // The folder "no/such" does not exist, so SQLite cannot create the file. The database is opened
  // before any folder is made, which is why root stays absent.
  const std::string no_db = ui::run_rule_export(dir / "no" / "such" / "ti.db", ui::kYaraRules, root, at);
  // rfind with position 0 tests the start of the text only; the rest is the database's own
  // wording.
  EXPECT_EQ(no_db.rfind("YARA export failed: DB open error: ", 0), 0u) << no_db;
  EXPECT_FALSE(fs::exists(root));

  // A rule file that cannot be written names its path.
  add_rule(app->conn, 1, "yara", "blocked", "rule X {}");
  // A folder with the rule's file name makes the write fail, whatever rights the test runs with.
  // It also shows that names are kept unique among the rules of one run, not against what is on
  // disk.
  fs::create_directories(root / "yara_20250301_142530" / "yara" / "blocked.yar");
  EXPECT_EQ(ui::run_rule_export(app->db_path, ui::kYaraRules, root, at),
            "YARA export failed: write " + (root / "yara_20250301_142530" / "yara" / "blocked.yar").string());
  // Only the two completed exports opened their folder; the three failed ones did not.
  EXPECT_EQ(opened.size(), 2u);
  // The recorder refers to the local `opened`, so it has to be taken out before the test ends.
  ui::set_opener({});
}

}  // namespace
}  // namespace velka::test
