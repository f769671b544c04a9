// ioc-add, ioc-import, export-stix and export-iocs-csv through the program.
#include <gtest/gtest.h>

#include "tests/ioc/stix_check.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

// Each test gets its own installation and a database file holding one article. Commands run as a
// separate program through inst.run, and the tests then reopen the file, so they check what was
// really written and not state held in memory. Connections opened here are locals that end with
// their scope, so none made by SetUp or stored() is still held while a command runs.
class IocCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    db::Connection c = db();
    // Kept as text because it is passed as a command argument. The messages below spell out
    // item_id=1, which relies on this being the first article inserted.
    item_ = std::to_string(insert_item(c, {.url = "https://a.example/1"}));
  }
  db::Connection db() const { return open_seeded((inst.bin_dir() / "ti.db").string()); }
  // Ordering by id returns the rows in the order they were inserted, so the expected lists also
  // pin the order in which a command stores its indicators.
  std::vector<std::string> stored() {
    db::Connection c = db();
    return rows(c, "SELECT item_id, type, value FROM iocs ORDER BY id");
  }
  Installation inst;
  std::string item_;
};

TEST_F(IocCommands, IocAdd) {
  // The runs share one database, so their order matters: the second repeats the first and must
  // insert 0. An upper case "IP" is stored as "ip", and "hello,ip" takes its type from the text
  // after the comma, without "hello" having to look like an address. An unknown type such as "foo"
  // rejects even a well formed value. Seven runs therefore leave four rows.
  static const struct {
    std::vector<std::string> args;
    std::string err;
  } runs[] = {
      {{"hxxp://a[.]b/x", "url"}, "Inserted 1 IOC(s) for item_id=1\n"},
      {{"hxxp://a[.]b/x", "url"}, "Inserted 0 IOC(s) for item_id=1\n"},
      {{"evil[.]example"}, "Inserted 1 IOC(s) for item_id=1\n"},
      {{"1.2.3.4", "IP"}, "Inserted 1 IOC(s) for item_id=1\n"},
      {{"hello,ip"}, "Inserted 1 IOC(s) for item_id=1\n"},
      {{"1.2.3.4", "foo"}, "No valid IOC found in input.\n"},
      {{"not an indicator"}, "No valid IOC found in input.\n"},
  };
  for (const auto& r : runs) {
    // The type is the second positional: an empty one stands for none.
    std::vector<std::string> args = {"ioc-add", r.args[0], r.args.size() > 1 ? r.args[1] : "", item_};
    ProgramRun run = inst.run(args);
    // A duplicate or an unrecognised input is not a failure: the exit status stays 0 and only the
    // message on standard error differs.
    EXPECT_EQ(run.exit_status, 0) << r.args[0] << run.err;
    EXPECT_EQ(run.err, r.err) << r.args[0];
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(stored(), (std::vector<std::string>{"1 | url | http://a.b/x", "1 | domain | evil.example",
                                                "1 | ip | 1.2.3.4", "1 | ip | hello"}));
}

TEST_F(IocCommands, IocAddFailures) {
  // A missing argument exits with 2, while an error met during the work, such as the unknown
  // article below, exits with 1.
  ProgramRun no_item = inst.run({"ioc-add", "1.2.3.4"});
  EXPECT_EQ(no_item.exit_status, 2);
  EXPECT_EQ(no_item.err, "--item-id is required for IocAdd\n");
  ProgramRun unknown = inst.run({"ioc-add", "1.2.3.4", "ip", "999"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err, "Error: FOREIGN KEY constraint failed\n");
  EXPECT_TRUE(stored().empty());
}

TEST_F(IocCommands, IocImport) {
  write_file(inst.work_dir() / "list.txt",
             "# sent by a partner\r\n"
             "\r\n"
             "8.8.8.8\r\n"
             "evil[.]example,domain\n"
             "hxxps://bad[.]example/dl\n"
             "user[at]mail[.]example\n"
             "1.2.3.4, ip\n"
             "a,b,c\n"
             "\xff not text\n"
             "CVE-2024-12345\n"
             "8.8.8.8\n"
             "d41d8cd98f00b204e9800998ecf8427e");
  ProgramRun first = inst.run({"ioc-import", "list.txt", item_});
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.err, "Inserted 6 IOC(s) from list.txt for item_id=1\n");
  EXPECT_EQ(stored(), (std::vector<std::string>{
                          "1 | ip | 8.8.8.8", "1 | domain | evil.example", "1 | url | https://bad.example/dl",
                          "1 | email | user@mail.example", "1 | cve | CVE-2024-12345",
                          "1 | md5 | d41d8cd98f00b204e9800998ecf8427e"}));
  // The lines still parse, so this reports 0 inserted and not the "No valid IOCs" message, which
  // is kept for a file that yields no indicator.
  ProgramRun again = inst.run({"ioc-import", "list.txt", item_});
  EXPECT_EQ(again.err, "Inserted 0 IOC(s) from list.txt for item_id=1\n");

  write_file(inst.work_dir() / "empty.txt", "# nothing\n\nnot an ioc\n");
  ProgramRun empty = inst.run({"ioc-import", "empty.txt", item_});
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.err, "No valid IOCs found in file empty.txt\n");

  ProgramRun no_item = inst.run({"ioc-import", "list.txt"});
  EXPECT_EQ(no_item.exit_status, 2);
  EXPECT_EQ(no_item.err, "--item-id is required for IocImport\n");

  ProgramRun missing = inst.run({"ioc-import", "missing.txt", item_});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err,
            "Error: reading file missing.txt\n\nCaused by:\n    No such file or directory (os error 2)\n");

  // No article has id 42, so the foreign key rejects the insert. The count stays at the six rows
  // of the first import.
  ProgramRun unknown = inst.run({"ioc-import", "list.txt", "42"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err, "Error: FOREIGN KEY constraint failed\n");
  EXPECT_EQ(stored().size(), 6u);
}

