// The enrichment run: candidates, merge, writes, messages and pauses.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "tests/ingest/fake_sleeper.h"
#include "tests/ioc/fake_services.h"
#include "tests/store/seeded_db.h"
#include "velka-ti/ioc/enrich.h"
#include "velka-ti/ioc/urlhaus.h"
#include "velka-ti/ioc/virustotal.h"
#include "velka-ti/store/schema.h"

namespace velka::ioc {
namespace {

using Kind = EnrichError::Kind;
using ingest::testing::RecordingSleeper;
using velka::test::insert_ioc;
using velka::test::insert_item;
using velka::test::ItemSeed;

// Answers from a table; unlisted values skip. Records what it was asked.
class ScriptedProvider : public EnrichProvider {
 public:
  std::map<std::string, LookupOutcome> answers;
  std::function<void(const std::string&)> during;  // runs inside each lookup
  bool keyed = true;                              // asks about every type

  // This decides whether the run waits for the provider's answer, not whether lookup() is called:
  // MergeAndWrite expects a "[fake]" line from both providers even when one of them is not keyed.
  bool asks_about(const std::string&) const override { return keyed; }

  LookupOutcome lookup(const std::string& value, const std::string& type, std::string& log) const override {
    {
      // The lock covers just the recording and is released before the hook runs, so a hook may
      // call asked() on the same provider without deadlock.
      std::lock_guard lock(mutex_);
      asked_.push_back(type + " " + value);
    }
    // Runs before the answer is read from the table, so a hook can act while the lookup is still
    // out, for example by writing to the database.
    if (during) during(value);
    log += "[fake] " + type + " " + value + "\n";
    auto it = answers.find(value);
    return it == answers.end() ? LookupOutcome{EnrichError{Kind::Skipped, ""}} : it->second;
  }
  // Returns a copy of everything asked since the start or the last clear_asked(). Several runs add
  // up, so tests either clear the list or skip the entries of earlier runs.
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void clear_asked() {
    std::lock_guard lock(mutex_);
    asked_.clear();
  }

 private:
  // Mutable because lookup() and asked() are const and still have to lock and record.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

// Builds a definite URLhaus answer. Tags that are not given are stored as NULL, while an empty
// list is stored as an empty string, so the two must not be swapped in a case.
EnrichResult urlhaus_answer(std::optional<std::string> first, std::optional<std::vector<std::string>> tags,
                            std::optional<std::string> status = std::nullopt,
                            std::optional<std::string> reference = std::nullopt) {
  EnrichResult r;
  r.urlhaus_first_seen = std::move(first);
  r.tags = std::move(tags);
  r.url_status = std::move(status);
  r.urlhaus_reference = std::move(reference);
  r.answered = true;
  return r;
}

// Gives each test an empty database with the schema and one item, two scripted providers and a
// sleeper that records waits instead of waiting. Tests fill the answers, call run() and compare
// rows() and asked().
class EnrichRun : public ::testing::Test {
 protected:
  EnrichRun() : conn_(db::Connection::open((dir_ / "ti.db").string())) {
    store::apply_schema(conn_);
    item_ = insert_item(conn_, ItemSeed{"https://news.example/a"});
  }

  // Item 0 stands for the fixture's own item; it cannot clash with a real one because SQLite
  // numbers rows from 1 by default.
  void add(const std::string& type, const std::string& value, std::int64_t item = 0) {
    insert_ioc(conn_, item ? item : item_, type, value);
  }

  void run(std::ostream* err = nullptr) {
    // The position is the provider's identity: VirusTotal is 0 and URLhaus 1, in the "src#" of
    // failure lines and in the kept answers. Swapping them would also change which scores are
    // taken.
    const EnrichProvider* providers[] = {&vt_, &urlhaus_};
    std::ostringstream sink;
    enrich_iocs(conn_, providers, err ? *err : sink, EnrichPacing{std::chrono::seconds(16), &sleeper_});
  }

