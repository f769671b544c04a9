/*
 * Picks and stores summaries for articles. The batch path reads the selected rows, computes their
 * summaries in memory and only then opens a transaction to write them, with one SQL condition
 * shared by the read and the write. The single-article path maps the URL's host to a publisher
 * role, and the role decides which clean-up runs before the text is summarised. Loading an
 * article, summarising it and storing the result are separate calls, so the caller joins them.
 * Nothing is kept between calls; the state lives in the database.
 */
#include "velka-ti/summarizer/item_summary.h"

#include <utility>
#include <vector>

#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/summarizer/cn_summary.h"
#include "velka-ti/summarizer/site_cleanup.h"

namespace velka::summarizer {

namespace {

// The report page from its title on, else from its first heading, title
// class or main element; whole when it has none of them.
std::string_view from_report_start(std::string_view content, std::string_view title) {
  // An empty title is found at offset 0, so the whole page is kept and the markers below are not
  // tried.
  const std::size_t at = content.find(title);
  if (at != std::string_view::npos) return content.substr(at);
  // The order of the markers decides, not their position: with "<main" at 100 and "<h1" at 250,
  // the text starts at 250.
  for (std::string_view marker : {"<h1", "page-title", "<main"}) {
    const std::size_t m = text::ifind_ascii(content, marker);
    if (m != std::string_view::npos) return content.substr(m);
  }
  return content;
}


}  // namespace

// The articles the batch is for, checked again by each write (the content
// is not: measuring it reads the whole text once more).
constexpr std::string_view kWithoutSummary = "(summary IS NULL OR length(summary) < 40)";

std::vector<PendingSummary> compute_pending_summaries(db::Connection& conn, const SummaryOptions& options,
                                                      std::uint64_t limit) {
  std::vector<PendingSummary> out;
  db::Statement select = conn.prepare("SELECT id, IFNULL(title,''), IFNULL(content,'') FROM items WHERE " +
                                      std::string(kWithoutSummary) +
                                      " AND length(content) > 0 ORDER BY id DESC LIMIT ?1");
  // The clamp keeps a huge unsigned limit from turning negative in the cast, since SQLite reads a
  // negative LIMIT as no limit at all.
  select.bind(1, static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX)));
  while (select.step()) {
    std::string summary = summarize_text(text::to_valid_utf8(select.column_view(1)),
                                         text::to_valid_utf8(select.column_view(2)), options);
    // The size is in bytes and the bound is inclusive: 39 bytes are dropped, 40 are kept.
    if (summary.size() >= kMinStoredSummary) out.push_back({select.column_int64(0), std::move(summary)});
  }
  return out;
}

std::uint64_t write_pending_summaries(db::Connection& conn, const std::vector<PendingSummary>& pending) {
  // Returning here avoids taking the write lock when there is nothing to store.
  if (pending.empty()) return 0;
  db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
  // Repeating the condition from the read turns the update into a no-op for an article that has
  // gained a long enough summary since then.
  db::Statement update =
      conn.prepare("UPDATE items SET summary = ?1 WHERE id = ?2 AND " + std::string(kWithoutSummary));
  std::uint64_t written = 0;
  for (const PendingSummary& p : pending) {
    update.bind(1, p.summary).bind(2, p.id);
    update.run();
    // The statement is prepared once and reused, so it has to be reset before the next pass binds
    // new values.
    update.reset();
    // Adds 0 when the condition no longer held for the article, so the total counts real writes,
    // not attempts.
    written += static_cast<std::uint64_t>(conn.changes());
  }
  tx.commit();
  return written;
}

std::uint64_t summarize_pending_items(db::Connection& conn, const SummaryOptions& options, std::uint64_t limit) {
  // The argument is evaluated in full first, so the SELECT statement is already destroyed when the
  // write transaction begins.
  return write_pending_summaries(conn, compute_pending_summaries(conn, options, limit));
}

