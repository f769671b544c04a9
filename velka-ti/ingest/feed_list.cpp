// Source-key normalisation and the clean-up of the feed list.
#include <optional>
#include <ostream>
#include <unordered_set>

#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/feed_config.h"

namespace velka::ingest {

namespace {

// Host (lower case; empty when the URL has none) followed by the path, or
// nothing when `text` does not parse as an absolute URL. Scheme, port, query
// and fragment play no part.
std::optional<std::string> host_path_key(const std::string& text) {
  std::optional<Url> url = Url::try_parse(text);
  if (!url) return std::nullopt;
  return url->host + url->path;
}

void write_list(std::ostream& out, const char* title, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out << "[feeds] " << title << " removed:";
  for (const auto& t : texts) out << "\n  - " << t;
  out << '\n';
}

}  // namespace

std::string normalize_host(std::string_view host) {
  std::string key = text::ascii_lower(text::trim(host));
  // A view into `key`, so the result is copied out before `key` goes.
  std::string_view rest = key;
  while (rest.substr(0, 4) == "www.") rest.remove_prefix(4);
  return std::string(rest);
}

// Any word not recognised here, the empty one included, counts as "Medium".
std::string normalize_confidence(std::string_view confidence) {
  std::string word = text::ascii_lower(text::trim(confidence));
  if (word == "hi" || word == "high") return "High";
  if (word == "lo" || word == "low") return "Low";
  return "Medium";
}

SourceMetaMap normalize_source_meta(const SourceMetaMap& raw) {
  SourceMetaMap out;
  out.reserve(raw.size());
  for (const auto& [host, meta] : raw) {
    SourceMeta m = meta;
    // An absent confidence stays absent rather than turning into "Medium".
    if (m.confidence) m.confidence = normalize_confidence(*m.confidence);
    // Hosts that normalise to the same key collapse into one entry, and the one visited last wins.
    out.insert_or_assign(normalize_host(host), std::move(m));
  }
  return out;
}

std::vector<std::string> drop_exact_duplicates(const std::vector<std::string>& feeds) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  for (const auto& f : feeds)
    if (seen.insert(f).second) kept.push_back(f);
  return kept;
}

CleanedFeeds clean_feed_list(const std::vector<std::string>& feeds) {
  CleanedFeeds out;
  std::unordered_set<std::string> seen_text;
  std::vector<std::string> survivors;
  for (const auto& f : feeds) {
    if (seen_text.insert(f).second)
      survivors.push_back(f);
    else
      out.exact_duplicates.push_back(f);
  }
  std::unordered_set<std::string> seen_key;
  for (auto& f : survivors) {
    std::optional<std::string> key = host_path_key(f);
    // A text without a key is kept, as nothing can be compared.
    if (key && !seen_key.insert(*key).second)
      out.host_path_duplicates.push_back(std::move(f));
    else
      out.kept.push_back(std::move(f));
  }
  return out;
}

// The counts are written even when nothing was dropped; the lists only when they hold something.
void write_feed_clean_report(std::ostream& out, const CleanedFeeds& cleaned) {
  out << "[feeds] loaded: " << cleaned.kept.size()
      << " unique | dropped exact dupes: " << cleaned.exact_duplicates.size()
      << " | dropped host/path dupes: " << cleaned.host_path_duplicates.size() << '\n';
  write_list(out, "exact duplicates", cleaned.exact_duplicates);
  write_list(out, "host/path duplicates", cleaned.host_path_duplicates);
}

}  // namespace velka::ingest