  // "type value | vt_score vt_hits first_seen urlhaus_hit urlhaus_tags" per row, NULL as "-".
  std::vector<std::string> rows() {
    // Values are quoted so that an empty string can be told from NULL. Each row read must also
    // have enriched_at set and the three columns that enrichment leaves alone NULL, so a bare row
    // inserted by hand would fail here.
    std::vector<std::string> out;
    db::Statement st = conn_.prepare(
        "SELECT ioc_type, ioc, vt_score, vt_hits, first_seen, urlhaus_hit, urlhaus_tags, enriched_at IS NOT NULL,"
        " anyrun_tags IS NULL AND hybrid_tags IS NULL AND last_seen IS NULL FROM ioc_enrichment ORDER BY ioc");
    while (st.step()) {
      std::string line = st.column_text(0) + " " + st.column_text(1) + " |";
      for (int i = 2; i < 7; ++i) line += " " + (st.is_null(i) ? std::string("-") : "'" + st.column_text(i) + "'");
      EXPECT_EQ(st.column_int64(7), 1);
      EXPECT_EQ(st.column_int64(8), 1);
      out.push_back(line);
    }
    return out;
  }

  // Must stay above conn_, whose initializer uses the path. Members are destroyed in reverse, so
  // the connection is closed before the directory goes.
  velka::test::TempDir dir_;
  db::Connection conn_;
  std::int64_t item_ = 0;
  ScriptedProvider vt_, urlhaus_;
  RecordingSleeper sleeper_;
};

TEST_F(EnrichRun, MergeAndWrite) {
  // Each case is one run over one indicator. A row appears only when every keyed provider has
  // given a definite answer and at least one answer exists; an EnrichResult with answered left
  // false does not count as one.
  static const struct {
    const char* what;
    std::optional<LookupOutcome> vt, urlhaus;  // nullopt: skipped
    std::vector<std::string> want;              // the row, or none
    std::string failure;                        // the failure line, or empty
    // An unkeyed provider is not waited for. With VirusTotal keyed and skipped, a full URLhaus
    // answer gives no row; with VirusTotal unkeyed, the same kind of answer is written at once.
    bool vt_keyed = true, urlhaus_keyed = true;
  } cases[] = {
      {"scores, URLhaus knows nothing", testing::vt_result(20, 4, "2019-05-04T12:00:00Z"), EnrichResult{.answered = true},
       {"md5 v | '20' '4' '2019-05-04T12:00:00Z' - -"}, ""},
      {"VirusTotal without a key, URLhaus date, reference and two tags", std::nullopt,
       urlhaus_answer("2021-03-01 09:00:00 UTC", std::vector<std::string>{"elf", "mirai"}, std::nullopt,
                      "https://ref.example/1"),
       {"md5 v | - - '2021-03-01T09:00:00Z' '1' 'elf,mirai'"}, "", false},
      {"VirusTotal skipped with a key: no row yet", std::nullopt,
       urlhaus_answer("2021-03-01 09:00:00 UTC", std::vector<std::string>{"elf"}), {}, ""},
      {"earliest first-seen by instant", testing::vt_result(0, 0, "2021-03-01T10:00:00Z"),
       urlhaus_answer("2021-03-01 09:00:00 UTC", std::nullopt),
       {"md5 v | '0' '0' '2021-03-01T09:00:00Z' '1' -"}, ""},
      {"a later URLhaus date loses", testing::vt_result(0, 0, "2020-12-31T23:00:00Z"),
       urlhaus_answer("2021-03-01 09:00:00 UTC", std::vector<std::string>{}),
       {"md5 v | '0' '0' '2020-12-31T23:00:00Z' '1' ''"}, ""},
      {"status and tags without a date still make a row", std::nullopt,
       urlhaus_answer(std::nullopt, std::vector<std::string>{"exe"}, "online"), {"md5 v | - - - '1' 'exe'"}, "", false},
      {"zero scores and a failing URLhaus: no row yet", testing::vt_result(0, 0, std::nullopt),
       EnrichError{Kind::BadStatus, "401 Unauthorized (check URLHAUS_AUTH_KEY)"}, {},
       "Enrich failed for (md5 v), src#1: bad http status: 401 Unauthorized (check URLHAUS_AUTH_KEY)\n"},
      {"zero scores, URLhaus without a key", testing::vt_result(0, 0, std::nullopt), std::nullopt,
       {"md5 v | '0' '0' - - -"}, "", true, false},
      {"a definite not-known from the only keyed side makes an empty row", EnrichResult{.answered = true},
       std::nullopt, {"md5 v | - - - - -"}, "", true, false},
      {"a not-known from both sides makes an empty row", EnrichResult{.answered = true},
       EnrichResult{.answered = true}, {"md5 v | - - - - -"}, ""},
      {"an answer without a definite word is none", EnrichResult{.answered = true}, EnrichResult{}, {}, ""},
      {"skips and errors only: nothing written", EnrichError{Kind::Http, "VT 500 Internal Server Error u"},
       std::nullopt, {}, "Enrich failed for (md5 v), src#0: http error: VT 500 Internal Server Error u\n"},
      {"no provider asks and none answers: nothing written", std::nullopt, std::nullopt, {}, "", false, false},
      {"URLhaus scores and VirusTotal dates are not taken", std::nullopt,
       testing::vt_result(90, 18, "2001-01-01T00:00:00Z"), {"md5 v | - - '2001-01-01T00:00:00Z' '1' -"}, "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse the same indicator, so results, attempts and kept answers of the last case
    // must go. Dropping the last two tables also means that the run has to create them itself.
    conn_.execute_batch(
        "DELETE FROM ioc_enrichment; DELETE FROM iocs;"
        "DROP TABLE IF EXISTS ioc_enrichment_attempts; DROP TABLE IF EXISTS ioc_enrichment_answers;");
    add("md5", "v");
    // Cleared per case because a nullopt entry below sets nothing, and the previous case's answer
    // would otherwise be used.
    vt_.answers.clear();
    urlhaus_.answers.clear();
    vt_.keyed = c.vt_keyed;
    urlhaus_.keyed = c.urlhaus_keyed;
    if (c.vt) vt_.answers["v"] = *c.vt;
    if (c.urlhaus) urlhaus_.answers["v"] = *c.urlhaus;
    std::ostringstream err;
    run(&err);
    EXPECT_EQ(rows(), c.want);
    // Both lookups are logged first, then any failure line, so the order of the text is part of
    // what is checked.
    EXPECT_EQ(err.str(), "[fake] md5 v\n[fake] md5 v\n" + c.failure);
  }
}

// A definite answer waits, across runs that fail, for the provider still
// owing one; that provider alone is asked again, and the row merges both in
// provider order.
TEST_F(EnrichRun, KeptAnswerWaitsForTheOtherProvider) {
  // Three kinds of non-answer: a transport error, a bad status and a skip. Each leaves the
  // provider owing an answer, and the cases mix them to show that they are treated alike.
  const LookupOutcome vt_down = EnrichError{Kind::Http, "VT 503 Service Unavailable u"};
  const LookupOutcome urlhaus_down = EnrichError{Kind::BadStatus, "HTTP 502 Bad Gateway for u"};
  const LookupOutcome skipped = EnrichError{Kind::Skipped, ""};
  const struct {
    const char* what;
    std::vector<std::pair<LookupOutcome, LookupOutcome>> runs;  // VirusTotal, URLhaus
    std::string row;
    // Total lookups per provider over all runs of a case. In the second case VirusTotal answers in
    // the first run and is not asked again, giving 1, while URLhaus needs all three, giving 3.
    std::size_t vt_asked, urlhaus_asked;
  } cases[] = {
      {"VirusTotal fails, then reports",
       {{vt_down, urlhaus_answer("2021-03-01 09:00:00 UTC", std::vector<std::string>{"elf"})},
        {testing::vt_result(20, 4, "2021-03-01T10:00:00Z"), urlhaus_down}},
       "md5 v | '20' '4' '2021-03-01T09:00:00Z' '1' 'elf'", 2, 1},
      {"URLhaus fails twice, then knows nothing",
       {{testing::vt_result(0, 0, std::nullopt), urlhaus_down}, {vt_down, skipped},
        {vt_down, EnrichResult{.answered = true}}},
       "md5 v | '0' '0' - - -", 1, 3},
      {"both fail, then one answers per run",
       {{skipped, urlhaus_down}, {testing::vt_result(5, 1, std::nullopt), skipped},
        {vt_down, urlhaus_answer(std::nullopt, std::vector<std::string>{"x"}, "online")}},
       "md5 v | '5' '1' - '1' 'x'", 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The attempts and answers tables need no clearing, since each case ends by checking that both
    // are empty.
    conn_.execute_batch("DELETE FROM ioc_enrichment; DELETE FROM iocs;");
    add("md5", "v");
    vt_.clear_asked();
    urlhaus_.clear_asked();
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      // Checked before each run, so a row written too early, with one provider still owing, is
      // caught at the run that follows.
      EXPECT_EQ(rows(), std::vector<std::string>{}) << "before run " << i;
      // Both answers are replaced even when one provider should not be asked. If it were, it would
      // mostly meet a failure here, and the lookup count would be too high.
      vt_.answers["v"] = c.runs[i].first;
      urlhaus_.answers["v"] = c.runs[i].second;
      run();
    }
    EXPECT_EQ(rows(), std::vector<std::string>{c.row});
    EXPECT_EQ(vt_.asked(), std::vector<std::string>(c.vt_asked, "md5 v"));
    EXPECT_EQ(urlhaus_.asked(), std::vector<std::string>(c.urlhaus_asked, "md5 v"));
    // Writing the row must also remove the indicator's bookkeeping, or a finished indicator would
    // leave its attempt and kept answers behind.
    EXPECT_EQ(velka::test::count(conn_, "SELECT (SELECT COUNT(*) FROM ioc_enrichment_attempts) +"
                                        " (SELECT COUNT(*) FROM ioc_enrichment_answers)"),
              0);
  }

  // A kept answer that cannot be read counts as none: that provider is asked again.
  conn_.execute_batch("DELETE FROM ioc_enrichment; DELETE FROM iocs;");
  add("md5", "w");
  // Provider 0 is given text that is not valid JSON and provider 1 an empty object. The empty
  // object can be read, so it stands as an answer without data, and just VirusTotal is asked.
  conn_.execute("INSERT INTO ioc_enrichment_answers VALUES ('w', 'md5', 0, '[1', 'now'), ('w', 'md5', 1, '{}', 'now')");
  vt_.clear_asked();
  urlhaus_.clear_asked();
  vt_.answers["w"] = testing::vt_result(5, 1, std::nullopt);
  run();
  EXPECT_EQ(rows(), std::vector<std::string>{"md5 w | '5' '1' - - -"});
  EXPECT_EQ(vt_.asked(), std::vector<std::string>{"md5 w"});
  EXPECT_EQ(urlhaus_.asked(), std::vector<std::string>{});
}

TEST_F(EnrichRun, CandidatesAndPauses) {
  // Sets up each reason for leaving an indicator out: a junk item, a type that is not looked up, a
  // second copy of the same indicator, and one that already has a row.
  const std::int64_t junk = insert_item(conn_, ItemSeed{.url = "https://news.example/junk", .is_junk = 1});
  const std::int64_t other = insert_item(conn_, ItemSeed{"https://news.example/b"});
  for (const char* type : {"ip", "url", "md5", "sha1", "sha256", "domain", "email", "cve"}) add(type, std::string(type) + "-v");
  add("md5", "md5-v", other);  // the same indicator twice: one candidate
  add("md5", "junk-only", junk);
  add("sha1", "done");
  // A row with nothing but its key is enough to make an indicator finished; no answer column has
  // to be filled.
  conn_.execute("INSERT INTO ioc_enrichment (ioc, ioc_type) VALUES ('done', 'sha1')");
  run();
  // Newest indicator rows first; md5-v's newest row is after sha256-v's.
  EXPECT_EQ(vt_.asked(), (std::vector<std::string>{"md5 md5-v", "sha256 sha256-v", "sha1 sha1-v", "url url-v", "ip ip-v"}));
  // One wait per candidate, not per provider: five candidates with two lookups each still give
  // five pauses.
  EXPECT_EQ(sleeper_.waits(), std::vector<std::chrono::nanoseconds>(5, std::chrono::seconds(16)));

  // Nothing answered: all stay candidates, but those tried come after a new
  // one, least recently tried first.
  vt_.answers["ip-v"] = testing::vt_result(5, 1, std::nullopt);
  // With both providers answering, ip-v gets its row in the second run and is gone from the third.
  urlhaus_.answers["ip-v"] = EnrichResult{.answered = true};
  add("sha256", "fresh");
  run();
  std::vector<std::string> asked = vt_.asked();
  // The first 5 entries belong to the first run. The second adds 6, which is why the third run's
  // entries start at 11.
  EXPECT_EQ(std::vector<std::string>(asked.begin() + 5, asked.end()),
            (std::vector<std::string>{"sha256 fresh", "md5 md5-v", "sha256 sha256-v", "sha1 sha1-v", "url url-v", "ip ip-v"}));
  run();
  asked = vt_.asked();
  // "fresh" leads again for another reason: it was tried first in the second run, so it is now the
  // one tried longest ago.
  EXPECT_EQ(std::vector<std::string>(asked.begin() + 11, asked.end()),
            (std::vector<std::string>{"sha256 fresh", "md5 md5-v", "sha256 sha256-v", "sha1 sha1-v", "url url-v"}));
  EXPECT_EQ(velka::test::count(conn_, "SELECT COUNT(*) FROM ioc_enrichment_attempts WHERE ioc = 'ip-v'"), 0);
}

// The pause is 16 s unless the caller says otherwise. It follows each
// candidate once its lookups are done and what they gave is stored, whether
// a row was written or not, the last candidate included; a run without
// candidates does not pause.
TEST_F(EnrichRun, PauseFollowsEveryStoredCandidate) {
  // Hands each pause to a callback, so the test can look at the database at the very moment the
  // run would be waiting.
  class EventSleeper final : public Sleeper {
   public:
    explicit EventSleeper(std::function<void(std::chrono::nanoseconds)> f) : f_(std::move(f)) {}
    void sleep_for(std::chrono::nanoseconds d) override { f_(d); }

   private:
    std::function<void(std::chrono::nanoseconds)> f_;
  };
  std::vector<std::string> events;
  // The hook is set on one provider only, so each candidate adds a single lookup event although
  // two providers are called.
  vt_.during = [&](const std::string& v) { events.push_back("lookup " + v); };
  EventSleeper sleeper([&](std::chrono::nanoseconds d) {
    // A finished candidate has a result row and an unfinished one an attempt, so the sum rises by
    // one per candidate. Counting it inside the pause shows that storing came first.
    const auto stored = velka::test::count(
        conn_, "SELECT (SELECT COUNT(*) FROM ioc_enrichment) + (SELECT COUNT(*) FROM ioc_enrichment_attempts)");
    events.push_back("pause " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) +
                     " s, " + std::to_string(stored) + " stored");
  });
  const EnrichProvider* providers[] = {&vt_, &urlhaus_};
  std::ostringstream err;
  // Only the sleeper is given, so the length of the pause is the default. There are no indicators
  // yet, hence no events.
  enrich_iocs(conn_, providers, err, EnrichPacing{.sleeper = &sleeper});
  EXPECT_EQ(events, std::vector<std::string>{});

  // Newest first reverses this order: "skipped" is looked up first and "written" last, so the last
  // pause is one that follows a written row.
  add("md5", "written");
  add("md5", "failed");
  add("md5", "skipped");
  vt_.answers["written"] = testing::vt_result(5, 1, std::nullopt);
  vt_.answers["failed"] = EnrichError{Kind::Http, "VT 503 Service Unavailable u"};
  urlhaus_.answers["written"] = EnrichResult{.answered = true};
  enrich_iocs(conn_, providers, err, EnrichPacing{.sleeper = &sleeper});
  EXPECT_EQ(events, (std::vector<std::string>{"lookup skipped", "pause 16 s, 1 stored", "lookup failed",
                                              "pause 16 s, 2 stored", "lookup written", "pause 16 s, 3 stored"}));
}

TEST_F(EnrichRun, AtMostSeventyNewestFirst) {
  // Creates one more than a run takes. h70 is the newest and h0 the oldest, so the run goes from
  // h70 down to h1 and h0 is left for later.
  for (int i = 0; i < 71; ++i) add("sha256", "h" + std::to_string(i));
  run();
  const auto asked = vt_.asked();
  ASSERT_EQ(asked.size(), 70u);
  EXPECT_EQ(asked.front(), "sha256 h70");
  EXPECT_EQ(asked.back(), "sha256 h1");
}

// Another process writes the row while the lookups are out: stored values
// stay where the new ones are NULL.
TEST_F(EnrichRun, UpsertMergesIntoARowWrittenMeanwhile) {
  add("ip", "8.8.8.8");
  vt_.answers["8.8.8.8"] = testing::vt_result(std::nullopt, std::nullopt, "2020-01-01T00:00:00Z");
  // URLhaus is not waited for, so the VirusTotal date alone is enough to write the row in this
  // run.
  urlhaus_.keyed = false;
  // Uses a second connection in the middle of the lookup. SQLite allows one writer at a time, so
  // this insert would fail if the run held a write transaction while waiting for a provider.
  vt_.during = [this](const std::string&) {
    db::Connection other = db::Connection::open((dir_ / "ti.db").string());
    other.execute(
        "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_score, vt_hits, urlhaus_tags, enriched_at)"
        " VALUES ('8.8.8.8', 'ip', 40, 8, 'old', '2000-01-01 00:00:00')");
  };
  run();
  // The new answer has a date but no scores: 40, 8 and the tag come from the other writer, and the
  // date from this run.
  EXPECT_EQ(rows(), (std::vector<std::string>{"ip 8.8.8.8 | '40' '8' '2020-01-01T00:00:00Z' - 'old'"}));
  // The time must be renewed even though older values are kept. Both are in the same text form,
  // which sorts by time, so comparing strings is enough.
  EXPECT_EQ(velka::test::count(conn_, "SELECT enriched_at > '2000-01-01 00:00:00' FROM ioc_enrichment"), 1);
}

TEST_F(EnrichRun, FailedWriteEndsTheRunAndKeepsEarlierRows) {
  for (const char* v : {"a", "b", "c"}) {
    add("md5", v);
    vt_.answers[v] = testing::vt_result(5, 1, std::nullopt);
    urlhaus_.answers[v] = EnrichResult{.answered = true};
  }
  // The trigger makes SQLite reject the row for "b" alone. The order is c, b, a: c is stored, b
  // fails and a must not be looked up.
  conn_.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON ioc_enrichment WHEN NEW.ioc = 'b'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // A database error leaves the run as an exception, unlike a provider failure, which is logged
  // and passed over.
  EXPECT_THROW(run(), db::DbError);
  EXPECT_EQ(rows(), (std::vector<std::string>{"md5 c | '5' '1' - - -"}));
  EXPECT_EQ(vt_.asked(), (std::vector<std::string>{"md5 c", "md5 b"}));
}

TEST(PickEarliestFirstSeen, Cases) {
  // A date that can be read beats one that cannot, whichever side it is on. If neither can be
  // read, the smaller text wins, as "aa" does over "zz". A date without a zone is taken as UTC,
  // and one without a time as midnight.
  static const struct {
    std::optional<std::string> first, urlhaus, want;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"2021-03-01T10:00:00Z", std::nullopt, "2021-03-01T10:00:00Z"},
      {std::nullopt, "2021-03-01 09:00:00 UTC", "2021-03-01T09:00:00Z"},
      {std::nullopt, "recently", "recently"},
      {"2021-03-01T10:00:00Z", "2021-03-01 09:00:00 UTC", "2021-03-01T09:00:00Z"},
      {"2020-12-31T23:00:00Z", "2021-03-01 09:00:00 UTC", "2020-12-31T23:00:00Z"},
      {"2024-05-01 10:00:00", "2023-12-31", "2023-12-31T00:00:00Z"},
      // Text order would pick the first; the instants say otherwise.
      {"2021-03-01T08:30:00Z", "2021-03-01T10:00:00+02:00", "2021-03-01T08:00:00Z"},
      {"2021-03-01T09:00:00Z", "2021-03-01 09:00:00 UTC", "2021-03-01T09:00:00Z"},
      {"2021-03-01T09:00:00Z", "garbage", "2021-03-01T09:00:00Z"},
      {"garbage", "2021-03-01 09:00:00 UTC", "2021-03-01T09:00:00Z"},
      {"zz", "aa", "aa"},
  };
  for (const auto& c : cases) {
    EnrichResult r;
    r.first_seen = c.first;
    r.urlhaus_first_seen = c.urlhaus;
    // Changes first_seen in place and must leave urlhaus_first_seen as it was, in its original
    // form. 10:00 at +02:00 is 08:00 UTC, so it wins over 08:30 UTC.
    pick_earliest_first_seen(r);
    EXPECT_EQ(r.first_seen, c.want) << c.first.value_or("-") << " / " << c.urlhaus.value_or("-");
    EXPECT_EQ(r.urlhaus_first_seen, c.urlhaus);
  }
}

TEST(CheckedServiceBase, HttpsOrLoopback) {
  // Unset and empty differ: unset takes the default, empty is refused. Plain http needs a host
  // that is loopback as a whole, so a name that merely begins like such an address is refused, and
  // so is a leading blank.
  static const struct {
    std::optional<std::string> value;
    bool ok;
  } cases[] = {
      {std::nullopt, true},                  {"https://api.example", true},
      {"http://127.0.0.1:8080", true},       {"http://127.9.9.9", true},
      {"http://[::1]:81", true},             {"http://localhost:81/", true},
      {"http://api.example", false},         {"http://127.0.0.1.evil.example", false},
      {"ftp://127.0.0.1", false},            {"127.0.0.1:80", false},
      {"", false},                           {" https://api.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    if (c.ok) {
      // An accepted value comes back unchanged, including a trailing slash, so callers have to
      // cope with both forms.
      EXPECT_EQ(checked_service_base("URLHAUS_BASE", c.value, "https://default.example"),
                c.value.value_or("https://default.example"));
    } else {
      EXPECT_EQ(velka::test::error_of([&] { checked_service_base("URLHAUS_BASE", c.value, "https://d.example"); }),
                "URLHAUS_BASE must be an https URL, or an http URL of a loopback address");
    }
  }
}

// The real providers: a VirusTotal lookup that times out leaves the
// indicator a candidate with URLhaus's answer kept; the next run asks
// VirusTotal alone and writes both.
TEST(EnrichRunWithServices, TimedOutLookupIsAskedAgain) {
  velka::test::TempDir dir;
  db::Connection conn = db::Connection::open((dir / "ti.db").string());
  store::apply_schema(conn);
  insert_ioc(conn, insert_item(conn, ItemSeed{"https://news.example/a"}), "md5", "d41d8cd98f00b204e9800998ecf8427e");
  testing::FakeServices fake;
  const std::string report = R"({"data":{"attributes":{"last_analysis_stats":{"malicious":3,"suspicious":1}}}})";
  // The reply is held back for 2000 ms while the provider below is given a limit of one second, so
  // the lookup ends without an answer although the report itself is good.
  fake.vt("d41d8cd98f00b204e9800998ecf8427e",
          testing::Answer{200, report, "application/json", std::chrono::milliseconds(2000)});
  fake.urlhaus("d41d8cd98f00b204e9800998ecf8427e", testing::Answer{200, R"({"query_status":"ok"})"});
  VtProvider vt("vt-key", fake.base(), std::chrono::seconds(1));
  UrlhausProvider urlhaus("uh-key", fake.base());
  const EnrichProvider* providers[] = {&vt, &urlhaus};
  RecordingSleeper sleeper;
  std::ostringstream err;
  enrich_iocs(conn, providers, err, EnrichPacing{std::chrono::milliseconds(1), &sleeper});
  // Only the start of the message is compared, because the rest is the transport's own wording of
  // the timeout.
  EXPECT_NE(err.str().find("src#0: http error: "), std::string::npos) << err.str();
  EXPECT_EQ(velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment"), 0);

  // The same report without the delay replaces the slow one, so the second run can succeed within
  // the same limit.
  fake.vt("d41d8cd98f00b204e9800998ecf8427e", testing::Answer{200, report});
  fake.clear_requests();
  enrich_iocs(conn, providers, err, EnrichPacing{std::chrono::milliseconds(1), &sleeper});
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // 3 malicious and 1 suspicious make 4 hits and a score of 20 from the second run, while
  // urlhaus_hit comes from the answer kept in the first, since the single request seen was the
  // GET.
  EXPECT_EQ(velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment WHERE vt_score = 20 AND vt_hits = 4"
                                     " AND urlhaus_hit = 1"),
            1);
}

// Both real providers against a fake that fails every fifth request: runs
// repeat until nothing is left, every indicator ends with its row and the
// database stays sound.
TEST(EnrichRunAtScale, TwoHundredCandidatesWithFailingRequests) {
  velka::test::TempDir dir;
  db::Connection conn = db::Connection::open((dir / "ti.db").string());
  store::apply_schema(conn);
  const std::int64_t item = insert_item(conn, ItemSeed{"https://news.example/a"});
  testing::FakeServices fake;
  static const char* const kTypes[] = {"md5", "sha1", "sha256", "ip", "url"};
  // The index modulo 5 spreads the indicators evenly, 40 of each type. The index is also part of
  // each value, so all 200 are distinct and none is merged with another.
  for (int i = 0; i < 200; ++i) {
    const std::string type = kTypes[i % 5];
    std::string value = type == "ip"    ? "8.8." + std::to_string(i / 250) + "." + std::to_string(i % 250)
                        : type == "url" ? "http://evil.example/" + std::to_string(i)
                                        : type + "-" + std::to_string(i);
    insert_ioc(conn, item, type, value);
    // Replies are set for both services whatever the type. URLhaus is not asked about sha1 nor
    // VirusTotal about url, so those entries go unused.
    fake.vt(value, testing::Answer{200, R"({"data":{"attributes":{"last_analysis_stats":{"malicious":1}}}})"});
    fake.urlhaus(value, testing::Answer{200, R"({"query_status":"ok","urlhaus_reference":"https://ref.example/"})"});
  }
  std::mutex m;
  int n = 0;
  // One counter serves both services, so failures fall on either of them. A return of 0 lets the
  // scripted reply through, and the lock keeps the count exact if requests arrive at the same
  // time.
  fake.intercept([&] {
    std::lock_guard lock(m);
    return ++n % 5 == 0 ? 500 : 0;
  });
  VtProvider vt("vt-key", fake.base());
  UrlhausProvider urlhaus("uh-key", fake.base());
  const EnrichProvider* providers[] = {&vt, &urlhaus};
  RecordingSleeper sleeper;
  std::ostringstream err;
  // A run takes at most 70 candidates, so 200 need at least three runs, and the failures add more.
  // The limit of 10 ends the loop if runs stop making progress, and the count below then fails.
  for (int runs = 0; runs < 10 && velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment") < 200; ++runs)
    enrich_iocs(conn, providers, err, EnrichPacing{std::chrono::milliseconds(1), &sleeper});
  EXPECT_EQ(velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment"), 200);
  // Every row waited for each service that knows its type (URLhaus no sha1, VirusTotal no url).
  EXPECT_EQ(velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment WHERE (vt_hits = 1 OR ioc_type = 'url')"
                                     " AND (urlhaus_hit = 1 OR ioc_type = 'sha1')"),
            200);
  // With every indicator finished, neither an attempt nor a kept answer may remain, even for those
  // that failed along the way.
  EXPECT_EQ(velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment_attempts"), 0);
  EXPECT_EQ(velka::test::count(conn, "SELECT COUNT(*) FROM ioc_enrichment_answers"), 0);
  db::Statement check = conn.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.column_text(0), "ok");
  // Confirms that the injected failures did reach VirusTotal lookups, so the checks above were not
  // passed on a run without errors.
  EXPECT_NE(err.str().find("src#0: http error: VT 500 Internal Server Error"), std::string::npos);
}

}  // namespace
}  // namespace velka::ioc
