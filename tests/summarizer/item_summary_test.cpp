/*
 * Checks how an item gets its summary: the host of its URL selects a publisher role, the role
 * decides how the stored text is cleaned, and the result is cut down to a few sentences. The page
 * tests pass in a table of invented hosts, so they do not depend on the built-in one. The ItemDb
 * tests cover the batch over the items table, which reads and computes first and writes
 * afterwards. summarize_pending_items does both steps, while compute_pending_summaries and
 * write_pending_summaries let a test change rows in between.
 */
#include "velka-ti/summarizer/item_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/text.h"
#include "tests/support/support.h"

namespace velka::summarizer {
namespace {

using test::error_of;

// Every role gets a host of its own.
constexpr PublisherHosts kTestSites{
    .news_host = "news.test",
    .av_research_blog_host = "av.test",
    .threat_research_blog_host = "research.test",
    .threat_report_domain = "report.test",
    .vendor_research_blog_host = "vendor.test",
    .detection_vendor_host = "detect.test",
    .government_agency_host = "agency.test",
    .engineering_blog_host = "eng.test",
    .cn_portal_host = "cn.test",
    .tracker_blog_host = "tracker.test",
    .tag_manager_host = "tags.test",
    .analytics_beacon_host = "beacon.test",
    .monitoring_beacon_host = "mon.test",
};

TEST(SiteHosts, Matching) {
  static const struct {
    const char* host;
    const char* rule;
    HostMatch kind;
    bool want;
  } kCases[] = {
      {"news.test", "news.test", HostMatch::kExact, true},
      {"NEWS.Test", "news.test", HostMatch::kExact, true},
      {"www.news.test", "news.test", HostMatch::kExact, false},
      {"www.agency.test", "agency.test", HostMatch::kExactOrWww, true},
      {"WWW.agency.test", "agency.test", HostMatch::kExactOrWww, true},
      {"m.agency.test", "agency.test", HostMatch::kExactOrWww, false},
      {"www.www.agency.test", "agency.test", HostMatch::kExactOrWww, false},
      {"report.test", "report.test", HostMatch::kDomainAndBelow, true},
      {"blog.www.report.test", "report.test", HostMatch::kDomainAndBelow, true},
      {"badreport.test", "report.test", HostMatch::kDomainAndBelow, false},
      {"anything", "", HostMatch::kExact, false},
      {"", "", HostMatch::kDomainAndBelow, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(match_site_host(c.host, c.rule, c.kind), c.want) << c.host << " " << c.rule;
}

TEST(SiteHosts, RolesOfTheTable) {
  EXPECT_EQ(site_role_of("www.news.test", kTestSites), SiteRole::kNone);
  EXPECT_EQ(site_role_of("www.cn.test", kTestSites), SiteRole::kCnPortal);
  EXPECT_EQ(site_role_of("www.tracker.test", kTestSites), SiteRole::kTrackerBlog);
  EXPECT_EQ(site_role_of("x.report.test", kTestSites), SiteRole::kThreatReport);
  // With a default-made table the same kind of host has no role: roles come from the table passed
  // in.
  EXPECT_EQ(site_role_of("news.test", PublisherHosts{}), SiteRole::kNone);
}

// One small page per publisher role, as its stored text comes, and the
// summary it gets.
TEST(SummarizeItem, OnePagePerRole) {
  // Several results begin with a sentence that comes later in the page and then give the text in
  // page order, without removing the repeat. For "other host" the lead is "Second paragraph
  // here.", followed by "First sentence here. More. Second paragraph here." The agency page keeps
  // its order instead and stops after six sentences, so "Six." is missing.
  static const struct {
    const char* name;
    // Filled in the order title, URL, stored text. Some pages are HTML and others plain text, as
    // the role's cleaning expects them.
    ItemText item;
    std::string want;
  } kCases[] = {
      {"news site",
       {"Loader hits banks", "https://NEWS.test/a",
        "Threat Intelligence\nby\nJane Doe\nLoader hits banks\nThe loader reached six banks in May.\nShare\n"
        "It spread through fake invoices.\nIt stole passwords.\nFacebook\nRelated Stories\nOther story here."},
       "The loader reached six banks in May. It spread through fake invoices. It stole passwords."},
      {"first anti-virus blog",
       {"T", "https://av.test/p",
        "Posted on May 1\nSubscribe\n\nOn Jan 5 2024 the group returned with a new loader. It hid in archives.\n\n"
        "A much longer paragraph about other things that the page also shows at length."},
       "On Jan 5 2024 the group returned with a new loader. It hid in archives."},
      {"threat-research blog",
       {"T", "https://research.test/p",
        "Menu\n\nExecutive Summary\n\nThe actors used a new backdoor against ministries in three countries this "
        "spring. We describe its loader.\n\nvar x = 1;\n\nBack to top"},
       // The block itself, not cut down to sentences.
       "The actors used a new backdoor against ministries in three countries this spring. We describe its loader."},
      {"threat-research blog, script residue", {"T", "https://research.test/p", "var main_site_url = 1; jQuery(x)"},
       ""},
      {"threat report",
       {"Botnet returns", "https://www.report.test/blog/x",
        "<nav>menu</nav><h1>Botnet returns</h1><p>Affected Platforms: Linux</p>"
        "<p>The botnet spreads through weak passwords on exposed devices, and it persists after reboot.</p>"
        "<p>It then mines coins. Operators rent it out.</p>"},
       "It then mines coins. The botnet spreads through weak passwords on exposed devices, and it persists after "
       "reboot. It then mines coins. Operators rent it out."},
      {"vendor research blog",
       {"T", "https://vendor.test/p",
        "<p>Cookie settings</p><p>One intro paragraph here.</p><p>Two more words here.</p>"
        "<p>The heap overflow in the parser gives remote code execution to any attacker. Patch now.</p>"},
       "Patch now."},
      {"detection vendor",
       {"T", "https://detect.test/p",
        "Why SOC Prime\n\nshort\n\nThe detection rule spots the loader early in the chain of events. It watches "
        "registry writes and scheduled tasks on every host."},
       "It watches registry writes and scheduled tasks on every host."},
      {"government agency",
       {"T", "https://www.agency.test/news",
        "Agency warns\nRelease Date: May 1, 2024\nWASHINGTON \xE2\x80\x93 Today, the agency warned. One. Two. "
        "Three. Four. Five. Six.\nKey Recommendations\nPatch."},
       "WASHINGTON \xE2\x80\x93 Today, the agency warned. One. Two. Three. Four. Five."},
      {"engineering blog",
       {"Faster edges", "https://eng.test/faster",
        "Faster edges\n2024-05-01\nJane Doe\n\nWe rebuilt the cache. It is faster now.\n\nRequests dropped by half."},
       "Requests dropped by half. We rebuilt the cache. It is faster now. Requests dropped by half."},
      {"second anti-virus blog",
       {"T", "https://tracker.test/p",
        "WeLiveSecurity\nwindow.addEventListener('load')\n\nThe researchers found a new spyware family that "
        "targets journalists in the region. It records calls and steals messages from chat apps."},
       "It records calls and steals messages from chat apps."},
      {"other host",
       {"T", "https://elsewhere.test/p", "First sentence here. More.\n\nSecond paragraph here."},
       "Second paragraph here. First sentence here. More. Second paragraph here."},
      {"unparsable URL: plain summary", {"T", "not a url", "First sentence here.\n\nSecond paragraph here."},
       "Second paragraph here. First sentence here. Second paragraph here."},
  };
  // The whole string is compared, so a change to the cleaning, the choice of sentences or their
  // order shows up here.
  for (const auto& c : kCases) EXPECT_EQ(summarize_item(c.item, kSummaryOptions, kTestSites), c.want) << c.name;
}

TEST(SummarizeItem, ChineseArticle) {
  const ItemText item{"新型勒索软件攻击医院", "https://www.cn.test/articles/1",
                      "首页 主站 分类\n新型勒索软件攻击医院\n2024-05-01 10:30\n"
                      "研究人员发现，一个新的勒索软件团伙正在攻击多家医院。该团伙利用未修补的漏洞进入内网！\n"
                      "相关阅读：其他文章\nCopyright 2024"};
  EXPECT_EQ(summarize_item(item, kSummaryOptions, kTestSites),
            "研究人员发现，一个新的勒索软件团伙正在攻击多家医院。该团伙利用未修补的漏洞进入内网！");
}

TEST(SummarizeItem, InvalidUtf8IsReadWithReplacementCharacters) {
  // The boilerplate lines still go and the summary is valid text.
  const ItemText item{"T", "https://elsewhere.test/", "Share\nFacebook\n\nBad \xFF byte here.\n\nNext one here."};
  // The byte FF becomes U+FFFD, three bytes in UTF-8, and the sentence around it is kept.
  EXPECT_EQ(summarize_item(item, kSummaryOptions, kTestSites),
            "Next one here. Bad \xEF\xBF\xBD byte here. Next one here.");
}

TEST(SummarizeItem, ThreatReportCutAtNineThousandBytes) {
  // One long candidate, with a two-byte character across byte 9000 of the
  // cleaned text: the summary is made from the text before it.
  std::string body = "The campaign grew.";
  while (body.size() < 8999) body += " x";
  // The loop starts at 18 bytes and adds two at a time, so it stops at 9000. Cutting one off puts
  // the two-byte character on bytes 9000 and 9001, across the limit.
  body.resize(8999);
  const std::string page = "<p>" + body + "\xC3\xA9 tail words. Hidden sentence.</p>";
  const std::string got = summarize_item({"", "https://report.test/x", page}, kSummaryOptions, kTestSites);
  // The hidden sentence stands wholly after the limit, so finding it would mean that the summary
  // was made from uncut text.
  EXPECT_EQ(got.find("Hidden"), std::string::npos);
  // Half a character left at the cut would make the result invalid.
  EXPECT_TRUE(text::is_valid_utf8(got));
}

// Works on an items table with just the columns that the batch needs. The database is a real file,
// so that a second connection can change it in the middle of a test. Ids count up from 1 in the
// order of add, and some tests rely on those numbers.
class ItemDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // WAL mode is recorded in the database file, so it also holds for a second connection.
    conn.execute_batch(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE items(id INTEGER PRIMARY KEY, title TEXT, item_url TEXT, content TEXT, summary TEXT);");
  }
  // nullopt is stored as NULL and "" as empty text, two cases that the batch tests keep apart.
  std::int64_t add(const std::optional<std::string>& title, const std::optional<std::string>& content,
                   const std::optional<std::string>& summary = std::nullopt) {
    conn.execute("INSERT INTO items(title, item_url, content, summary) VALUES (?1, 'https://a.test/', ?2, ?3)", title,
                 content, summary);
    return conn.last_insert_rowid();
  }
  // A missing row and a NULL summary both give nullopt, so use it with ids that are known to
  // exist.
  std::optional<std::string> summary_of(std::int64_t id) {
    db::Statement st = conn.prepare("SELECT summary FROM items WHERE id = ?1");
    st.bind(1, id);
    return st.step() ? st.column_optional_text(0) : std::nullopt;
  }
  // Declared before conn, so the connection is closed before the folder is removed.
  test::TempDir dir;
  db::Connection conn = db::Connection::open((dir / "ti.db").string());
};

// One sentence of `n` bytes: its summary is itself.
std::string content_for_summary_of(std::size_t n) { return "S" + std::string(n - 2, 's') + "."; }

TEST_F(ItemDb, BatchSelectsWritesAndCounts) {
  // The cases below rest on this: the length of the content is the length of its summary.
  ASSERT_EQ(summarize_text("", content_for_summary_of(40), kSummaryOptions).size(), 40u);
  // A result of 39 bytes is one short of the minimum, so the stored text stays although it is
  // shorter still.
  const std::int64_t short_result = add("T", content_for_summary_of(39), "ten bytes.");
  const std::int64_t exact = add(std::nullopt, content_for_summary_of(40));
  const std::int64_t no_content = add("T", std::nullopt);
  const std::int64_t empty_content = add("T", "");
  // A stored summary of 40 bytes counts as done, even though the content would give one of 50.
  const std::int64_t done = add("T", content_for_summary_of(50), std::string(40, 'k'));
  const std::int64_t stub = add("T", content_for_summary_of(45), "stub");
  // Counts the rows written, here "exact" and "stub", not the rows looked at.
  EXPECT_EQ(summarize_pending_items(conn, kSummaryOptions, 1000), 2u);
  EXPECT_EQ(summary_of(short_result), "ten bytes.");
  EXPECT_EQ(summary_of(exact)->size(), 40u);
  EXPECT_EQ(summary_of(no_content), std::nullopt);
  EXPECT_EQ(summary_of(empty_content), std::nullopt);
  EXPECT_EQ(summary_of(done), std::string(40, 'k'));
  EXPECT_EQ(summary_of(stub)->size(), 45u);
  // A second run finds nothing to write: both new summaries have reached 40 bytes, and the 39-byte
  // result is refused again.
  EXPECT_EQ(summarize_pending_items(conn, kSummaryOptions, 1000), 0u);
}

TEST_F(ItemDb, BatchTakesTheNewestUpToTheLimit) {
  for (int i = 0; i < 15; ++i) add("T", content_for_summary_of(41));
  // Ids 15 down to 6 are taken, which leaves 5 as the newest row without a summary.
  EXPECT_EQ(summarize_pending_items(conn, kSummaryOptions, 10), 10u);
  EXPECT_EQ(summary_of(5), std::nullopt);
  EXPECT_TRUE(summary_of(6));
  EXPECT_EQ(summarize_pending_items(conn, kSummaryOptions, 10), 5u);
}

TEST_F(ItemDb, BatchLeavesRowsChangedBetweenItsReadAndItsWrite) {
  const std::int64_t untouched = add("T", content_for_summary_of(41));
  const std::int64_t summarised = add("T", content_for_summary_of(42));
  const std::int64_t still_short = add("T", content_for_summary_of(44), "stub");
  // The results are held in memory from here on, while the rows can still change.
  const std::vector<PendingSummary> pending = compute_pending_summaries(conn, kSummaryOptions, 1000);
  ASSERT_EQ(pending.size(), 3u);

  const std::string theirs = "A summary that another program stored meanwhile.";
  {
    // The block closes this connection before the batch writes.
    db::Connection other = db::Connection::open((dir / "ti.db").string());
    // This text has 48 bytes, so the row no longer needs a summary when the write comes.
    other.execute("UPDATE items SET summary = ?1 WHERE id = ?2", theirs, summarised);
    // Changed as well, but still under 40 bytes. The write goes by the length it finds then, not
    // by whether the text is the one that was read.
    other.execute("UPDATE items SET summary = 'other stub' WHERE id = ?1", still_short);
  }
  // Two of the three computed results are stored, and the count leaves out the row that was
  // finished meanwhile.
  EXPECT_EQ(write_pending_summaries(conn, pending), 2u);
  EXPECT_EQ(summary_of(untouched)->size(), 41u);
  EXPECT_EQ(summary_of(summarised), theirs);
  EXPECT_EQ(summary_of(still_short)->size(), 44u);
}

TEST_F(ItemDb, FailedWriteKeepsNothingOfTheBatch) {
  for (int i = 0; i < 3; ++i) add("T", content_for_summary_of(41));
  // The trigger refuses the oldest row alone. RAISE(ABORT) undoes just the failing statement, so
  // updates already made to rows 3 and 2 would remain unless the batch rolls its transaction back.
  conn.execute_batch(
      "CREATE TRIGGER refuse BEFORE UPDATE ON items WHEN NEW.id = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_EQ(error_of([&] { summarize_pending_items(conn, kSummaryOptions, 1000); }), "refused");
  EXPECT_EQ(summary_of(3), std::nullopt);
  EXPECT_EQ(summary_of(2), std::nullopt);
  // The connection is usable again: no transaction was left open.
  conn.execute_batch("DROP TRIGGER refuse");
  // All three rows are still pending, so the failed run has cost nothing.
  EXPECT_EQ(summarize_pending_items(conn, kSummaryOptions, 1000), 3u);
}

TEST_F(ItemDb, LoadAndStore) {
  const std::int64_t id = add(std::nullopt, std::nullopt, "kept summary");
  // NULL columns are read as empty strings, so the summarizer needs no case for a missing title or
  // content.
  const ItemText item = load_item_text(conn, id);
  EXPECT_EQ(item.title, "");
  EXPECT_EQ(item.url, "https://a.test/");
  EXPECT_EQ(item.content, "");
  // An unknown id is an error, not an empty item.
  EXPECT_EQ(error_of([&] { load_item_text(conn, 999); }), "Query returned no rows");

  // Returns the number of rows changed. The minimum length of the batch does not apply here: three
  // bytes replace a longer summary.
  EXPECT_EQ(store_summary(conn, "new", id), 1);
  EXPECT_EQ(summary_of(id), "new");
  // An empty summary is stored as empty text, not as NULL.
  EXPECT_EQ(store_summary(conn, "", id), 1);
  EXPECT_EQ(summary_of(id), "");
  // An unknown id changes no row and raises no error, so the caller has to look at the count.
  EXPECT_EQ(store_summary(conn, "x", 999), 0);
}

}  // namespace
}  // namespace velka::summarizer
