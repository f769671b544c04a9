// `enrich-iocs` through the program, against fake services on 127.0.0.1.
// The program is the build for tests whose pauses are announced on standard
// error ("(pause 16000 ms)") and kept short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ioc/fake_services.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::ioc {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeServices;
using velka::test::count;
using velka::test::Installation;
using velka::test::ProgramRun;
using velka::test::RunOptions;

// The two keys differ, so the key recorded with each request shows whether a service was sent its
// own or the other's. They are also the strings searched for in output and files.
const std::string kVtKey = "vt-Key-7f3a9c";
const std::string kUrlhausKey = "uh-Key-51be02";
const std::string kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kSha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kUrl = "http://evil.example/drop.sh";
// The trailing newline is part of the match, so the text can be joined straight into the expected
// standard error between two candidates' lines.
const std::string kPause = "(pause 16000 ms)\n";

// Installations in these tests are built with this option, because the checks look for the
// announced pause line on standard error.
velka::test::InstallOptions short_pauses() { return {.program = VELKA_TI_SHORT_PAUSE_EXE}; }

// Holds one fake server and one installation for a test. The table tests build a new installation
// per case but share the fake, so its scripted answers and recorded requests carry over between
// cases unless replaced or cleared.
class EnrichCommand : public ::testing::Test {
 protected:
  std::string db_path() const { return (inst_.bin_dir() / "ti.db").string(); }
  // Also used by rows() after the program has run, so it opens a database that already exists and
  // already holds results.
  db::Connection db() const { return velka::test::open_seeded(db_path()); }

  // Both service bases always point at the fake, whatever the case sets.
  ProgramRun run(std::map<std::string, std::string> env) const {
    RunOptions options;
    options.set_env = {{"VELKA_TI_VT_BASE", fake_.base()}, {"URLHAUS_BASE", fake_.base()}};
    for (auto& [k, v] : env) options.set_env[k] = v;
    return inst_.run({"enrich-iocs"}, options);
  }

  // Gives one line per stored row, NULL shown as "-", so an indicator that both services answered
  // without knowing it reads "md5 - - - - -". Sorting by type gives a fixed order because the
  // tests using it store at most one row per type.
  std::vector<std::string> rows() const {
    db::Connection c = db();
    std::vector<std::string> out;
    db::Statement st = c.prepare(
        "SELECT ioc_type, vt_score, vt_hits, first_seen, urlhaus_hit, urlhaus_tags FROM ioc_enrichment ORDER BY ioc_type");
    while (st.step()) {
      std::string line = st.column_text(0);
      for (int i = 1; i < 6; ++i) line += " " + (st.is_null(i) ? std::string("-") : st.column_text(i));
      out.push_back(line);
    }
    return out;
  }

  // Declared before inst_, so the fake is running before the installation is made and is torn down
  // after it.
  FakeServices fake_;
  Installation inst_{short_pauses()};
};

