// `auto-export`: feed run, retention, the two recent-window CSV files and
// the webhook push, against a local feed site and local receivers.
#include <gtest/gtest.h>

#include <mutex>

#include "shared/core/db.h"
#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/store/schema.h"

namespace velka::test {
namespace {

// Records every POST it receives; `/ok` answers 204, `/fail` 500 "oops",
// `/huge` 503 with a 10 MB body, `/moved` 307 to `redirect_target`.
struct Receiver {
  struct Post {
    std::string path, body;
    httplib::Headers headers;
  };
  LocalServer local;
  // Guards posts, which the server's threads fill while a test may be reading it. redirect_target
  // is not covered, so it must be set before the first request arrives.
  std::mutex mu;
  std::vector<Post> posts;
  std::string redirect_target;

  Receiver() {
    local.server().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The post is recorded before the answer is built, so a client that has its response can
        // count on finding the post in received(). The lock ends before the large body is made.
        std::lock_guard lock(mu);
        posts.push_back({req.path, req.body, req.headers});
      }
      if (req.path == "/fail") {
        res.status = 500;
        res.set_content("oops", "application/octet-stream");
      } else if (req.path == "/huge") {
        res.status = 503;
        // 10 << 20 is 10 * 1048576 = 10485760 bytes, the total that the message for the cut body
        // must give.
        res.set_content(std::string(10 << 20, 'x'), "text/plain");
      } else if (req.path == "/moved") {
        // A 307 tells the client to repeat the same POST, body included, at the new address, so a
        // client that followed it would show up at the other receiver.
        res.status = 307;
        res.set_header("Location", redirect_target);
      } else {
        res.status = 204;
      }
    });
    local.start();
  }
  // Returns a copy made under the lock, so the caller can go through it while more requests come
  // in.
  std::vector<Post> received() {
    std::lock_guard lock(mu);
    return posts;
  }
};

// Prepares one installation for the program: a local feed with three entries, a feeds.yaml naming
// it, and a database that already holds one old item with an indicator. db_path is built from
// inst, so it must stay declared after it.
struct AutoExportRun {
  FakeSite site{SiteOptions{.threads = 8, .generated_entries = 3}};
  Installation inst;
  std::string db_path = (inst.root() / "x.db").string();

  AutoExportRun() {
    write_file(inst.work_dir() / "feeds.yaml", "feeds:\n  - " + site.generated_feed_url(0) + "\n");
    // This connection closes when the constructor ends, before the program opens the same file.
    db::Connection conn = store::open_database(db_path);
    store::apply_schema(conn);
    // Ten days old: retention marks it junk before the export.
    const std::int64_t old = insert_item(conn, {.url = "https://old.test/a", .published_at = days_ago(10)});
    conn.execute("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,'ip','91.92.1.1',?2)", old,
                 days_ago(10));
  }
  // Puts the subcommand ahead of the given options and passes the database path through the
  // environment, so tests list only the options they are about.
  ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "auto-export");
    RunOptions options;
    options.set_env = {{"VELKA_TI_DB", db_path}};
    return inst.run(args, options);
  }
};

