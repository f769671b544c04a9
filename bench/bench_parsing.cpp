// Throughput of the text pipeline of one article, without the database:
// IOC extraction over article text, main-text extraction over article pages,
// feed parsing, and rule finding. Inputs are generated to look like real
// threat reporting (prose with defanged indicators, hashes, CVEs and rules).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "shared/core/ioc_extract.h"
#include "tests/rules/report_corpus.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/summarizer/main_text.h"

namespace {

using velka::test::report_detail::kReportProse;

// One paragraph with a few indicators in the forms reports use.
std::string paragraph(std::mt19937& rng, int n) {
  std::string p;
  for (int s = 0; s < 4; ++s) {
    // Sentences are drawn with replacement, so one may repeat within a paragraph. Each draw
    // advances the caller's generator, so the text depends on the seed and on how many paragraphs
    // came before.
    p += kReportProse[rng() % std::size(kReportProse)];
    p += ' ';
  }
  // The number picks the kind of indicator and also goes into its value, so consecutive numbers
  // cycle through six forms. For example, n = 7 takes case 1 and yields 185.220.7.49.
  switch (n % 6) {
    case 0: p += "The C2 was hxxps://update-check" + std::to_string(n) + "[.]example-cdn[.]com/api/v2/beacon."; break;
    case 1: p += "Traffic went to 185.220." + std::to_string(n % 250) + "." + std::to_string((n * 7) % 250) + " on port 443."; break;
    case 2: {
      // Four groups of 16 hex digits make the 64 of a SHA-256, plus the terminating zero.
      char hash[65];
      std::snprintf(hash, sizeof hash, "%016x%016x%016x%016x", n, n * 3, n * 7, n * 11);
      p += std::string("SHA256: ") + hash + ".";
      break;
    }
    // Adding 10000 keeps the number at five digits or more, so n = 3 gives CVE-2024-10003.
    case 3: p += "The exploit targets CVE-2024-" + std::to_string(10000 + n) + " in the VPN appliance."; break;
    case 4: p += "Stolen data was sent to drop" + std::to_string(n) + "@mailbox-example.net and 10.0.0.5 (internal)."; break;
    default: p += "See https://www.example-vendor.com/blog/report-" + std::to_string(n) + " for details."; break;
  }
  return p;
}

std::string article_text(std::size_t bytes) {
  // A fixed seed gives the same text on every call, so results compare between runs, and a shorter
  // text is a prefix of a longer one.
  std::mt19937 rng(42);
  std::string text;
  // The size is tested before a paragraph is added, so the text ends on a whole paragraph and can
  // run slightly past the requested bytes.
  for (int n = 0; text.size() < bytes; ++n) text += paragraph(rng, n) + "\n\n";
  return text;
}

std::string article_page(std::mt19937& rng, int article) {
  // Navigation, script, sidebar and footer surround the article, so the extractor has to separate
  // the main text from page furniture.
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Report</title>"
      "<style>.nav{display:flex}</style><script>window.dataLayer=[];</script></head><body>"
      "<header><nav class=\"nav\"><ul><li><a href=\"/\">Home</a></li><li><a href=\"/blog\">Blog</a></li>"
      "<li><a href=\"/about\">About</a></li></ul></nav></header><div class=\"layout\"><aside class=\"sidebar\">"
      "<h3>Related</h3><ul><li><a href=\"/a\">Older post</a></li><li><a href=\"/b\">Another post</a></li></ul>"
      "</aside><main><article class=\"post\"><h1>Campaign analysis " + std::to_string(article) + "</h1>";
  for (int i = 0; i < 24; ++i) {
    // With fewer than 100 paragraphs per page, the numbers of two articles never overlap: article
    // 3 uses 300 to 323.
    html += "<p>" + paragraph(rng, article * 100 + i) + " <a href=\"/ref\">reference</a>.</p>";
    // True for i = 7, 15 and 23, so each page gets three such sections.
    if (i % 8 == 7) html += "<h2>Technical details</h2><ul><li>First stage loader</li><li>Second stage implant</li></ul>";
  }
  html +=
      "<pre><code>rule Loader_" + std::to_string(article) +
      " {\n  strings:\n    $a = \"evil\" ascii\n    $b = { 6A 40 68 00 30 00 00 }\n  condition:\n    all of them\n}"
      "</code></pre></article></main></div><footer><p>Copyright 2026 Example Security. All rights reserved.</p>"
      "<p>Subscribe to our newsletter</p></footer></body></html>";
  return html;
}

std::string rss_feed(std::size_t entries) {
  std::mt19937 rng(7);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<channel><title>Example Threat Research</title><link>https://research.example/</link>";
  for (std::size_t i = 0; i < entries; ++i) {
    // The minute runs from 10 to 59 and so always has two digits. Dates repeat every 50 entries,
    // while link and guid stay unique. The title carries an entity to decode, and CDATA lets the
    // HTML bodies stand unescaped.
    xml += "<item><title>Campaign analysis " + std::to_string(i) + " &amp; more</title><link>https://research.example/post/" +
           std::to_string(i) + "</link><guid isPermaLink=\"false\">post-" + std::to_string(i) +
           "</guid><pubDate>Tue, 29 Dec 2026 10:" + std::to_string(10 + i % 50) +
           ":00 GMT</pubDate><dc:creator>Research Team</dc:creator><description><![CDATA[<p>" +
           paragraph(rng, static_cast<int>(i)) + "</p>]]></description><content:encoded><![CDATA[<p>" +
           paragraph(rng, static_cast<int>(i) + 1) + "</p><p>" + paragraph(rng, static_cast<int>(i) + 2) +
           "</p>]]></content:encoded></item>";
  }
  return xml + "</channel></rss>";
}

void BM_IocExtraction(benchmark::State& state) {
  const std::string text = article_text(4 << 20);
  std::size_t found = 0;
  // Overwritten rather than summed, so the counter shows the indicators of one pass, however many
  // iterations run.
  for (auto _ : state) found = velka::ioc::extract_iocs(text).size();
  // Uses the real length, since the text may exceed the 4 MiB asked for.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["iocs"] = static_cast<double>(found);
}

void BM_MainTextExtraction(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<std::string> pages;
  std::size_t bytes = 0;
  // One generator runs through all 64 pages, so their prose differs. They are built before the
  // loop and only extraction is timed.
  for (int i = 0; i < 64; ++i) bytes += pages.emplace_back(article_page(rng, i)).size();
  // One iteration covers all 64 pages: the time shown is for the whole set, and the byte count
  // below matches that.
  for (auto _ : state)
    for (const std::string& page : pages) benchmark::DoNotOptimize(velka::summarizer::extract_main_text(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_FeedParsing(benchmark::State& state) {
  // Each entry carries three paragraphs, one in the description and two in the content, so the
  // feed holds 6,000.
  const std::string feed = rss_feed(2000);
  // Keeps the compiler from dropping a parse whose result is not used otherwise.
  for (auto _ : state) benchmark::DoNotOptimize(velka::ingest::parse_feed(feed, "utf-8"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}

void BM_RuleFinding(benchmark::State& state) {
  std::string text = article_text(1 << 20);
  // The rule comes after about 1 MiB of prose, so reaching it takes a pass over the whole text.
  text += "\nrule Example {\n  strings:\n    $a = \"x\"\n  condition:\n    $a\n}\n";
  for (auto _ : state) benchmark::DoNotOptimize(velka::rules::find_rules_in_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// No iteration count is set here or below, so the library repeats each benchmark until its timing
// is steady enough.
BENCHMARK(BM_IocExtraction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainTextExtraction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleFinding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