// Checks when the command declines to work. Missing or blank keys end with status 0 and a notice
// on standard output, a base it will not use ends with status 1, and a single key is enough to
// run.
TEST_F(EnrichCommand, GateNoticeAndServiceBases) {
  static const struct {
    const char* what;
    std::map<std::string, std::string> env;
    int status;
    std::string out;
    std::string err_has;  // empty: no stderr line of the command
  } cases[] = {
      {"no keys", {}, 0, "No VT or URLHaus API keys configured; skipping IOC enrichment.\n", ""},
      {"blank keys", {{"VT_API_KEY", " \t "}, {"URLHAUS_AUTH_KEY", ""}}, 0,
       "No VT or URLHaus API keys configured; skipping IOC enrichment.\n", ""},
      {"VirusTotal key only", {{"VT_API_KEY", kVtKey}}, 0, "",
       "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data\n"},
      {"URLhaus base of another host over http",
       {{"URLHAUS_AUTH_KEY", kUrlhausKey}, {"URLHAUS_BASE", "http://urlhaus.example"}}, 1, "",
       "URLHAUS_BASE must be an https URL, or an http URL of a loopback address"},
      {"VirusTotal base that is no URL", {{"VT_API_KEY", kVtKey}, {"VELKA_TI_VT_BASE", "ftp://127.0.0.1/"}}, 1, "",
       "VELKA_TI_VT_BASE must be an https URL, or an http URL of a loopback address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A key given in the environment can be found again by a later run of the same installation,
    // as BothServicesEndToEnd shows, so a shared one would carry a key into the next case.
    Installation fresh(short_pauses());
    RunOptions options;
    options.set_env = {{"VELKA_TI_VT_BASE", fake_.base()}, {"URLHAUS_BASE", fake_.base()}};
    // Assignment replaces the defaults set above, which is how a case puts its own base in place
    // of the fake's address.
    for (auto& [k, v] : c.env) options.set_env[k] = v;
    {
      // One md5 indicator gives the run something to look up. The inner scope closes this
      // connection before the program opens the same file.
      db::Connection seeded = velka::test::open_seeded((fresh.bin_dir() / "ti.db").string());
      velka::test::insert_ioc(seeded, velka::test::insert_item(seeded, {.url = "https://news.example/a"}), "md5",
                              kMd5);
    }
    const ProgramRun r = fresh.run({"enrich-iocs"}, options);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.err_has.empty()) {
      EXPECT_EQ(r.err.find("[urlhaus]"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
    // Only a run that reaches its candidate pauses after it.
    EXPECT_EQ(r.err.find(kPause) != std::string::npos, c.status == 0 && c.out.empty()) << r.err;
    // Of the five cases, just "VirusTotal key only" ends with status 0 and nothing on standard
    // output. In the other four there must be no result row, and even the attempts table must not
    // have been created.
    if (c.status != 0 || !c.out.empty()) {  // the database is left as it was
      db::Connection check = db::Connection::open((fresh.bin_dir() / "ti.db").string());
      EXPECT_EQ(count(check, "SELECT COUNT(*) FROM ioc_enrichment"), 0);
      EXPECT_EQ(count(check, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ioc_enrichment_attempts'"), 0);
    }
  }
  // Keys were only ever for the fake; the bad bases were refused before any request.
  for (const auto& seen : fake_.requests()) EXPECT_TRUE(seen.key == kVtKey) << seen.path;
}

// A service that has not answered leaves the indicator a candidate, what
// the other said kept; the next run asks only the one still owing an answer
// and writes one row with both.
TEST_F(EnrichCommand, ServiceThatFailedIsAskedAgainNextRun) {
  // Three malicious plus one suspicious verdict make 4 hits and a score of 20, and the epoch
  // seconds become 2019-05-04T12:00:00Z, which is where the expected rows come from.
  const Answer report{200, R"({"data":{"attributes":{"last_analysis_stats":{"malicious":3,"suspicious":1},)"
                           R"("first_submission_date":1556971200}}})"};
  // Knowing nothing is still an answer: it settles URLhaus's side and leaves its columns NULL. The
  // "ok" reply below it sets urlhaus_hit to 1 although it has no date or tags.
  const Answer not_known{200, R"({"query_status":"no_results"})"};
  const Answer ok_without_date{200, R"({"query_status":"ok","md5_hash":")" + kMd5 + R"("})"};
  const std::string vt_path = "GET /api/v3/files/" + kMd5, urlhaus_path = "POST /v1/payload/";
  const struct {
    const char* what;
    Answer vt, urlhaus;          // the first run's answers
    // The service that already answered gets a different reply here. In the third case URLhaus
    // would now say it knows nothing, so the 1 in the expected row can come only from the answer
    // kept after the first run.
    Answer vt_next, urlhaus_next;  // the second run's
    std::vector<std::string> asked_next;
    std::string row;
  } cases[] = {
      {"VirusTotal quota used up", {429, "{}"}, not_known, report, not_known, {vt_path},
       "md5 20 4 2019-05-04T12:00:00Z - -"},
      {"VirusTotal wrong key", {401, "{}"}, not_known, report, not_known, {vt_path},
       "md5 20 4 2019-05-04T12:00:00Z - -"},
      {"VirusTotal 5xx, URLhaus knows it without a date", {503, "{}"}, ok_without_date, report, not_known, {vt_path},
       "md5 20 4 2019-05-04T12:00:00Z 1 -"},
      {"URLhaus 5xx", report, {502, "{}"}, {429, "{}"}, ok_without_date, {urlhaus_path},
       "md5 20 4 2019-05-04T12:00:00Z 1 -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst(short_pauses());
    const std::string path = (inst.bin_dir() / "ti.db").string();
    {
      db::Connection seeded = velka::test::open_seeded(path);
      velka::test::insert_ioc(seeded, velka::test::insert_item(seeded, {.url = "https://news.example/a"}), "md5",
                              kMd5);
    }
    RunOptions options;
    options.set_env = {{"VELKA_TI_VT_BASE", fake_.base()}, {"URLHAUS_BASE", fake_.base()},
                       {"VT_API_KEY", kVtKey}, {"URLHAUS_AUTH_KEY", kUrlhausKey}};
    // Answers are held by indicator value and every case uses the same hash, so both must be set
    // again or the previous case's replies would still be served.
    fake_.vt(kMd5, c.vt);
    fake_.urlhaus(kMd5, c.urlhaus);
    const ProgramRun first = inst.run({"enrich-iocs"}, options);
    // A service that fails does not fail the command: the status stays 0 and the indicator is left
    // for a later run.
    ASSERT_EQ(first.exit_status, 0) << first.err;
    {
      db::Connection check = db::Connection::open(path);
      EXPECT_EQ(count(check, "SELECT COUNT(*) FROM ioc_enrichment"), 0) << first.err;
    }

    fake_.vt(kMd5, c.vt_next);
    fake_.urlhaus(kMd5, c.urlhaus_next);
    // Drops the first run's requests, so the list compared below holds what the second run sent
    // and nothing else.
    fake_.clear_requests();
    const ProgramRun second = inst.run({"enrich-iocs"}, options);
    ASSERT_EQ(second.exit_status, 0) << second.err;
    std::vector<std::string> asked;
    for (const auto& seen : fake_.requests()) asked.push_back(seen.method + " " + seen.path);
    EXPECT_EQ(asked, c.asked_next);
    db::Connection check = db::Connection::open(path);
    db::Statement st = check.prepare(
        "SELECT ioc_type, vt_score, vt_hits, first_seen, urlhaus_hit, urlhaus_tags FROM ioc_enrichment");
    std::string row;
    // Without a row the string stays empty and the comparison below fails with the program's
    // standard error, instead of reading columns that are not there.
    if (st.step()) {
      row = st.column_text(0);
      for (int i = 1; i < 6; ++i) row += " " + (st.is_null(i) ? std::string("-") : st.column_text(i));
    }
    EXPECT_EQ(row, c.row) << second.err;
  }
}

// Two runs: keys from the environment, then keys only in the store. An
// indicator gets its row once every service has answered it; the second
// run asks only the services that still owe an answer.
TEST_F(EnrichCommand, BothServicesEndToEnd) {
  {
    db::Connection c = db();
    const std::int64_t item = velka::test::insert_item(c, {.url = "https://news.example/a"});
    // The indicator of this junk item is inserted last. With newest first it would lead the run,
    // so its absence from the expected lines shows that junk items are left out.
    const std::int64_t junk = velka::test::insert_item(c, {.url = "https://news.example/old", .is_junk = 1});
    // Insertion order fixes the order of lookups, newest first: sha256, sha1, md5, url, ip. The
    // domain, email and cve entries come later still but are not looked up at all.
    for (const auto& [type, value] : std::vector<std::pair<std::string, std::string>>{
             {"ip", "8.8.8.8"}, {"url", kUrl}, {"md5", kMd5}, {"sha1", kSha1}, {"sha256", kSha256},
             {"domain", "evil.example"}, {"email", "x@evil.example"}, {"cve", "CVE-2024-1234"}})
      velka::test::insert_ioc(c, item, type, value);
    velka::test::insert_ioc(c, junk, "sha256", std::string(64, 'a'));
  }
  // VirusTotal dates this address 12:00 and URLhaus 11:00 on the same day, so the stored
  // first_seen must be the URLhaus time.
  fake_.vt("8.8.8.8", {200, R"({"data":{"attributes":{"last_analysis_stats":{"malicious":3,"suspicious":1},)"
                            R"("creation_date":1556971200}}})"});
  fake_.urlhaus("8.8.8.8", {200, R"({"query_status":"ok","firstseen":"2019-05-04 11:00:00 UTC","url_count":"2",)"
                                 R"("tags":["botnet"],"urlhaus_reference":"https://ref.example/host/8.8.8.8/"})"});
  fake_.urlhaus(kUrl, {200, R"({"query_status":"ok","url_status":"online","date_added":"2020-02-02 02:02:02 UTC",)"
                            R"("tags":["elf","mirai"]})"});
  // sha1 is put to VirusTotal alone, so this 429 leaves it with no answer. sha256 gets its scores
  // but a 401 from URLhaus. Neither may have a row after the first run.
  fake_.vt(kSha1, {429, "{}"});
  fake_.vt(kSha256, {200, R"({"data":{"attributes":{"last_analysis_stats":{"malicious":30,"suspicious":0}}}})"});
  fake_.urlhaus(kSha256, {401, "{}"});

  // The blanks around the key must be trimmed before use, since the requests are compared with the
  // bare key. The md5 has no scripted reply and gets the fake's 404 and "no_results", both of
  // which count as answers.
  const ProgramRun first = run({{"VT_API_KEY", " " + kVtKey + "\t"}, {"URLHAUS_AUTH_KEY", kUrlhausKey}});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  // Each candidate's lines, then its pause; the last candidate's pause ends the run.
  const std::string block =
      "[vt] sha256 " + kSha256 + " -> http_status=200 OK\n"
      "[vt] sha256 " + kSha256 + " -> vt_score=100 vt_hits=30\n"
      "Enrich failed for (sha256 " + kSha256 + "), src#1: bad http status: 401 Unauthorized (check URLHAUS_AUTH_KEY)\n" +
      kPause +
      "[vt] sha1 " + kSha1 + " -> http_status=429 Too Many Requests\n" +
      kPause +
      "[vt] md5 " + kMd5 + " -> http_status=404 Not Found\n"
      "[urlhaus] md5 " + kMd5 + " -> query_status=no_results\n" +
      kPause +
      "[urlhaus] url " + kUrl + " -> query_status=ok\n" +
      kPause +
      "[vt] ip 8.8.8.8 -> http_status=200 OK\n"
      "[vt] ip 8.8.8.8 -> vt_score=20 vt_hits=4\n"
      "[urlhaus] ip 8.8.8.8 -> query_status=ok\n" +
      kPause;
  // Guards the subtraction below: with a shorter standard error the unsigned difference would wrap
  // and substr would throw. Just the tail is compared, so earlier lines are allowed.
  ASSERT_GE(first.err.size(), block.size());
  EXPECT_EQ(first.err.substr(first.err.size() - block.size()), block) << first.err;
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "ip 20 4 2019-05-04T11:00:00Z 1 botnet",
                        "md5 - - - - -",
                        "url - - 2020-02-02T02:02:02Z 1 elf,mirai",
                    }));
  for (const auto& seen : fake_.requests())
    EXPECT_EQ(seen.key, seen.method == "GET" ? kVtKey : kUrlhausKey) << seen.path;

  fake_.clear_requests();
  // A date of 0 is a real date and must be stored as 1970-01-01T00:00:00Z, not treated as missing.
  // One malicious verdict gives 1 hit and a score of 5.
  fake_.vt(kSha1, {200, R"({"data":{"attributes":{"last_analysis_stats":{"malicious":1},"first_submission_date":0}}})"});
  fake_.urlhaus(kSha256, {200, R"({"query_status":"ok"})"});
  // No key is passed, so this run works only if the first one saved both keys in the installation.
  const ProgramRun second = run({});
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.out, "");
  const auto seen = fake_.requests();
  // Stops here if the count is wrong, because the next checks index both entries.
  ASSERT_EQ(seen.size(), 2u);
  // Least recently tried first; the keys revealed from the store.
  EXPECT_EQ(seen[0].method + " " + seen[0].path + " " + seen[0].value + " " + seen[0].key,
            "POST /v1/payload/ " + kSha256 + " " + kUrlhausKey);
  EXPECT_EQ(seen[1].method + " " + seen[1].path + " " + seen[1].key, "GET /api/v3/files/" + kSha1 + " " + kVtKey);
  // The whole of standard error is compared this time, so any extra line, such as a repeated
  // lookup of a service that had answered, fails the test.
  EXPECT_EQ(second.err, "[urlhaus] sha256 " + kSha256 + " -> query_status=ok\n" + kPause + "[vt] sha1 " + kSha1 +
                            " -> http_status=200 OK\n[vt] sha1 " + kSha1 + " -> vt_score=5 vt_hits=1\n" + kPause);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "ip 20 4 2019-05-04T11:00:00Z 1 botnet",
                        "md5 - - - - -",
                        "sha1 5 1 1970-01-01T00:00:00Z - -",
                        "sha256 100 30 - 1 -",  // the first run's VirusTotal answer, kept
                        "url - - 2020-02-02T02:02:02Z 1 elf,mirai",
                    }));

  for (const ProgramRun* r : {&first, &second}) {
    for (const std::string& key : {kVtKey, kUrlhausKey}) {
      EXPECT_EQ(r->out.find(key), std::string::npos);
      EXPECT_EQ(r->err.find(key), std::string::npos);
    }
  }
  // The saved keys must not appear as plain bytes in the installation's files, the database
  // included. Files are read in binary so their bytes are searched unchanged; the program file
  // itself is skipped.
  for (const auto& entry : fs::recursive_directory_iterator(inst_.root())) {
    if (!entry.is_regular_file() || entry.path().filename() == "velka-ti") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    for (const std::string& key : {kVtKey, kUrlhausKey})
      EXPECT_EQ(content.str().find(key), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace velka::ioc