// Counts line ends, so a CSV file with a header and three rows gives 4, provided its last line is
// ended too.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(AutoExportProgram, IngestsExportsTheWindowAndPushesTheIndicators) {
  AutoExportRun a;
  Receiver hook;
  std::filesystem::create_directory(a.inst.work_dir() / "out");
  const std::string url = hook.local.url("/ok");
  // The header values are trimmed and split at the first colon only, so "Splunk a:b:c" arrives
  // whole. An argument without a colon is left out and does not end the run.
  ProgramRun r = a.run({"--out-dir", "out/", "--days", "3", "--webhook-url", url,
                        "--webhook-header", "X-Token:   abc  ", "--webhook-header", "Authorization: Splunk a:b:c",
                        "--webhook-header", "NoColonHere"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The double slash comes from the trailing one in "out/", which is joined to the file name as
  // given.
  const std::string tail = "[+] Wrote out//articles_3d.csv\n[+] Wrote out//iocs_3d.csv\n[+] Webhook push ok -> " + url + "\n";
  // Without this check a shorter output would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.out.find("[ingest-all]"), std::string::npos) << r.out;

  const std::string items = read_file(a.inst.work_dir() / "out" / "articles_3d.csv");
  EXPECT_EQ(items.substr(0, items.find('\n')),
            "published_at,first_seen_at,source,title,author,country,confidence,item_url");
  EXPECT_EQ(lines(items), 1 + 3);  // the old item is junk by now
  EXPECT_EQ(items.find("old.test"), std::string::npos);
  const std::string iocs = read_file(a.inst.work_dir() / "out" / "iocs_3d.csv");
  EXPECT_EQ(lines(iocs), 1 + 3);
  for (int m = 0; m < 3; ++m) EXPECT_NE(iocs.find("45.77.0." + std::to_string(m)), std::string::npos) << iocs;

  const auto posts = hook.received();
  ASSERT_EQ(posts.size(), 1u);
  const auto& h = posts[0].headers;
  auto header = [&](const char* name) { return h.count(name) ? h.find(name)->second : std::string("<none>"); };
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("X-Token"), "abc");
  EXPECT_EQ(header("Authorization"), "Splunk a:b:c");
  EXPECT_EQ(h.count("NoColonHere"), 0u);
  // rfind with position 0 can match only at the start, so this checks the beginning of the body
  // without searching the rest.
  EXPECT_EQ(posts[0].body.rfind(R"({"iocs":[{"published_at":")", 0), 0u) << posts[0].body;
  EXPECT_NE(posts[0].body.find(R"("type":"ip","value":"45.77.0.2"})"), std::string::npos) << posts[0].body;
  EXPECT_EQ(posts[0].body.find("91.92.1.1"), std::string::npos);

  // With junk included the older item is in the files too.
  ProgramRun junk = a.run({"--include-junk"});
  ASSERT_EQ(junk.exit_status, 0) << junk.err;
  EXPECT_NE(read_file(a.inst.work_dir() / "iocs_14d.csv").find("91.92.1.1"), std::string::npos);
}

TEST(AutoExportProgram, WebhookRefusalsEndTheRunAfterTheFilesAreWritten) {
  Receiver hook;
  Receiver other;  // another port: must never see the headers
  hook.redirect_target = other.local.url("/ok");
  static const struct {
    const char* path;
    std::string want;
  } cases[] = {
      {"/fail", "webhook POST failed: 500 Internal Server Error oops\n"},
      {"/moved", "webhook POST failed: 307 Temporary Redirect"},
      // The first kilobyte of a long body, and no more.
      {"/huge", "webhook POST failed: 503 Service Unavailable " + std::string(1024, 'x') +
                    " [... cut, 10485760 bytes in all]\n"},
  };
  for (const auto& c : cases) {
    AutoExportRun a;
    ProgramRun r = a.run({"--webhook-url", hook.local.url(c.path), "--webhook-header", "X-Token: s3cret"});
    EXPECT_EQ(r.exit_status, 1) << c.path;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err.substr(0, 2000);
    // About 1 KB of the body may be quoted, so 4096 bytes leaves room for the rest of the output
    // while the 10 MB body could never fit.
    EXPECT_LT(r.err.size(), 4096u) << c.path;
    // The header value must not leak into the error output, whichever way the push fails.
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[+] Wrote ./iocs_14d.csv\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(a.inst.work_dir() / "articles_14d.csv"));
  }
  // The redirect was not followed: neither the body nor the token reached the second port.
  EXPECT_TRUE(other.received().empty());
}

// A missing feeds file ends the run before any request is made, while a missing output directory
// or an unreachable webhook shows up only after the feeds were fetched. The fetched flag tells the
// two apart.
TEST(AutoExportProgram, FailuresBeforeAndAfterTheFeedRun) {
  Receiver hook;
  static const struct {
    std::vector<std::string> args;
    const char* want_err;
    bool fetched;
  } cases[] = {
      {{"--feeds", "missing.yaml"}, "No such file or directory", false},
      {{"--out-dir", "no/such/dir"}, "No such file or directory", true},
      {{"--webhook-url", "http://127.0.0.1:1/none"}, "POST http://127.0.0.1:1/none failed", true},
  };
  for (const auto& c : cases) {
    AutoExportRun a;
    ProgramRun r = a.run(c.args);
    EXPECT_EQ(r.exit_status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.want_err), std::string::npos) << r.err;
    // The site's request log shows how far the run got: it must be empty exactly when fetched is
    // false.
    EXPECT_EQ(!a.site.requests().empty(), c.fetched) << c.args[0];
  }
}

}  // namespace
}  // namespace velka::test
