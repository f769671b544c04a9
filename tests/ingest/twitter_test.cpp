// The X commands: "twitter.yaml", the recent search and the user timelines,
// against a local fake of the API.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <sys/stat.h>

#include "shared/core/db.h"
#include "tests/ingest/fake_sleeper.h"
#include "tests/ingest/fake_x_api.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/twitter_config.h"
#include "velka-ti/ingest/twitter_search.h"
#include "velka-ti/ingest/twitter_timeline.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {
namespace {

using test::FakeXApi;
using test::fake_post;
using test::Installation;
using test::ProgramRun;
using test::TempDir;

// The tests work at three levels: the configuration parser and helper functions alone, single
// tasks run in-process through Harness, and the built program through ProgramHarness. In the two
// harness levels a test first scripts answers on FakeXApi and prepares the database or the
// configuration, then runs, then checks the output, the recorded requests and the stored rows.
// User ids and checkpoints live in the database, so a second run on the same harness sees what the
// first one left. The token is a distinctive text that can be searched for in output where it must
// not appear.
constexpr const char* kToken = "tok-SECRET-123";

// Returns -1 when the query yields no row, which keeps that apart from a real count of zero.
std::int64_t count(db::Connection& conn, const std::string& sql) {
  db::Statement st = conn.prepare(sql);
  return st.step() ? st.column_int64(0) : -1;
}

// ---------------------------------------------------------------- config

TEST(TwitterConfig, ReadsValuesByTheirYamlKind) {
  // Only text entries of a sequence are kept. The plain 2024 and true are a number and a boolean
  // and drop out, while the quoted "2024" and the 7 tagged !!str are text and stay. '#dup' needs
  // its quotes because a # after a space starts a YAML comment.
  const TwitterConfig c = parse_twitter_yaml(
      "hashtags: [malware, 2024, \"2024\", !!str 7, true, [nested], {a: b}, '#dup']\n"
      "accounts: someone\n"
      "users: [alice, null, bob]\n"
      "lang: de\n"
      "max_results: 80\n"
      "bearer: ''\n"
      "exclude_retweets: false\n"
      "exclude_replies: 'false'\n"
      "other: ignored\n");
  EXPECT_EQ(c.hashtags, (std::vector<std::string>{"malware", "2024", "7", "#dup"}));
  EXPECT_TRUE(c.accounts.empty());  // not a sequence
  EXPECT_EQ(c.users, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(c.lang, "de");
  EXPECT_EQ(c.max_results, 80u);
  EXPECT_EQ(c.bearer, "");  // an empty text is a token
  // The member is optional, so an explicit false is a value of its own and differs from a key that
  // is absent.
  EXPECT_EQ(c.exclude_retweets, false);
  EXPECT_EQ(c.exclude_replies, std::nullopt);  // a quoted text is no boolean
}

// Only the kind of the value is judged here: 300 is kept although the search later refuses it,
// because the range is checked where the number is used. A tag decides over the look of the value,
// so !!str 80 is text and gives nothing.
TEST(TwitterConfig, MaxResultsIsANonNegativeWholeNumberOnly) {
  static const struct {
    const char* yaml;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"max_results: 80", 80},      {"max_results: +7", 7},         {"max_results: 300", 300},
      {"max_results: -5", {}},      {"max_results: 1.5", {}},       {"max_results: '80'", {}},
      {"max_results: !!int 80", 80}, {"max_results: !!str 80", {}}, {"max_results: [1]", {}},
      {"max_results:", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_twitter_yaml(c.yaml).max_results, c.want) << c.yaml;
}

TEST(TwitterConfig, RootThatIsNoMappingHasNoKeysAndSyntaxErrorsThrow) {
  // An empty document, a sequence and a plain text are all valid YAML, so they give an empty
  // configuration and no exception.
  for (const char* text : {"", "- a\n- b\n", "just text"}) {
    const TwitterConfig c = parse_twitter_yaml(text);
    EXPECT_TRUE(c.hashtags.empty() && !c.lang && !c.bearer) << text;
  }
  // The flow sequence is never closed. The message has to mention a line so that the user can find
  // the place.
  EXPECT_NE(test::error_of([] { parse_twitter_yaml("hashtags: [a\n"); }).find("line"), std::string::npos);
}

TEST(TwitterConfig, WarnsOnceAboutATokenOthersCanRead) {
  TempDir dir;
  static const struct {
    const char* text;
    mode_t mode;
    // A warning needs both a token in the file and a mode that lets others read it: 0644 with a
    // bearer warns, 0600 does not, and 0644 without a bearer does not either.
    bool warned;
  } cases[] = {
      {"bearer: abc\n", 0644, true},
      {"bearer: abc\n", 0600, false},
      {"hashtags: [x]\n", 0644, false},
  };
  for (const auto& c : cases) {
    // The cases reuse one file, so the mode is set explicitly after each write and depends neither
    // on the umask nor on the case before.
    test::write_file(dir / "t.yaml", c.text);
    ::chmod((dir / "t.yaml").c_str(), c.mode);
    std::ostringstream err;
    load_twitter_file(dir / "t.yaml", err);
    EXPECT_EQ(!err.str().empty(), c.warned) << c.text << c.mode;
    // The warning must not repeat the token it warns about.
    EXPECT_EQ(err.str().find("abc"), std::string::npos);
  }
}

TEST(TwitterConfig, BearerComesFromOptionThenFileThenEnvironment) {
  TwitterConfig with_file;
  with_file.bearer = "file";
  const TwitterConfig without_file;
  static const std::optional<std::string> none;
  EXPECT_EQ(resolve_twitter_bearer(std::string("opt"), with_file, std::string("env")), "opt");
  EXPECT_EQ(resolve_twitter_bearer(none, with_file, std::string("env")), "file");
  EXPECT_EQ(resolve_twitter_bearer(none, without_file, std::string("env")), "env");
  // Presence decides, not content: an empty option still wins over the token in the file.
  EXPECT_EQ(resolve_twitter_bearer(std::string(""), with_file, std::string("env")), "");
  EXPECT_EQ(resolve_twitter_bearer(none, without_file, none), std::nullopt);
}

// Entries are not normalised. The prefix is added even when it is already there, so "#apt" becomes
// "##apt", and "@other" gives the label "twitter:@@other" with the query "from:@other".
TEST(TwitterSearchJobs, HashtagsThenAccountsAsWritten) {
  TwitterConfig c;
  c.hashtags = {"malware", "#apt"};
  c.accounts = {"someone", "@other"};
  const std::vector<SearchJob> jobs = search_jobs(c, "en");
  // Stops the test here on a wrong size, since the loop below indexes four jobs.
  ASSERT_EQ(jobs.size(), 4u);
  const std::pair<const char*, const char*> want[] = {{"twitter:#malware", "#malware lang:en"},
                                                      {"twitter:##apt", "##apt lang:en"},
                                                      {"twitter:@someone", "from:someone lang:en"},
                                                      {"twitter:@@other", "from:@other lang:en"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(jobs[i].label, want[i].first);
    EXPECT_EQ(jobs[i].query, want[i].second);
  }
}

// The host must be loopback as a whole: 127.0.0.1.example.test merely begins like the address and
// is refused over plain http. A trailing slash is dropped, so that paths starting with a slash can
// be appended to the base.
TEST(TwitterEndpoints, TheTokenGoesOnlyToHttpsOrLoopback) {
  static const struct {
    const char* base;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"https://api.example.test/", "https://api.example.test"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:1", "http://localhost:1"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://api.example.test", nullptr},
      {"http://127.0.0.1.example.test", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    if (c.want) {
      EXPECT_EQ(x_endpoints(std::string(c.base)).api_base, c.want);
    } else {
      EXPECT_FALSE(test::error_of([&] { x_endpoints(std::string(c.base)); }).empty()) << c.base;
    }
  }
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test on the default base.
  EXPECT_EQ(x_endpoints(std::nullopt).api_base.rfind("https://", 0), 0u);
}

// A carriage return is dropped only as part of a line break, so "no break\r" keeps its own. Names
// may have up to 15 characters, with the samples at 15 and 16 marking the limit. Slashes, question
// marks and spaces are refused because the name becomes part of a request path.
TEST(TwitterPosts, TitleIsTheFirstLineAndAccountNamesAreChecked) {
  EXPECT_EQ(post_title("first\r\nsecond"), "first");
  EXPECT_EQ(post_title("one\nline\n"), "one");
  EXPECT_EQ(post_title("no break\r"), "no break\r");
  for (const char* ok : {"a", "Some_User_15chr", "x_1"}) EXPECT_TRUE(is_account_name(ok)) << ok;
  for (const char* bad : {"", "sixteen_chars_xx", "../2/tweets", "a b", "user?x=1", "\xC3\xA9"})
    EXPECT_FALSE(is_account_name(bad)) << bad;
}

// ---------------------------------------------------------------- library runs

// A run against the fake API with a database of its own; waits recorded,
// the clock fixed at `kNow`.
struct Harness {
  // The reset headers in the rate limit test are computed from this value, which makes the
  // expected waits exact.
  static constexpr std::int64_t kNow = 1'800'000'000;
  FakeXApi api;
  // Members are initialised in the order of their declaration, so dir has to come before db_path,
  // and the text streams before the sinks built on them.
  TempDir dir;
  std::string db_path = (dir / "ti.db").string();
  std::ostringstream out_text, err_text;
  LineSink out{out_text}, err{err_text};
  testing::RecordingSleeper sleeper;
  std::shared_ptr<const http::Client> client =
      std::make_shared<const http::Client>(http::ClientOptions{"test", std::chrono::seconds(10)});

  // Builds a new value on each call, so a test can change its endpoint or database path before
  // handing it to a task. The fixed site_base makes the stored post links predictable.
  TwitterRun run() {
    XEndpoints e;
    e.api_base = api.base();
    e.site_base = "https://site.test";
    return TwitterRun{kToken, db_path, client, e, out, err, TwitterSeams{&sleeper, [] { return kNow; }}};
  }
  // Can be called before a run to prepare state and again afterwards to inspect it, since applying
  // the schema a second time leaves existing tables and rows alone.
  db::Connection db() {
    db::Connection c = store::open_database(db_path);
    store::apply_schema(c);
    return c;
  }
  std::vector<std::int64_t> wait_seconds() const {
    std::vector<std::int64_t> s;
    for (auto w : sleeper.waits()) s.push_back(std::chrono::duration_cast<std::chrono::seconds>(w).count());
    return s;
  }
};

// The newest id is passed separately because it is what moves the checkpoint, whatever posts the
// answer holds.
std::string timeline(const std::vector<std::string>& posts, const std::string& newest) {
  std::string data;
  for (const std::string& p : posts) data += (data.empty() ? "" : ",") + p;
  return R"({"data":[)" + data + R"(],"meta":{"newest_id":")" + newest + R"("}})";
}

// A reset 30 seconds ahead gives a wait of 32, and one already past gives 5. Without a readable
// header the waits double from 2, and a reset too far off is cut to 900. Six refusals in a row
// mean five waits, 2 to 32, and then the task gives up.
TEST(TwitterUserTask, RateLimitWaitsFollowTheResetHeaderAndAreBounded) {
  static const struct {
    const char* name;
    std::vector<test::FakeAnswer> answers;
    std::vector<std::int64_t> waits;
    bool stored;
  } cases[] = {
      {"reset ahead", {{429, "", {{"x-rate-limit-reset", std::to_string(Harness::kNow + 30)}}}}, {32}, true},
      {"reset past", {{429, "", {{"x-rate-limit-reset", "+" + std::to_string(Harness::kNow - 1)}}}}, {5}, true},
      {"no header", {{429, "", {}}, {429, "", {}}, {429, "", {{"x-rate-limit-reset", "soon"}}}}, {2, 4, 8}, true},
      {"far reset capped", {{429, "", {{"x-rate-limit-reset", "99999999999999999999"}}}}, {900}, true},
      {"six rounds give up",
       {{429, "", {}}, {429, "", {}}, {429, "", {}}, {429, "", {}}, {429, "", {}}, {429, "", {}}},
       {2, 4, 8, 16, 32},
       false},
  };
  for (const auto& c : cases) {
    Harness h;
    {
      // The cached id spares the lookup request, so the tweets path is the only one that needs
      // answers. The block closes this connection before the task starts.
      db::Connection conn = h.db();
      cache_twitter_user(conn, "alice", "7");
    }
    // The refusals are served first and the timeline after them. In the last case six refusals use
    // up all attempts, so the timeline is not reached.
    for (const auto& a : c.answers) h.api.script("/2/users/7/tweets", a);
    h.api.script_json("/2/users/7/tweets", timeline({fake_post("100", R"("seen 45.77.10.9")")}, "100"));
    twitter_user_task("alice", {}, h.run());
    EXPECT_EQ(h.wait_seconds(), c.waits) << c.name;
    EXPECT_EQ(h.out_text.str(), c.stored ? "[+] Twitter @alice: 1 tweets stored\n" : "") << c.name;
    if (!c.stored) {
      EXPECT_NE(h.err_text.str().find("[twitter] alice: Twitter 429 Too Many Requests"), std::string::npos)
          << h.err_text.str();
    }
  }
}

// The user id cache and the checkpoint only save requests: when they fail,
// the task says why and goes on without them.
TEST(TwitterUserTask, StateTableFailuresAreReportedAndTheTaskGoesOn) {
  Harness h;
  {
    db::Connection conn = h.db();
    // Views of the same names: the schema batch leaves them, and every read
    // and write of the two tables fails.
    conn.execute_batch(
        "DROP TABLE twitter_users; CREATE VIEW twitter_users AS SELECT 'alice' AS username;"
        "DROP TABLE twitter_checkpoints; CREATE VIEW twitter_checkpoints AS SELECT 'x' AS label;");
  }
  // The lookup has to be scripted here because the cached id cannot be read.
  h.api.script_json("/2/users/by/username/alice", R"({"data":{"id":"7"}})");
  h.api.script_json("/2/users/7/tweets", timeline({fake_post("100", R"("seen 45.77.10.9")")}, "100"));
  twitter_user_task("alice", {}, h.run());
  EXPECT_EQ(h.out_text.str(), "[+] Twitter @alice: 1 tweets stored\n");
  // Each view has a single column, so reads fail on the missing one and SQLite names it. For the
  // failed writes only the task's own prefix is compared.
  static const char* const want_lines[] = {
      "[twitter] alice: user id cache read failed: no such column: user_id",
      "[twitter] alice: user id cache write failed: ",
      "[twitter] alice: checkpoint read failed: no such column: since_id",
      "[twitter] alice: checkpoint write failed: ",
  };
  for (const char* want : want_lines) EXPECT_NE(h.err_text.str().find(want), std::string::npos) << h.err_text.str();
}

TEST(TwitterUserTask, TransportErrorsRetryFourTimesThenFail) {
  Harness h;
  {
    db::Connection conn = h.db();
    cache_twitter_user(conn, "alice", "7");
  }
  TwitterRun run = h.run();
  // Changes the endpoint in the run alone, so requests fail at the connection and never get an
  // HTTP answer.
  run.endpoints.api_base = "http://127.0.0.1:1";  // nothing listens there
  twitter_user_task("alice", {}, run);
  // Four waits mean five attempts: the failure of the fifth ends the task without another wait.
  EXPECT_EQ(h.wait_seconds(), (std::vector<std::int64_t>{2, 4, 8, 16}));
  const std::string err = h.err_text.str();
  EXPECT_NE(err.find("retry 16s"), std::string::npos) << err;
  EXPECT_NE(err.rfind("[twitter] alice: GET http://127.0.0.1:1/2/users/7/tweets"), std::string::npos) << err;
  // The error text carries the request's address but must not carry the token.
  EXPECT_EQ(err.find(kToken), std::string::npos);
}

TEST(TwitterUserTask, CheckpointStaysBeforeAPostThatFailedToStore) {
  Harness h;
  {
    db::Connection conn = h.db();
    cache_twitter_user(conn, "alice", "7");
    set_twitter_checkpoint(conn, "twitter:@alice", "50");
    // Refuses the item titled 'boom' and no other, so one post of the same answer fails while its
    // neighbour is stored.
    conn.execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.title = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  h.api.script_json("/2/users/7/tweets",
                    timeline({fake_post("102", R"("fine 185.220.101.7")"), fake_post("101", R"("boom")")}, "102"));
  twitter_user_task("alice", {}, h.run());
  EXPECT_EQ(h.out_text.str(), "[+] Twitter @alice: 1 tweets stored\n");
  db::Connection conn = h.db();
  // The answer names 102 as its newest id, but 101 was not stored. Moving on to 102 would make the
  // next request skip 101 for good, so the checkpoint stays at 50.
  EXPECT_EQ(get_twitter_checkpoint(conn, "twitter:@alice"), "50");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs WHERE value='185.220.101.7'"), 1);

  // Once the post stores, the next run moves the checkpoint on.
  conn.execute_batch("DROP TRIGGER refuse;");
  // The same answer is served again. Post 102 is already there, so this run adds 101, and the
  // total below is two.
  twitter_user_task("alice", {}, h.run());
  EXPECT_EQ(h.api.requests_to("/2/users/7/tweets").back().params["since_id"], "50");
  EXPECT_EQ(get_twitter_checkpoint(conn, "twitter:@alice"), "102");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 2);
}

// The count is clamped to 5 and 100, so 3 is sent as 5 and 200 as 100. With neither exclusion set
// the parameter is left out, not sent empty. The checkpoint "12a" is not a number, so it is not
// sent, yet it stays in the table.
TEST(TwitterUserTask, RequestParametersFollowTheOptionsAndCheckpoint) {
  static const struct {
    std::uint64_t max_results;
    bool retweets, replies;
    const char* checkpoint;  // nullptr: none
    const char* want_max;
    const char* want_exclude;  // nullptr: absent
    const char* want_since;    // nullptr: absent
  } cases[] = {
      {3, true, true, nullptr, "5", "retweets,replies", nullptr},
      {200, false, true, "123", "100", "replies", "123"},
      {5, true, false, "12a", "5", "retweets", nullptr},
      {50, false, false, nullptr, "50", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Harness h;
    {
      db::Connection conn = h.db();
      cache_twitter_user(conn, "alice", "7");
      if (c.checkpoint) set_twitter_checkpoint(conn, "twitter:@alice", c.checkpoint);
    }
    h.api.script_json("/2/users/7/tweets", "{}");
    twitter_user_task("alice", {c.max_results, c.retweets, c.replies}, h.run());
    const auto reqs = h.api.requests();
    ASSERT_EQ(reqs.size(), 1u);  // the cached id needs no lookup
    // A copy, because operator[] does not work on a const map.
    auto p = reqs[0].params;
    EXPECT_EQ(p["max_results"], c.want_max);
    EXPECT_EQ(p["tweet.fields"], "created_at,author_id,lang");
    // Presence is tested with count before any indexing, since operator[] would insert the missing
    // key.
    EXPECT_EQ(p.count("exclude") != 0, c.want_exclude != nullptr);
    if (c.want_exclude) {
      EXPECT_EQ(p["exclude"], c.want_exclude);
    }
    EXPECT_EQ(p.count("since_id") != 0, c.want_since != nullptr);
    if (c.want_since) {
      EXPECT_EQ(p["since_id"], c.want_since);
    }
    EXPECT_EQ(reqs[0].authorization, std::string("Bearer ") + kToken);
    // No newest id: the checkpoint is as it was.
    db::Connection conn = h.db();
    EXPECT_EQ(get_twitter_checkpoint(conn, "twitter:@alice"),
              c.checkpoint ? std::optional<std::string>(c.checkpoint) : std::nullopt);
    EXPECT_EQ(h.out_text.str(), "[+] Twitter @alice: 0 tweets stored\n");
  }
}

TEST(TwitterSearchTask, StoresNewPostsOnceWithTheirIndicators) {
  Harness h;
  // Four entries give two rows: post 1, post 2 without a time, an entry whose id is a number and
  // not a text, which is skipped, and a repeat of post 1, which is not stored again.
  const std::string posts =
      R"({"data":[)" + fake_post("1", R"("IOC 45.77.10.5\r\nsecond line d41d8cd98f00b204e9800998ecf8427e")") + "," +
      fake_post("2", R"("no time")", "") + "," + R"({"id":3,"text":"numeric id"},)" +
      fake_post("1", R"("IOC 45.77.10.5 again")") + "]}";
  h.api.script_json("/2/tweets/search/recent", posts);
  const SearchJob job{"twitter:#malware", "#malware lang:en"};
  twitter_search_task(job, 50, h.run());
  EXPECT_EQ(h.out_text.str(), "[+] Twitter twitter:#malware: 2 tweets stored\n");
  db::Connection conn = h.db();
  db::Statement st = conn.prepare(
      "SELECT source, source_url, item_url, title, author, published_at IS NULL, country, confidence, content IS NULL "
      "FROM items ORDER BY id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "twitter:#malware");
  EXPECT_EQ(st.column_text(1), "https://site.test");
  EXPECT_EQ(st.column_text(2), "https://site.test/i/web/status/1");
  // The text has two lines, and the title ends before the carriage return and line feed.
  EXPECT_EQ(st.column_text(3), "IOC 45.77.10.5");
  EXPECT_EQ(st.column_text(4), "42");
  EXPECT_EQ(st.column_int64(5), 0);
  EXPECT_EQ(st.column_text(6), "");
  EXPECT_EQ(st.column_text(7), "Medium");
  EXPECT_EQ(st.column_int64(8), 1);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(4), "");
  EXPECT_EQ(st.column_int64(5), 1);  // no time: NULL, not ""
  // No third row: neither the numeric id nor the repeat was stored.
  EXPECT_FALSE(st.step());
  // One address and one hash. The second line of the post is searched as well, though it is not
  // part of the title.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs WHERE type IN ('ip','md5')"), 2);

  // The same answer again stores nothing and counts nothing.
  twitter_search_task(job, 50, h.run());
  // The stream collects both runs, so the first line is still there before the new one.
  EXPECT_EQ(h.out_text.str(), "[+] Twitter twitter:#malware: 2 tweets stored\n"
                              "[+] Twitter twitter:#malware: 0 tweets stored\n");
  const auto req = h.api.requests().front();
  EXPECT_EQ(req.params.at("query"), "#malware lang:en");
  EXPECT_EQ(req.params.at("max_results"), "50");
  EXPECT_EQ(req.params.at("tweet.fields"), "created_at,author_id,lang");
}

TEST(TwitterSearchTask, APostWhoseIndicatorsFailLeavesNoRowAndTheOthersStay) {
  Harness h;
  {
    db::Connection conn = h.db();
    // The trigger sits on the indicators, not the items, so the failure strikes after work on post
    // 2 has begun.
    conn.execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON iocs WHEN NEW.value = '185.220.101.99' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  h.api.script_json("/2/tweets/search/recent",
                    R"({"data":[)" + fake_post("1", R"("first 45.77.1.1")") + "," +
                        fake_post("2", R"("bad 45.77.2.2 185.220.101.99")") + "," +
                        fake_post("3", R"("third 45.77.3.3")") + "]}");
  twitter_search_task({"twitter:#x", "#x lang:en"}, 50, h.run());
  EXPECT_EQ(h.out_text.str(), "[+] Twitter twitter:#x: 2 tweets stored\n");
  db::Connection conn = h.db();
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items WHERE item_url LIKE '%/2'"), 0);
  // This address in the same post is not refused by the trigger, yet it must be gone too: a post
  // and its indicators are stored together or not at all.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs WHERE value = '45.77.2.2'"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs WHERE value IN ('45.77.1.1','45.77.3.3')"), 2);
}

// A 429 ends a search at once, where the timeline task would wait and retry. A body that is not
// JSON and a JSON object without data give the same "no data" line.
TEST(TwitterSearchTask, FailuresEndOnlyTheTaskWithTheirLine) {
  static const struct {
    test::FakeAnswer answer;
    const char* db_path;  // nullptr: the harness's
    const char* want;
  } cases[] = {
      {{401, R"({"title":"Unauthorized"})", {}}, nullptr, "[!] Twitter twitter:#x: HTTP 401 Unauthorized\n"},
      {{400, "{}", {}}, nullptr, "[!] Twitter twitter:#x: HTTP 400 Bad Request\n"},
      {{429, "{}", {}}, nullptr, "[!] Twitter twitter:#x: HTTP 429 Too Many Requests\n"},
      {{200, "<html>oops</html>", {}}, nullptr, "[!] Twitter twitter:#x: no data\n"},
      {{200, R"({"meta":{"result_count":0}})", {}}, nullptr, "[!] Twitter twitter:#x: no data\n"},
      {{200, R"({"data":[]})", {}}, "/nonexistent-dir/ti.db", "[!] Twitter twitter:#x: db open failed: "},
  };
  for (const auto& c : cases) {
    Harness h;
    h.api.script("/2/tweets/search/recent", c.answer);
    TwitterRun run = h.run();
    if (c.db_path) run.db_path = c.db_path;
    twitter_search_task({"twitter:#x", "#x lang:en"}, 50, run);
    // Compares just the length of the expected text, because the rest of the database error comes
    // from the layer below.
    EXPECT_EQ(h.err_text.str().substr(0, std::string(c.want).size()), c.want) << h.err_text.str();
    EXPECT_EQ(h.out_text.str(), "");
    EXPECT_EQ(h.sleeper.waits().size(), 0u);  // the search never waits
  }
}

// ---------------------------------------------------------------- the program

struct ProgramHarness {
  FakeXApi api;
  Installation inst;
  std::string db_path = (inst.root() / "x.db").string();

  ProgramRun run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // emplace leaves an existing key alone, so a case that passes its own API base or database
    // path keeps it.
    env.emplace("VELKA_TI_X_API_BASE", api.base());
    env.emplace("VELKA_TI_DB", db_path);
    test::RunOptions options;
    // Removes a token set in the tester's own environment, which would otherwise hide the missing
    // token failure. This has to be decided before env is moved from below.
    if (!env.count("TWITTER_BEARER")) options.unset_env = {"TWITTER_BEARER"};
    options.set_env = std::move(env);
    return inst.run(args, options);
  }
  // Mode 0600 keeps the warning about a readable token out of the error output.
  void config(const std::string& yaml) {
    test::write_file(inst.work_dir() / "twitter.yaml", yaml);
    ::chmod((inst.work_dir() / "twitter.yaml").c_str(), 0600);
  }
  // Opens the file without applying the schema, so the query works only if the program itself
  // created the table.
  std::int64_t items() {
    db::Connection c = db::Connection::open(db_path);
    return count(c, "SELECT COUNT(*) FROM items");
  }
};

TEST(IngestTwitterProgram, SearchesEveryJobAndStoresIntoTheStartupDatabase) {
  ProgramHarness h;
  // The file says de and the command line says fr. The queries below carry lang:de, so the file
  // wins.
  h.config("hashtags: [malware]\naccounts: [someone]\nlang: de\nbearer: " + std::string(kToken) + "\n");
  // Both jobs get this same answer. The first stores post 11 and the second finds it already
  // there, hence 1 and then 0.
  h.api.script_json("/2/tweets/search/recent",
                    R"({"data":[)" + fake_post("11", R"("C2 at 91.92.10.44")") + "]}");
  // With one task at a time the output lines and the requests come in job order, which the checks
  // below rely on.
  ProgramRun r = h.run({"ingest-twitter", "--lang", "fr", "--concurrency", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Twitter twitter:#malware: 1 tweets stored\n"
                   "[+] Twitter twitter:@someone: 0 tweets stored\n");
  EXPECT_EQ(r.out.find(kToken) == std::string::npos && r.err.find(kToken) == std::string::npos, true);
  const auto reqs = h.api.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].params.at("query"), "#malware lang:de");
  EXPECT_EQ(reqs[1].params.at("query"), "from:someone lang:de");
  EXPECT_EQ(reqs[0].authorization, std::string("Bearer ") + kToken);
  EXPECT_EQ(h.items(), 1);
}

// Bad command line values exit with 2, while problems with the token, the file or the API base
// exit with 1. All of them end the program before any request is made.
TEST(IngestTwitterProgram, CommandLevelFailures) {
  static const struct {
    std::vector<std::string> args;
    const char* yaml;  // nullptr: no file
    std::map<std::string, std::string> env;
    int status;
    const char* want_err;
  } cases[] = {
      {{"ingest-twitter", "--max-results", "300"}, "hashtags: [x]\n", {}, 2, "--max-results"},
      {{"ingest-twitter", "--max-results", "5"}, "hashtags: [x]\n", {}, 2, "not in 10..=100"},
      {{"ingest-twitter-users", "--max-results", "256"}, "users: [x]\n", {}, 2, "--max-results"},
      {{"ingest-twitter"}, "hashtags: [x]\n", {}, 1, "Twitter Bearer token not provided"},
      {{"ingest-twitter-users"}, nullptr, {{"TWITTER_BEARER", "t"}}, 1, "No such file or directory"},
      {{"ingest-twitter"}, "hashtags: [x\n", {{"TWITTER_BEARER", "t"}}, 1, "line"},
      {{"ingest-twitter"}, "hashtags: [x]\n", {{"TWITTER_BEARER", "t"}, {"VELKA_TI_X_API_BASE", "http://x.test"}},
       1, "VELKA_TI_X_API_BASE"},
  };
  for (const auto& c : cases) {
    ProgramHarness h;
    // A null yaml leaves the file out altogether, which is the case that expects the missing file
    // message.
    if (c.yaml) h.config(c.yaml);
    ProgramRun r = h.run(c.args, c.env);
    EXPECT_EQ(r.exit_status, c.status) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.want_err), std::string::npos) << r.err;
    EXPECT_TRUE(h.api.requests().empty());
  }
}

// The count that is sent is the one checked, whichever of the file and the
// command line gave it; the timelines clamp theirs instead.
TEST(IngestTwitterProgram, MaxResultsIsCheckedWhereItIsUsed) {
  // The file's number beats the command line's, even when the latter is out of range: 5 on the
  // command line with 50 in the file succeeds and sends 50. The reverse fails, since the 5 from
  // the file would be sent. The timeline command turns 200 and 300 into 100, and 3 into 5.
  static const struct {
    std::vector<std::string> args;
    const char* yaml;
    int status;
    const char* want_sent;  // nullptr: nothing requested
    const char* want_err;
  } cases[] = {
      {{"ingest-twitter", "--max-results", "5"}, "hashtags: [x]\nmax_results: 50\n", 0, "50", ""},
      {{"ingest-twitter"}, "hashtags: [x]\nmax_results: 80\n", 0, "80", ""},
      {{"ingest-twitter", "--max-results", "10"}, "hashtags: [x]\n", 0, "10", ""},
      {{"ingest-twitter", "--max-results", "50"}, "hashtags: [x]\nmax_results: 5\n", 1, nullptr,
       "invalid value '5' for 'max_results' in twitter.yaml: not in 10..=100"},
      {{"ingest-twitter"}, "hashtags: [x]\nmax_results: 300\n", 1, nullptr,
       "invalid value '300' for 'max_results' in twitter.yaml: not in 10..=100"},
      {{"ingest-twitter-users", "--max-results", "200"}, "users: [bob]\n", 0, "100", ""},
      {{"ingest-twitter-users", "--max-results", "3"}, "users: [bob]\n", 0, "5", ""},
      {{"ingest-twitter-users"}, "users: [bob]\nmax_results: 300\n", 0, "100", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    ProgramHarness h;
    // Every case gets a token, so none can fail for lack of one.
    h.config(std::string(c.yaml) + "bearer: b\n");
    h.api.script_json("/2/tweets/search/recent", "{}");
    h.api.script_json("/2/users/by/username/bob", R"({"data":{"id":"5"}})");
    h.api.script_json("/2/users/5/tweets", "{}");
    ProgramRun r = h.run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.want_err), std::string::npos) << r.err;
    std::vector<std::string> sent;
    for (const auto& req : h.api.requests()) {
      // The user lookup carries no max_results and is passed over, so a timeline case yields one
      // value, not two.
      if (req.params.count("max_results")) sent.push_back(req.params.at("max_results"));
    }
    EXPECT_EQ(sent, c.want_sent ? std::vector<std::string>{c.want_sent} : std::vector<std::string>{});
  }
}

TEST(IngestTwitterUsersProgram, LooksUpOnceThenReadsOnlyNewerPosts) {
  ProgramHarness h;
  // The second name would change the request path if it were sent. It is reported, and the other
  // account is still read.
  h.config("users: [alice, \"../2/x\"]\nexclude_retweets: false\n");
  h.api.script_json("/2/users/by/username/alice", R"({"data":{"id":"777","username":"alice"}})");
  h.api.script_json("/2/users/777/tweets",
                    timeline({fake_post("901", R"("hash e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")")},
                             "901"));
  const std::map<std::string, std::string> env{{"TWITTER_BEARER", kToken}};
  ProgramRun first = h.run({"ingest-twitter-users", "--concurrency", "1"}, env);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out, "[+] Twitter @alice: 1 tweets stored\n");
  EXPECT_NE(first.err.find("[twitter] ../2/x: not a valid account name"), std::string::npos) << first.err;
  // A second process on the same database. It gets the same answer as the first and finds the post
  // already stored, so it counts 0.
  ProgramRun second = h.run({"ingest-twitter-users"}, env);
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.out, "[+] Twitter @alice: 0 tweets stored\n");

  // The id found by the first run was kept in the database, so the second run asks no more for it.
  EXPECT_EQ(h.api.requests_to("/2/users/by/username/alice").size(), 1u);
  const auto timelines = h.api.requests_to("/2/users/777/tweets");
  ASSERT_EQ(timelines.size(), 2u);
  EXPECT_EQ(timelines[0].params.count("since_id"), 0u);
  // The newest id of the first answer became the checkpoint and now limits the second request.
  EXPECT_EQ(timelines[1].params.at("since_id"), "901");
  EXPECT_EQ(timelines[0].params.at("exclude"), "replies");  // the file's false wins
  // One lookup and two timelines.
  EXPECT_EQ(h.api.requests().size(), 3u);  // the bad name was never sent
  EXPECT_EQ(h.items(), 1);
}

