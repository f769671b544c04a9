// Article storage: the item URL of an entry, the new-row values, the rules
// for an existing row, and the insert-or-update of single articles.
#include "velka-ti/ingest/article_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::ingest {
namespace {

using test::count;

// Runs entry_link, upsert_entry, upsert_article and stored_article_id against a seeded SQLite file
// and checks the stored rows as text. A test makes its own Db, stores through the function under
// test, then reads back with row, iocs, count or direct SQL, so tests share no data. They do share
// kFetch, the fetch time that stands in wherever an entry has no date of its own. The later tests
// bring in a failing trigger, a held lock and a second writer to show that an item and its
// indicators are stored together or not at all. The at helper dereferences its parse result
// unchecked, so it must only be given valid RFC 3339 literals.
timeutil::Instant at(const char* rfc3339) { return *timeutil::parse_rfc3339(rfc3339); }

// Most entry dates in the tests are earlier than this, so a row showing 2025-03-10T08:00:00+00:00
// as published_at has fallen back to the fetch time.
const timeutil::Instant kFetch = at("2025-03-10T08:00:00Z");

// The member order matters: conn's initializer reads dir, and on destruction the connection closes
// before the directory object goes away.
struct Db {
  test::TempDir dir;
  db::Connection conn = test::open_seeded((dir / "ti.db").string());
};

// One `items` row as text, columns joined by " | " ("NULL" for NULL).
std::string row(db::Connection& conn, const std::string& item_url) {
  // The column order here is the order of the expected strings. Content comes last, which lets
  // tests cut it out by searching for the last "| ".
  db::Statement st = conn.prepare(
      "SELECT source, source_url, title, author, published_at, first_seen_at, is_junk, country,"
      " confidence, content FROM items WHERE item_url = ?1");
  st.bind(1, item_url);
  // A missing row turns into ordinary text, so a comparison fails with a readable message instead
  // of reading columns that are not there.
  if (!st.step()) return "(no row)";
  std::string out;
  for (int i = 0; i < st.column_count(); ++i) {
    if (i) out += " | ";
    // NULL and empty text must stay distinct: upsert_entry stores an absent country as '' and
    // shows "|  |", while upsert_article leaves it NULL.
    out += st.is_null(i) ? "NULL" : st.column_text(i);
  }
  return out;
}

// Sorting by id lists the indicators in the order they were stored, so tests can compare the whole
// vector exactly.
std::vector<std::string> iocs(db::Connection& conn) {
  db::Statement st = conn.prepare("SELECT type || ' ' || value || ' ' || first_seen_at FROM iocs ORDER BY id");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.column_text(0));
  return out;
}

// The id is no http URL and no dates are set, so the link alone decides the item URL and the time
// falls back to the fetch time unless a test fills it in.
FeedEntry entry(const std::string& link) {
  FeedEntry e;
  e.id = "urn:x";
  e.title = "Loader returns";
  e.links.push_back({link, std::nullopt});
  return e;
}

