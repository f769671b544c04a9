// Every export command writes its whole file or leaves the earlier one: run
// through the built program with a file size limit that the export passes
// half way, as a full disk would stop it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLimitBytes = 64 * 1024;

// The program under a file size limit, with SIGXFSZ ignored so that a write
// past the limit fails with EFBIG instead of killing the program.
ProgramRun run_limited(const Installation& inst, const std::vector<std::string>& args) {
  std::vector<std::string> sh_args = {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(kLimitBytes / 512) +
                                                " && exec \"$0\" \"$@\"",
                                      inst.exe().string()};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return run_process("/bin/sh", sh_args, inst.environment(), inst.work_dir(), "");
}

TEST(ExportFiles, AFailedWriteLeavesTheEarlierFileAndNoPartialOne) {
  Installation inst;
  // The first start (reference packs and all) runs without the limit.
  ASSERT_EQ(inst.run({"stats"}).exit_status, 0);
  {
    db::Connection c = open_seeded((inst.bin_dir() / "ti.db").string());
    // Every export below comes to several times the limit.
    const std::string long_text(40000, 't');
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      const std::int64_t id = insert_item(c, {.url = "https://a.example/" + n, .published_at = days_ago(1),
                                              .title = long_text, .summary = long_text});
      insert_artifact(c, id, "yara", "r" + n, "rule r" + n + " { strings: $a = \"" + long_text + "\" }");
      insert_ioc(c, id, "ip", "203.0.113." + n);
      for (int k = 0; k < 4; ++k) {
        const std::string url = "http://evil.example/" + n + "/" + std::to_string(k) + "/" + std::string(10000, 'p');
        insert_ioc(c, id, "url", url);
        c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score) VALUES (?1, 'url', 5, 25)", url);
      }
    }
  }
  write_file(inst.work_dir() / "feeds.yaml", "feeds: []\n");
  fs::create_directory(inst.work_dir() / "out");

  static const struct {
    std::vector<std::string> args;
    const char* file;  // in out/
  } cases[] = {
      {{"export", "--out", "out/items.csv"}, "items.csv"},
      {{"export-iocs", "--out", "out/iocs.csv"}, "iocs.csv"},
      {{"export-artifacts", "--kind", "yara", "--out", "out/rules.ndjson"}, "rules.ndjson"},
      {{"export-iocs-csv", "--out", "out/all-iocs.csv"}, "all-iocs.csv"},
      {{"export-stix", "--out", "out/bundle.json"}, "bundle.json"},
      {{"auto-export", "--out-dir", "out"}, "articles_14d.csv"},
  };
  for (const auto& c : cases) {
    const fs::path file = inst.work_dir() / "out" / c.file;
    write_file(file, "earlier export\n");
    ProgramRun r = run_limited(inst, c.args);
    EXPECT_EQ(r.exit_status, 1) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << c.args[0] << ": " << r.err;
    const std::string kept = read_file(file);
    EXPECT_TRUE(kept == "earlier export\n") << c.args[0] << ": " << kept.size() << " bytes";
    EXPECT_EQ(names_in(inst.work_dir() / "out"), std::set<std::string>{c.file}) << c.args[0];

    // Without the limit the same export replaces the file.
    r = inst.run(c.args);
    EXPECT_EQ(r.exit_status, 0) << c.args[0] << ": " << r.err;
    EXPECT_GT(fs::file_size(file), 2 * kLimitBytes) << c.args[0];
    fs::remove_all(inst.work_dir() / "out");
    fs::create_directory(inst.work_dir() / "out");
  }
}

}  // namespace
}  // namespace velka::test