// The bytes \xE2\x80\x93 are the UTF-8 form of the dash in the message. A 500 is reported at once
// and not retried, which the request count confirms. The id "5/../../x" is refused because it
// would alter the path of the timeline request.
TEST(IngestTwitterUsersProgram, RefusalsPrintTheirTextAndTheRunStillSucceeds) {
  static const struct {
    const char* lookup_body;
    test::FakeAnswer timeline;
    const char* want;
  } cases[] = {
      {R"({"data":{"id":"5"}})", {401, "nope", {}},
       "[twitter] bob: Twitter 401 Unauthorized \xE2\x80\x93 token/app lacks access. nope\n"},
      {R"({"data":{"id":"5"}})", {403, "plan", {}},
       "[twitter] bob: Twitter 403 Forbidden \xE2\x80\x93 plan/permissions block endpoint. plan\n"},
      {R"({"data":{"id":"5"}})", {500, "down", {}}, "[twitter] bob: Twitter HTTP 500 Internal Server Error: down\n"},
      {R"({"data":{"id":"5"}})", {200, "not json", {}}, "[twitter] bob json: "},
      {R"({"errors":[]})", {}, "[twitter] bob: no id in response\n"},
      {R"({"data":{"id":"5/../../x"}})", {}, "[twitter] bob: user id in response is not numeric\n"},
  };
  for (const auto& c : cases) {
    ProgramHarness h;
    h.config("users: [bob]\nbearer: b\n");
    h.api.script_json("/2/users/by/username/bob", c.lookup_body);
    h.api.script("/2/users/5/tweets", c.timeline);
    ProgramRun r = h.run({"ingest-twitter-users"});
    // A failing account does not make the command fail: its line goes to the error output and the
    // exit status stays 0.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    // The expected count follows from the lookup body: one that holds "5" with its quotes gives a
    // usable id and so one timeline request, while the other two bodies must lead to none.
    EXPECT_EQ(h.api.requests_to("/2/users/5/tweets").size(), std::string(c.lookup_body).find("\"5\"") != std::string::npos ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velka::ingest