TEST(EntryLink, ChoiceAmongLinksAndId) {
  static const struct {
    const char* name;
    std::vector<FeedLink> links;
    const char* id;
    std::optional<std::string> want;
  } cases[] = {
      {"single link without rel", {{"https://a.example/1", std::nullopt}}, "", "https://a.example/1"},
      {"first alternate wins over earlier links",
       {{"https://a.example/rel", "related"}, {"https://a.example/plain", std::nullopt},
        {"https://a.example/alt", "alternate"}, {"https://a.example/alt2", "alternate"}},
       "",
       "https://a.example/alt"},
      {"empty alternate: first link's href", {{"https://a.example/e", "enclosure"}, {"", "alternate"}}, "",
       "https://a.example/e"},
      {"only link alternate and empty, http id", {{"", "alternate"}}, "https://a.example/id", "https://a.example/id"},
      {"only link alternate and empty, non-URL id", {{"", "alternate"}}, "tag:a.example,2025:1", std::nullopt},
      {"first link empty, no alternate", {{"", std::nullopt}, {"https://a.example/2", std::nullopt}}, "",
       std::nullopt},
      {"no links, http id", {}, "http://a.example/p?id=1", "http://a.example/p?id=1"},
      {"no links, id without scheme", {}, "a.example/p", std::nullopt},
      {"no links, no id", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    FeedEntry e;
    e.id = c.id;
    e.links = c.links;
    EXPECT_EQ(entry_link(e), c.want) << c.name;
  }
}

TEST(UpsertEntry, NewRowValuesAndSourceMetadata) {
  SourceMetaMap meta;
  // The padded " HI " must come out as "High", so the confidence is trimmed and matched without
  // regard to case before it is stored.
  meta["example.com"] = {"Example Labs", "DE", " HI "};
  meta["vendor.com"] = {"Vendor Inc", std::nullopt, "low"};
  meta["vendor.com.au"] = {"Vendor AU", std::nullopt, "low"};
  meta["two.example"] = {std::nullopt, "FR", std::nullopt};
  meta["www.raw.example"] = {"Raw", "IT", "high"};
  static const struct {
    const char* feed_url;
    const char* want_source_country_confidence;
  } cases[] = {
      {"https://WWW.Example.com/feed", "Example Labs | DE | High"},   // case and one www. dropped
      {"https://blog.vendor.com/rss", "Vendor Inc |  | Low"},         // sub-host falls back to two labels
      {"https://b.vendor.com.au/rss", "Feed Title |  | Medium"},      // the fallback is the last two labels only
      {"https://www.raw.example/rss", "Feed Title |  | Medium"},      // a key written with www. is never found
      {"https://two.example/rss", "Feed Title | FR | Medium"},        // publisher absent: the source name
      {"https://other.example/rss", "Feed Title |  | Medium"},
      {"not a url", "Example Labs | DE | High"},                      // the first link's host instead
  };
  Db d;
  int n = 0;
  for (const auto& c : cases) {
    // A fresh number per case makes each store a new row. A repeated URL would take the update
    // path, which leaves source, country and confidence alone. The host is example.com throughout,
    // which is what the "not a url" case falls back to.
    std::string link = "https://www.example.com/post/" + std::to_string(++n);
    upsert_entry(d.conn, "Feed Title", c.feed_url, entry(link), meta, kFetch, "text");
    // In SQL a NULL operand makes the whole concatenation NULL, so a match on "Vendor Inc |  |
    // Low" also shows that an absent country is stored as empty text.
    db::Statement st = d.conn.prepare(
        "SELECT source || ' | ' || country || ' | ' || confidence FROM items WHERE item_url = ?1");
    st.bind(1, link);
    ASSERT_TRUE(st.step()) << c.feed_url;
    EXPECT_EQ(st.column_text(0), c.want_source_country_confidence) << c.feed_url;
  }

  // Every column of a new row.
  FeedEntry full = entry("https://x.example/a");
  // Only the first author is stored, so "Bo" must not appear in the row.
  full.authors = {"Ana", "Bo"};
  // With no published date the updated date is used. Its milliseconds survive, and the Z is
  // written as +00:00.
  full.updated = at("2025-03-01T10:00:00.250Z");
  upsert_entry(d.conn, "Feed Title", "https://x.example/rss", full, {}, kFetch, "  body  ");
  EXPECT_EQ(row(d.conn, "https://x.example/a"),
            "Feed Title | https://x.example/rss | Loader returns | Ana | 2025-03-01T10:00:00.250+00:00 | "
            "2025-03-10T08:00:00+00:00 | 0 |  | Medium |   body  ");
  // With no links the http id becomes the item URL. A missing title is stored as empty text, a
  // missing author as NULL, and both times are the fetch time.
  FeedEntry bare;
  bare.id = "https://x.example/b";
  upsert_entry(d.conn, "Feed Title", "https://x.example/rss", bare, {}, kFetch, "t");
  EXPECT_EQ(row(d.conn, "https://x.example/b"),
            "Feed Title | https://x.example/rss |  | NULL | 2025-03-10T08:00:00+00:00 | "
            "2025-03-10T08:00:00+00:00 | 0 |  | Medium | t");
  // When both dates are present the published one wins, although updated is later.
  FeedEntry both = entry("https://x.example/c");
  both.published = at("2025-02-01T00:00:00Z");
  both.updated = at("2025-02-05T00:00:00Z");
  upsert_entry(d.conn, "F", "https://x.example/rss", both, {}, kFetch, "t");
  EXPECT_NE(row(d.conn, "https://x.example/c").find("| 2025-02-01T00:00:00+00:00 |"), std::string::npos);
}

// The alternate link is empty and the id is a urn, so entry_link finds no URL. The call must then
// return without an error and without a row, even though the text is not empty.
TEST(UpsertEntry, EntryWithoutLinkWritesNothing) {
  Db d;
  FeedEntry e;
  e.id = "urn:uuid:1";
  e.links.push_back({"", "alternate"});
  upsert_entry(d.conn, "F", "https://x.example/rss", e, {}, kFetch, "8.8.8.8 text");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 0);
}