ItemText load_item_text(db::Connection& conn, std::int64_t id) {
  db::Statement st =
      conn.prepare("SELECT IFNULL(title,''), IFNULL(item_url,''), IFNULL(content,'') FROM items WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) throw db::DbError::no_rows();
  return ItemText{st.column_text(0), st.column_text(1), st.column_text(2)};
}

std::int64_t store_summary(db::Connection& conn, std::string_view summary, std::int64_t id) {
  // Unlike the batch update, this has no length condition: it replaces a summary that is already
  // there and accepts a short one.
  return conn.execute("UPDATE items SET summary = ?1 WHERE id = ?2", summary, id);
}

bool match_site_host(std::string_view host, std::string_view rule_host, HostMatch kind) {
  if (rule_host.empty()) return false;
  if (text::iequals_ascii(host, rule_host)) return true;
  switch (kind) {
    case HostMatch::kExact:
      return false;
    case HostMatch::kExactOrWww:
      return host.size() == rule_host.size() + 4 && text::iequals_ascii(host.substr(0, 4), "www.") &&
             text::iequals_ascii(host.substr(4), rule_host);
    case HostMatch::kDomainAndBelow:
      // At least one character must precede the dot. With the rule "example.org", "a.example.org"
      // has 13 bytes, more than 12, and a dot at index 1, so it matches; "badexample.org" has a
      // "d" at index 2 and does not.
      return host.size() > rule_host.size() + 1 && host.ends_with(rule_host) &&
             host[host.size() - rule_host.size() - 1] == '.';
  }
  return false;
}

SiteRole site_role_of(std::string_view host, const PublisherHosts& sites) {
  // Built on each call because the hosts come from the argument. The first match wins, so order
  // matters if two rules can cover one host. A rule whose host is left empty is switched off.
  const struct {
    std::string_view rule_host;
    HostMatch kind;
    SiteRole role;
  } kRules[] = {
      {sites.news_host, HostMatch::kExact, SiteRole::kNewsSite},
      {sites.av_research_blog_host, HostMatch::kExact, SiteRole::kAvResearchBlog},
      {sites.threat_research_blog_host, HostMatch::kExact, SiteRole::kThreatResearchBlog},
      {sites.threat_report_domain, HostMatch::kDomainAndBelow, SiteRole::kThreatReport},
      {sites.vendor_research_blog_host, HostMatch::kExact, SiteRole::kVendorResearchBlog},
      {sites.detection_vendor_host, HostMatch::kExact, SiteRole::kDetectionVendor},
      {sites.government_agency_host, HostMatch::kExactOrWww, SiteRole::kGovernmentAgency},
      {sites.engineering_blog_host, HostMatch::kExact, SiteRole::kEngineeringBlog},
      {sites.cn_portal_host, HostMatch::kExactOrWww, SiteRole::kCnPortal},
      {sites.tracker_blog_host, HostMatch::kExactOrWww, SiteRole::kTrackerBlog},
  };
  if (host.empty()) return SiteRole::kNone;
  for (const auto& rule : kRules) {
    if (match_site_host(host, rule.rule_host, rule.kind)) return rule.role;
  }
  return SiteRole::kNone;
}

std::string summarize_unless_site_summary(std::optional<std::string> site_summary, std::string_view title,
                                          std::string_view content, const SummaryOptions& options) {
  if (site_summary) return std::move(*site_summary);
  return summarize_text(title, content, options);
}

std::string summarize_item(const ItemText& item, const SummaryOptions& options, const PublisherHosts& sites) {
  const std::optional<Url> url = Url::try_parse(item.url);
  const SiteRole role = url ? site_role_of(url->host, sites) : SiteRole::kNone;
  const std::string title = text::to_valid_utf8(item.title);
  const std::string content = text::to_valid_utf8(item.content);
  switch (role) {
    case SiteRole::kNewsSite:
      return summarize_text(title, clean_news_site_nav(content), options);
    case SiteRole::kAvResearchBlog:
      return summarize_text(title, clean_av_research_blog(content), options);
    case SiteRole::kThreatResearchBlog: {
      // Blank content skips the site summariser and goes straight to the plain summary.
      std::string summary = text::trim(content).empty()
                                ? summarize_text(title, content, options)
                                : summarize_unless_site_summary(summarize_threat_research_page(content), title,
                                                                content, options);
      // Checks the result of whichever branch ran, the plain fallback included, so the caller can
      // get an empty summary here.
      if (looks_like_script_junk(summary)) summary.clear();
      return summary;
    }
    case SiteRole::kThreatReport: {
      // Title and content have been through the same UTF-8 conversion, so the title search
      // compares like with like.
      const std::string cleaned = clean_vendor_threat_report(from_report_start(content, title), sites);
      // The cap is applied after the clean-up, so the 9000 bytes are spent on text that survived
      // it.
      return summarize_text(title, text::cut_at_byte_limit(cleaned, 9000), options);
    }
    case SiteRole::kVendorResearchBlog:
      return summarize_text(title, clean_vendor_research_advisory(content), options);
    case SiteRole::kDetectionVendor:
      return summarize_text(title, clean_detection_vendor_blog(content, sites), options);
    case SiteRole::kGovernmentAgency:
      // The only role whose summary is made from the content alone, without the title or the
      // options.
      return summarize_government_advisory(content);
    case SiteRole::kEngineeringBlog:
      return summarize_text(title, clean_engineering_blog(content, title), options);
    case SiteRole::kCnPortal:
      return summarize_cn_text(title, clean_cn_portal_page(content, title), options);
    case SiteRole::kTrackerBlog:
      return summarize_text(title, clean_tracker_boilerplate(content, sites), options);
    case SiteRole::kNone:
      break;
  }
  return summarize_text(title, content, options);
}

}  // namespace velka::summarizer
