// summarize-batch and summarize-one through the built program.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/sites.h"
#include "velka-ti/summarizer/item_summary.h"

namespace velka::test {
namespace {

TEST(SummarySites, TheBuiltInTableFillsEveryRole) {
  using summarizer::SiteRole;
  const summarizer::PublisherHosts& p = ingest::kSiteHosts.publishers;
  const struct {
    std::string_view host;
    SiteRole role;
  } kRoles[] = {
      {p.news_host, SiteRole::kNewsSite},
      {p.av_research_blog_host, SiteRole::kAvResearchBlog},
      {p.threat_research_blog_host, SiteRole::kThreatResearchBlog},
      {p.threat_report_domain, SiteRole::kThreatReport},
      {p.vendor_research_blog_host, SiteRole::kVendorResearchBlog},
      {p.detection_vendor_host, SiteRole::kDetectionVendor},
      {p.government_agency_host, SiteRole::kGovernmentAgency},
      {p.engineering_blog_host, SiteRole::kEngineeringBlog},
      {p.cn_portal_host, SiteRole::kCnPortal},
      {p.tracker_blog_host, SiteRole::kTrackerBlog},
  };
  for (const auto& r : kRoles) EXPECT_EQ(summarizer::site_role_of(r.host, p), r.role) << r.host;
}

class SummaryCommands : public ::testing::Test {
 protected:
  std::string db_path() const { return (inst.bin_dir() / "ti.db").string(); }
  db::Connection db() const { return open_seeded(db_path()); }
  std::int64_t article(const std::string& url, const std::optional<std::string>& content,
                       const std::optional<std::string>& summary = std::nullopt) {
    db::Connection c = db();
    std::int64_t id = insert_item(c, {.url = url, .title = "Title", .summary = summary});
    c.execute("UPDATE items SET content=?1 WHERE id=?2", content, id);
    return id;
  }
  std::optional<std::string> summary_of(std::int64_t id) const {
    db::Connection c = db();
    db::Statement st = c.prepare("SELECT summary FROM items WHERE id=?1");
    st.bind(1, id);
    return st.step() ? st.column_optional_text(0) : std::nullopt;
  }
  Installation inst;
};

const std::string kProse =
    "The actors sent invoices to the finance team.\n\nThe attachment dropped a loader on the host.\n\n"
    "The loader then contacted its server every hour.";

TEST_F(SummaryCommands, BatchCountsTheRowsItWrites) {
  const std::int64_t fresh = article("https://a.test/1", kProse);
  const std::int64_t stub = article("https://a.test/2", kProse, "short");
  const std::int64_t tiny = article("https://a.test/3", "Too short.", "kept");
  const std::int64_t done = article("https://a.test/4", kProse, std::string(60, 'x'));
  article("https://a.test/5", std::nullopt);

  ProgramRun r = inst.run({"summarize-batch"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[summaries] updated 2 items\n");
  const std::string want =
      "The attachment dropped a loader on the host. The loader then contacted its server every hour. "
      "The actors sent invoices to the finance team. The attachment dropped a loader on the host.";
  EXPECT_EQ(summary_of(fresh), want);
  EXPECT_EQ(summary_of(stub), want);
  EXPECT_EQ(summary_of(tiny), "kept");
  EXPECT_EQ(summary_of(done), std::string(60, 'x'));
  EXPECT_EQ(inst.run({"summarize-batch"}).out, "[summaries] updated 0 items\n");
}

TEST_F(SummaryCommands, BatchLeavesASummaryStoredWhileItRuns) {
  // The trigger stands in for another program: when the batch writes the
  // newest article, the older one has just got a summary of its own, after
  // the batch read it without one.
  const std::int64_t older = article("https://a.test/1", kProse);
  const std::int64_t newer = article("https://a.test/2", kProse);
  const std::string theirs = "The advisory summary that another program stored meanwhile.";
  db().execute_batch("CREATE TRIGGER meanwhile AFTER UPDATE OF summary ON items WHEN NEW.id = " +
                     std::to_string(newer) + " BEGIN UPDATE items SET summary = '" + theirs +
                     "' WHERE id = " + std::to_string(older) + "; END;");

  ProgramRun r = inst.run({"summarize-batch"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[summaries] updated 1 items\n");
  EXPECT_EQ(summary_of(older), theirs);
  EXPECT_EQ(summary_of(newer)->rfind("The attachment dropped", 0), 0u);
}

TEST_F(SummaryCommands, OneItemStoredAndReported) {
  const std::int64_t id = article("https://a.test/1", kProse, "old summary");
  ProgramRun r = inst.run({"summarize-one", std::to_string(id)});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[summaries] item " + std::to_string(id) + " summarized.\n");
  EXPECT_NE(summary_of(id), "old summary");
  EXPECT_EQ(summary_of(id)->rfind("The attachment dropped", 0), 0u);

  // The site rule applies by host: the agency's advisory is summarised
  // by its own routine.
  const std::int64_t advisory =
      article("https://www.cisa.gov/news/x", "Agency warns\nReleased\nToday, the agency warned. One. Two.");
  ASSERT_EQ(inst.run({"summarize-one", std::to_string(advisory)}).exit_status, 0);
  EXPECT_EQ(summary_of(advisory), "Today, the agency warned. One. Two.");
}

TEST_F(SummaryCommands, UnknownIdEndsWithTheDatabaseError) {
  const std::int64_t id = article("https://a.test/1", kProse, "old summary");
  ProgramRun r = inst.run({"summarize-one", "987654"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(r.err.find("Error: ")), "Error: Query returned no rows\n");
  EXPECT_EQ(summary_of(id), "old summary");
}

TEST_F(SummaryCommands, AnEmptyResultReplacesAnEarlierSummary) {
  const std::string research = "https://" + std::string(ingest::kSiteHosts.publishers.threat_research_blog_host);
  const struct {
    std::string url;
    std::string content;
  } kCases[] = {
      // Nothing is left once the share buttons are gone.
      {"https://a.test/1", "Share\nFacebook"},
      // What the research blog's page leaves is script residue.
      {research + "/x", "var main_site_url = x; jQuery(document).ready(function() {});"},
  };
  for (const auto& c : kCases) {
    const std::int64_t id = article(c.url, c.content, "an earlier summary, junk of a batch run");
    ProgramRun r = inst.run({"summarize-one", std::to_string(id)});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "[summaries] item " + std::to_string(id) + " summarized.\n");
    EXPECT_EQ(summary_of(id), "") << c.url;
  }
}

TEST_F(SummaryCommands, BatchBesideAnIngestRunFinishesUnlocked) {
  // Enough stored articles that the batch is still writing while the
  // ingest run commits its items.
  {
    db::Connection c = db();
    c.execute_batch("BEGIN");
    for (int i = 0; i < 3000; ++i) {
      std::int64_t id = insert_item(c, {.url = "https://a.test/" + std::to_string(i)});
      c.execute("UPDATE items SET content=?1 WHERE id=?2", kProse, id);
    }
    c.execute_batch("COMMIT");
  }
  constexpr int kFeeds = 40;
  FakeSite site({.servers = 2});
  std::string list = "feeds:\n";
  for (int n = 0; n < kFeeds; ++n) list += "  - " + site.generated_feed_url(n) + "\n";
  write_file(inst.root() / "feeds.yaml", list);

  ProgramRun ingest, batch1, batch2;
  std::thread t([&] {
    ingest = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(), "--concurrency", "8"});
  });
  batch1 = inst.run({"summarize-batch"});
  batch2 = inst.run({"summarize-batch"});
  t.join();
  for (const ProgramRun* r : {&ingest, &batch1, &batch2}) {
    EXPECT_EQ(r->exit_status, 0) << r->err;
    EXPECT_EQ(r->err.find("locked"), std::string::npos) << r->err;
  }
  EXPECT_EQ(batch1.out, "[summaries] updated 1000 items\n");
  EXPECT_EQ(batch2.out.rfind("[summaries] updated ", 0), 0u);
  db::Connection c = db();
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM items WHERE item_url LIKE 'http://127.0.0.1:%'"), kFeeds * 20);
}

}  // namespace
}  // namespace velka::test