TEST(UpsertEntry, IndicatorsOfNewRowComeFromTextElseFromTheFeed) {
  Db d;
  upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch,
               "C2 at 185.220.101[.]45 and 10.0.0.1");
  FeedEntry blank = entry("https://x.example/2");
  // Title, summary and content each carry a different indicator, so a field that is not searched
  // shows up as one missing line.
  blank.title = "Loader at 45.77.1.2";
  blank.summary = "summary hxxps://evil[.]example/drop.bin";
  blank.content = "<p>body d41d8cd98f00b204e9800998ecf8427e</p>";
  upsert_entry(d.conn, "F", "https://x.example/rss", blank, {}, kFetch, " \n\t ");
  // The md5 from the content is expected ahead of the url from the summary. Each indicator's
  // first_seen_at is the fetch time.
  EXPECT_EQ(iocs(d.conn), (std::vector<std::string>{
                              "ip 185.220.101.45 2025-03-10T08:00:00+00:00",
                              "ip 45.77.1.2 2025-03-10T08:00:00+00:00",
                              "md5 d41d8cd98f00b204e9800998ecf8427e 2025-03-10T08:00:00+00:00",
                              "url https://evil.example/drop.bin 2025-03-10T08:00:00+00:00",
                          }));
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items WHERE content = ' \n\t '"), 1);  // stored untrimmed
}

// The stored time changes only if the new one is earlier or the stored one is NULL or unreadable.
// The content changes only if it has fewer than 400 characters and the new text is not blank.
TEST(UpsertEntry, ExistingRowKeepsEarlierTimeAndHealsShortContent) {
  // Exactly 400 characters is the smallest content that no longer counts as short, so these rows
  // must keep their text.
  const std::string long_ascii(400, 'a');
  std::string short_multibyte;  // 399 characters, 798 bytes: short by characters
  // Each pass adds one character of two UTF-8 bytes. A length check in bytes would see 798, take
  // the text as long enough and wrongly keep it.
  for (int i = 0; i < 399; ++i) short_multibyte += "\xC3\xA9";
  static const struct {
    const char* name;
    std::optional<std::string> stored_time;
    std::string stored_content;
    const char* entry_time;  // nullptr: the fetch time
    std::string new_text;
    const char* want_time;
    bool want_replaced;
  } cases[] = {
      {"earlier real date replaces the fetch time", "2025-03-10T08:00:00+00:00", long_ascii,
       "2025-03-01T00:00:00Z", "new text 8.8.8.8", "2025-03-01T00:00:00+00:00", false},
      {"later date keeps the stored one", "2025-03-01T00:00:00+00:00", long_ascii, "2025-03-05T00:00:00Z",
       "new text", "2025-03-01T00:00:00+00:00", false},
      {"stored NULL takes the new time", std::nullopt, long_ascii, "2025-03-05T00:00:00Z", "x",
       "2025-03-05T00:00:00+00:00", false},
      {"unreadable stored time counts as now", "not a time", long_ascii, "2025-03-05T00:00:00Z", "x",
       "2025-03-05T00:00:00+00:00", false},
      {"SQLite form is read too", "2025-02-01 00:00:00", long_ascii, "2025-03-05T00:00:00Z", "x",
       "2025-02-01 00:00:00", false},
      {"399 characters is short", "2025-03-01T00:00:00+00:00", short_multibyte, nullptr,
       "fresh text 185.220.101.45", "2025-03-01T00:00:00+00:00", true},
      {"short but blank new text keeps content", "2025-03-01T00:00:00+00:00", "tiny", nullptr, " \n ",
       "2025-03-01T00:00:00+00:00", false},
  };
  for (const auto& c : cases) {
    Db d;
    test::ItemSeed seed{.url = "https://x.example/1", .published_at = c.stored_time};
    std::int64_t id = test::insert_item(d.conn, seed);
    // The text is written by a direct UPDATE, so the starting row does not depend on the function
    // under test.
    d.conn.execute("UPDATE items SET content = ?1 WHERE id = ?2", c.stored_content, id);
    FeedEntry e = entry("https://x.example/1");
    if (c.entry_time) e.published = at(c.entry_time);
    SourceMetaMap meta;
    // These values match the feed's host and differ from the seeded row, so an update that wrongly
    // applied metadata would show in the source, country or confidence.
    meta["x.example"] = {"Other Publisher", "US", "high"};
    upsert_entry(d.conn, "New Name", "https://x.example/rss", e, meta, kFetch, c.new_text);
    db::Statement st = d.conn.prepare("SELECT published_at, content, source, country, confidence, title FROM items");
    ASSERT_TRUE(st.step()) << c.name;
    EXPECT_EQ(st.column_text(0), c.want_time) << c.name;
    // A kept time stays in its stored spelling: "2025-02-01 00:00:00" is not rewritten into the
    // RFC 3339 form.
    EXPECT_EQ(st.column_text(1), c.want_replaced ? c.new_text : c.stored_content) << c.name;
    // Nothing else of an existing row changes.
    EXPECT_EQ(st.column_text(2) + "|" + st.column_text(3) + "|" + st.column_text(4) + "|" + st.column_text(5),
              "Example Source|||Title")
        << c.name;
    EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM iocs"), c.want_replaced ? 1 : 0) << c.name;
    EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 1) << c.name;
  }
}

