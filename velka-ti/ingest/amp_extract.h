#pragma once
// Re-extraction of the vendor research blog's articles, whose pages the
// generic extractors often read as script noise or navigation: prefer the
// page's executive-summary section, then the page's AMP rendition, then
// the regex article cleaner.
//
// Neither routine fails or prints; network trouble only moves on to the
// next source. Thread-safe. No guard permit is taken.
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/http.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// Tries, one after the other, the URL text without its trailing "/"
// characters followed by "/amp/", "?amp" and "?output=amp". The first
// 200-299 body (as UTF-8 text) that contains "<html amp" or "<amp-", or is
// longer than 5000 bytes, is returned; nothing when none is. At most three
// requests, no retries.
std::optional<std::string> fetch_amp_variant(const http::Client& client, const Url& url);

// The article text to store for `link`, given the generic extraction's
// `text` and the page `html`. Links outside the vendor research host (the
// host itself or any sub-domain of it) get `text` back without a request.
// Good text (not blank, not script noise): the page's summary section,
// else the AMP page's, else `text`. Bad text: the AMP page's summary
// section or cleaned article, else the page's, else `text`.
std::string extract_page(std::string text, const http::Client& client, const Url& link,
                         std::string_view html, const SiteHosts& sites = kSiteHosts);

}  // namespace velka::ingest
