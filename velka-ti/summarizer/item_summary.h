#pragma once
// Summaries of stored articles: the batch over articles without a usable
// summary, and the summary of one article with the clean-up its
// publisher's pages need, chosen by the host of its URL.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"
#include "velka-ti/summarizer/publisher_hosts.h"
#include "velka-ti/summarizer/summary.h"

namespace velka::summarizer {

// Stored summaries shorter than this count as missing, and shorter
// results are not written by the batch.
inline constexpr std::size_t kMinStoredSummary = 40;
// Articles one batch run handles.
inline constexpr std::uint64_t kBatchLimit = 1000;

// Summarises up to `limit` articles with content whose summary is missing
// or shorter than 40 bytes, newest id first, and writes the summaries of
// 40 bytes or more; returns how many were written. Every summary is
// computed before anything is written, then all are written in one
// immediate transaction, so the write lock is held only for the updates
// and a writer that commits meanwhile cannot make the upgrade fail; an
// article that is no longer selected by then (another program stored its
// summary) is left alone and not counted. A database error rolls the whole
// batch back and is thrown. Stored text that is not valid UTF-8 is
// summarised with U+FFFD in place of the bad bytes (the pattern engine
// refuses such text outright).
std::uint64_t summarize_pending_items(db::Connection& conn, const SummaryOptions& options, std::uint64_t limit);

// The two halves of summarize_pending_items.
struct PendingSummary {
  std::int64_t id = 0;
  std::string summary;
};
// The summaries of 40 bytes or more of the selected articles, read and
// computed outside any transaction.
std::vector<PendingSummary> compute_pending_summaries(db::Connection& conn, const SummaryOptions& options,
                                                      std::uint64_t limit);
// Writes them in one immediate transaction, each only while its article's
// summary is still missing or shorter than 40 bytes: a summary another
// program stored since the read stays. Returns the rows written.
std::uint64_t write_pending_summaries(db::Connection& conn, const std::vector<PendingSummary>& pending);

struct ItemText {
  std::string title;
  std::string url;
  std::string content;
};

// Title, URL and content of the article (empty for NULL); throws the
// database layer's "Query returned no rows" when no article has the id.
ItemText load_item_text(db::Connection& conn, std::int64_t id);

// Writes the summary of the article; returns the rows changed (0 for an
// unknown id).
std::int64_t store_summary(db::Connection& conn, std::string_view summary, std::int64_t id);

enum class HostMatch {
  kExact,           // the host itself
  kExactOrWww,      // the host, or "www." and the host
  kDomainAndBelow,  // the host, or any host ending with "." and the host
};

// ASCII-case-insensitive host test; an empty rule host matches nothing.
bool match_site_host(std::string_view host, std::string_view rule_host, HostMatch kind);

enum class SiteRole {
  kNone,
  kNewsSite,
  kAvResearchBlog,
  kThreatResearchBlog,
  kThreatReport,
  kVendorResearchBlog,
  kDetectionVendor,
  kGovernmentAgency,
  kEngineeringBlog,
  kCnPortal,
  kTrackerBlog,
};

// The first publisher rule of the site table whose host matches.
SiteRole site_role_of(std::string_view host, const PublisherHosts& sites);

// The summary of one article with the treatment of its publisher (the
// plain summary for other hosts and for a URL that does not parse). Text
// that is not valid UTF-8 is read with U+FFFD in place of the bad bytes.
std::string summarize_item(const ItemText& item, const SummaryOptions& options,
                           const PublisherHosts& sites);

// The site summary when there is one, else the plain summary.
std::string summarize_unless_site_summary(std::optional<std::string> site_summary, std::string_view title,
                                          std::string_view content, const SummaryOptions& options);

}  // namespace velka::summarizer