TEST(UpsertEntry, IndicatorFailureIsReportedAndNeverHalfStoresANewRow) {
  Db d;
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the item
  // row disappears only if upsert_entry itself rolls back.
  d.conn.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON iocs BEGIN SELECT RAISE(ABORT, 'iocs refused'); END;");
  // New row: the item and its indicators go together or not at all.
  EXPECT_THROW(upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch,
                            "C2 185.220.101.45"),
               Error);
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 0);
  // A text without indicators stores fine.
  upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch, "short");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 1);
  // Existing row: the new text and its indicators go together too, so the
  // stored text stays as it was, and the failure is reported.
  EXPECT_THROW(upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch,
                            "fuller text 185.220.101.45"),
               Error);
  // The content is the last column, so everything after the final "| " is the stored text. This
  // works as long as the text itself contains no "| ".
  EXPECT_EQ(row(d.conn, "https://x.example/1").substr(row(d.conn, "https://x.example/1").rfind("| ") + 2),
            "short");
  // The connection is usable afterwards (no transaction left open).
  upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/2"), {}, kFetch, "ok");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 2);
}

TEST(UpsertEntry, LockedDatabaseIsAnErrorAndLeavesNoRow) {
  Db d;
  db::Connection other = store::open_database((d.dir / "ti.db").string());
  // With no busy timeout on either connection a locked write fails at once instead of waiting for
  // the lock.
  other.execute_batch("PRAGMA busy_timeout = 0");
  d.conn.execute_batch("PRAGMA busy_timeout = 0");
  // BEGIN IMMEDIATE takes the write lock without changing a row, so the other connection can still
  // read but cannot write.
  other.execute_batch("BEGIN IMMEDIATE");
  EXPECT_THROW(upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch, "t"),
               db::DbError);
  other.execute_batch("ROLLBACK");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 0);
  // The same call succeeds once the lock is gone, so the failed attempt left nothing open on this
  // connection.
  upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch, "t");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 1);
}

// Another writer stores the same item URL after this one looked it up and
// before it inserts: the insert loses the race and the entry is stored as
// the update of the other writer's row instead of failing.
TEST(UpsertEntry, LostInsertRaceContinuesAsTheUpdate) {
  Db d;
  db::Connection other = store::open_database((d.dir / "ti.db").string());
  std::optional<db::Transaction> first_writer(std::in_place, other);
  test::insert_item(other, {.url = "https://x.example/1"});  // not committed yet
  std::string failure;
  // An exception leaving a thread function ends the process, so the error is kept in failure and
  // checked later. That string is read only after join, so it needs no lock.
  std::thread racer([&] {
    try {
      upsert_entry(d.conn, "F", "https://x.example/rss", entry("https://x.example/1"), {}, kFetch,
                   "fresh text 185.220.101.45");
    } catch (const Error& e) {
      failure = e.message();
    }
  });
  // The racer has looked the URL up (and found nothing) by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The commit must come before join: the racer's insert waits for this write lock, so joining
  // first would wait on a thread that is itself held up.
  first_writer->commit();
  racer.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 1);
  EXPECT_EQ(row(d.conn, "https://x.example/1").substr(row(d.conn, "https://x.example/1").rfind("| ") + 2),
            "fresh text 185.220.101.45");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM iocs"), 1);
}