TEST_F(IocCommands, IocImportReadsBoundedLinesOfFilesAndPipesOnly) {
  // The literal is split after the byte order mark because a hex escape takes every hex digit that
  // follows: "\xBF45" would be read as one escape that is too large.
  write_file(inst.work_dir() / "bom.txt", "\xEF\xBB\xBF" "45.9.9.1\nevil.example\n");
  // The third line is 1048577 bytes, one more than the limit of 1048576. A valid indicator comes
  // before it, to show what a late failure does to lines already read.
  write_file(inst.work_dir() / "long.txt", "1.1.1.1\n# fine\n" + std::string((1 << 20) + 1, 'z') + "\n2.2.2.2\n");
  std::filesystem::create_directory(inst.work_dir() / "folder");
  static const struct {
    std::string file;
    std::string stdin_text;
    int status;
    std::string err;
  } cases[] = {
      // The mark is not part of the first indicator.
      {"bom.txt", "", 0, "Inserted 2 IOC(s) from bom.txt for item_id=1\n"},
      {"/dev/stdin", "8.8.4.4\n", 0, "Inserted 1 IOC(s) from /dev/stdin for item_id=1\n"},
      {"long.txt", "", 1, "Error: reading file long.txt\n\nCaused by:\n    line 3 is longer than 1048576 bytes\n"},
      {"/dev/zero", "", 1, "Error: reading file /dev/zero\n\nCaused by:\n    not a regular file or pipe\n"},
      {"folder", "", 1, "Error: reading file folder\n\nCaused by:\n    Is a directory (os error 21)\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.stdin_text = c.stdin_text;
    ProgramRun r = inst.run({"ioc-import", c.file, item_}, options);
    EXPECT_EQ(r.exit_status, c.status) << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
  }
  EXPECT_EQ(stored(), (std::vector<std::string>{"1 | ip | 45.9.9.1", "1 | domain | evil.example", "1 | ip | 8.8.4.4"}));
}

TEST_F(IocCommands, Exports) {
  {
    // The inner scope ends this connection before the program opens the same file.
    db::Connection c = db();
    insert_ioc(c, 1, "ip", "2001:db8::1");
    insert_ioc(c, 1, "url", "http://e.example/a,b");
    c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score) VALUES ('2001:db8::1','ip',9,40)");
  }
  // The CSV export needs its folder; the STIX export makes it.
  ProgramRun no_folder = inst.run({"export-iocs-csv"});
  EXPECT_EQ(no_folder.exit_status, 1);
  EXPECT_EQ(no_folder.err, "Error: No such file or directory (os error 2)\n");
  EXPECT_FALSE(std::filesystem::exists(inst.work_dir() / "exports"));

  ProgramRun stix = inst.run({"export-stix"});
  ASSERT_EQ(stix.exit_status, 0) << stix.err;
  EXPECT_EQ(stix.out, "[+] Exported STIX 2.1 bundle: exports/iocs_stix.json\n");
  nlohmann::json bundle = nlohmann::json::parse(read_file(inst.work_dir() / "exports/iocs_stix.json"));
  EXPECT_EQ(check_stix_bundle(bundle), std::vector<std::string>{});
  // Two indicators are stored, but only the address, the one with an enrichment row, becomes an
  // object in the bundle.
  ASSERT_EQ(bundle["objects"].size(), 1u);
  EXPECT_EQ(bundle["objects"][0]["pattern"], "[ipv6-addr:value = '2001:db8::1']");

  ProgramRun csv = inst.run({"export-iocs-csv"});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  EXPECT_EQ(csv.out, "[+] Exported IOC CSV: exports/iocs.csv\n");
  const std::string text = read_file(inst.work_dir() / "exports/iocs.csv");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen\n");
  // The leading newline ties the match to the start of a row. The score 40 comes before the 9
  // hits, the reverse of the insert above. Both searches stop just before first_seen, so its value
  // is left open.
  EXPECT_NE(text.find("\nip,2001:db8::1,40,9,,,"), std::string::npos) << text;
  EXPECT_NE(text.find("\nurl,\"http://e.example/a,b\",,,,,"), std::string::npos) << text;
  // One newline for the header and one for each of the two rows, so there are no extra rows and
  // the last one is terminated.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
}  // namespace velka::test