// Three stores of one URL: the first inserts, the second brings almost nothing new, the third
// brings better values. Source, source URL and first_seen_at keep their first values throughout.
TEST(UpsertArticle, InsertThenUpdateRules) {
  Db d;
  upsert_article(d.conn, "Page Source", "https://x.example/", "https://x.example/p", std::string("  Title  "),
                 std::nullopt, at("2025-03-01T12:00:00Z"), kFetch, "content 8.8.8.8");
  EXPECT_EQ(row(d.conn, "https://x.example/p"),
            "Page Source | https://x.example/ | Title |  | 2025-03-01T12:00:00+00:00 | 2025-03-10T08:00:00+00:00 | "
            "0 | NULL | Medium | content 8.8.8.8");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM iocs"), 0);  // no indicators from this path

  // High differs from the Medium default, so the next store shows whether an existing confidence
  // is kept.
  d.conn.execute("UPDATE items SET confidence = 'High'");
  // Only the author is new, and it is trimmed to "Ann". Without a published date the fetch time of
  // 11 March stands in, which is later than the stored 1 March and so changes nothing.
  upsert_article(d.conn, "Other", "https://y.example/", "https://x.example/p", std::nullopt, std::string(" Ann "),
                 std::nullopt, at("2025-03-11T00:00:00Z"), "");
  EXPECT_EQ(row(d.conn, "https://x.example/p"),
            "Page Source | https://x.example/ | Title | Ann | 2025-03-01T12:00:00+00:00 | 2025-03-10T08:00:00+00:00 | "
            "0 | NULL | High | content 8.8.8.8");

  // A blank confidence counts as missing, so the next store must fill in Medium. That store's date
  // of 1 February is earlier than the stored one and replaces it.
  d.conn.execute("UPDATE items SET confidence = '  '");
  upsert_article(d.conn, "Other", "https://y.example/", "https://x.example/p", std::string("T2"), std::nullopt,
                 at("2025-02-01T00:00:00Z"), kFetch, "c2");
  EXPECT_EQ(row(d.conn, "https://x.example/p"),
            "Page Source | https://x.example/ | T2 | Ann | 2025-02-01T00:00:00+00:00 | 2025-03-10T08:00:00+00:00 | "
            "0 | NULL | Medium | c2");
  EXPECT_EQ(count(d.conn, "SELECT COUNT(*) FROM items"), 1);
}

// A later fetch that extracts nothing (a moved page, a consent wall, an
// empty shell) keeps what was stored; any real new value replaces it.
TEST(UpsertArticle, EmptyNewValuesKeepStoredOnes) {
  static const struct {
    std::optional<std::string> title, author;
    const char* content;
    const char* want;  // title | author | content after the second store
  } cases[] = {
      {std::nullopt, std::nullopt, "", "Old | Ann | old text"},
      {std::string("  "), std::string("\t"), " \n\t\r\n ", "Old | Ann | old text"},
      {std::string("\xC2\xA0"), std::nullopt, "\n", "Old | Ann | old text"},  // no-break space trims away
      {std::string(" New "), std::string("Bo"), " new text\n", "New | Bo |  new text\n"},  // stored untrimmed
  };
  for (const auto& c : cases) {
    Db d;
    upsert_article(d.conn, "S", "https://x.example/", "https://x.example/p", std::string("Old"), std::string("Ann"),
                   std::nullopt, kFetch, "old text");
    upsert_article(d.conn, "S", "https://x.example/", "https://x.example/p", c.title, c.author, std::nullopt, kFetch,
                   c.content);
    // Comparing with a one-element vector also checks that the second store updated the row and
    // did not add another.
    EXPECT_EQ(test::rows(d.conn, "SELECT title, author, content FROM items"), std::vector<std::string>{c.want})
        << c.content;
  }
}

TEST(StoredArticleId, FindsTheRowOrFails) {
  Db d;
  upsert_article(d.conn, "S", "https://x.example/", "https://x.example/a", std::nullopt, std::nullopt, std::nullopt,
                 kFetch, "a");
  upsert_article(d.conn, "S", "https://x.example/", "https://x.example/b", std::nullopt, std::nullopt, std::nullopt,
                 kFetch, "b");
  // The articles are the first rows in an empty table, so they get ids 1 and 2 in the order they
  // were stored.
  EXPECT_EQ(stored_article_id(d.conn, "https://x.example/b"), 2);
  // The URL differs from a stored one only in letter case, so the lookup must be case-sensitive.
  // The error message names the URL that was asked for.
  EXPECT_EQ(test::error_of([&] { stored_article_id(d.conn, "https://x.example/B"); }),
            "no stored item for https://x.example/B");
}

}  // namespace
}  // namespace velka::ingest
