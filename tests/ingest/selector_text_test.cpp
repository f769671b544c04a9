/*
 * Checks what text is taken from a page for a given host, comparing literal HTML with the exact
 * expected text. The text cases go through extract(), which fixes the site table to kTestSites and
 * passes the theme host unless a test names another. The chain runs from the theme host's own rule
 * to generic containers to the whole page, a later step being taken when the earlier ones yield
 * too little. The last tests cover host matching and the built-in site table.
 */
#include "velka-ti/ingest/selector_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velka::ingest {
namespace {

const SiteHosts kTestSites{
    .theme_news_host = "news.test",
    .vendor_blog_domain = "vendor.test",
    .vendor_research_host = "research.vendor.test",
};

// `n` distinct words.
std::string words(int n, const char* stem = "w") {
  // words(3, "a") gives "a0 a1 a2"; no blank leads or trails, so expected texts can use the result
  // as it is.
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(stem) + std::to_string(i);
  return out;
}

std::string extract(const std::string& html, std::optional<std::string_view> host = "news.test") {
  return extract_by_selectors(host, html, kTestSites);
}

TEST(SelectorText, ThemeSiteRule) {
  // 60 words is the least a container needs to be kept; the fallback test below covers one fewer.
  const std::string body = words(60, "a");
  const std::string post = "<div class=td-post-content><p>" + body +
                           "</p><p>TAGS malware, loader</p><p>after tags</p></div>";
  // Stop prefix is case-sensitive.
  EXPECT_EQ(extract("<html><body>" + post + "</body></html>"), body);
  const std::string lower = "<div class=td-post-content><p>" + body +
                            "</p><p>Tags matter</p><h3>tags too</h3></div>";
  EXPECT_EQ(extract(lower), body + "\nTags matter\ntags too");

  // The container may also sit inside an article element.
  EXPECT_EQ(extract("<article><section class=td-post-content><p>" + body + "</p></section>" +
                    "</article>"),
            body);

  // Another host does not get the stop prefix: the generic ".td-post-content"
  // rule finds the same container.
  EXPECT_EQ(extract(post, "other.test"), body + "\nTAGS malware, loader\nafter tags");
  EXPECT_EQ(extract(post, std::nullopt), body + "\nTAGS malware, loader\nafter tags");
}

TEST(SelectorText, ShortSiteTextFallsBackToGenericRules) {
  // 59 words before the stop: dropped; the generic rule reads on past TAGS.
  const std::string post = "<div class=td-post-content><p>" + words(59) +
                           "</p><p>TAGS one two</p></div>";
  // The generic rule counts 59 + 3 = 62 words, enough to keep the same container that the theme
  // rule gave up.
  EXPECT_EQ(extract(post), words(59) + "\nTAGS one two");
}

// Indicator tables and printed rules survive as the indicator and rule
// passes need them.
TEST(SelectorText, TableRowsAndPreformattedPieces) {
  const std::string rule = "rule Lab\n{\n    condition:\n        true\n}";
  // In the first case the empty cell leaves no extra tab, and the line break between y and z
  // becomes one blank. The inner table's text shows up twice, within the outer cell as "x in" and
  // as its own row's line. In the second, the blanks after the opening brace and the final newline
  // are cut.
  static const struct {
    const char* name;
    std::string pieces;
    std::string want;
  } cases[] = {
      {"a row is one line of its own cells",
       "<table><tr>\n<td> 45.77.12.9 </td>\n<td>da39a3ee5e6b4b0d3255bfef95601890afd80709</td></tr>"
       "<tr><td>x<table><tr><td>in</td></tr></table></td><td></td><td>y\n z</td></tr></table>",
       "45.77.12.9\tda39a3ee5e6b4b0d3255bfef95601890afd80709\nx in\ty z\nin"},
      {"pre whole with its line breaks, its code not again",
       "<pre><code><span>rule</span> Lab\n{  \n    condition:\n        true\n}\n</code></pre>", rule},
      {"code outside pre is a piece", "<div><code>" + rule + "</code></div>", rule},
  };
  for (const auto& c : cases) {
    // The 60-word paragraph alone brings the article to the limit, so the pieces under test can be
    // short.
    EXPECT_EQ(extract("<article><p>" + words(60) + "</p>" + c.pieces + "</article>", std::nullopt),
              words(60) + "\n" + c.want)
        << c.name;
  }
}

TEST(SelectorText, GenericContainers) {
  // In the third case the doubled blank before "bold" is the text's own trailing blank plus the
  // joining one; 58 + 2 words make 60, and the empty heading adds no line. In the last, the list
  // item reaches 60 only with its nested paragraph's 30 words.
  static const struct {
    const char* name;
    std::string html;
    std::string want;
  } cases[] = {
      {"article too short, entry-content taken",
       "<article><p>" + words(30) + "</p></article><div class=entry-content><p>" + words(200) +
           "</p></div>",
       words(200)},
      {"words of all pieces count together",
       "<article><ul>" + [] {
         std::string items;
         // 10 items of 6 words reach the limit of 60 only as a sum.
         for (int i = 0; i < 10; ++i) items += "<li>" + words(6, ("i" + std::to_string(i)).c_str()) + "</li>";
         return items;
       }() + "</ul></article>",
       [] {
         std::string t;
         for (int i = 0; i < 10; ++i) t += (i ? "\n" : "") + words(6, ("i" + std::to_string(i)).c_str());
         return t;
       }()},
      {"piece text nodes joined with blanks and trimmed",
       "<div id=content><p>  " + words(58) + " <b>bold</b><i>it</i> </p><h2></h2></div>",
       words(58) + "  bold it"},
      {"nested pieces each yield their text",
       "<div class=post-content><ul><li>" + words(30) + "<p>" + words(30, "p") + "</p></li></ul></div>",
       words(30) + " " + words(30, "p") + "\n" + words(30, "p")},
  };
  for (const auto& c : cases) EXPECT_EQ(extract(c.html, "blog.test"), c.want) << c.name;
}

// Two words are too few for a container rule, so the whole page is taken, style and script
// contents included. This path doesn't trim: in the last case the blank, the joining blank and the
// newline all remain.
TEST(SelectorText, WholePageFallback) {
  EXPECT_EQ(extract("<html><head><style>b{}</style></head><body><article><p>few words</p>"
                    "</article><script>var x;</script></body></html>",
                    "blog.test"),
            "b{} few words var x;");
  EXPECT_EQ(extract("", "blog.test"), "");
  EXPECT_EQ(extract("<html><body><!-- c --></body></html>", "blog.test"), "");
  // gumbo drops white space between head and body, keeps it in body.
  EXPECT_EQ(extract("<body><p> </p><div>\n</div></body>", "blog.test"), "  \n");
}

TEST(SelectorText, VendorBlogHost) {
  static const struct {
    std::optional<std::string_view> host;
    bool want;
  } cases[] = {
      {"vendor.test", true},       {"www.vendor.test", true}, {"evilvendor.test", true},
      {"vendor.test.example", false}, {"endor.test", false},  {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_vendor_blog_host(c.host, kTestSites), c.want) << c.host.value_or("(none)");
  }
  EXPECT_FALSE(is_vendor_blog_host("vendor.test", SiteHosts{}));
}

TEST(SelectorText, VendorResearchHost) {
  // Stricter than the blog check: the host itself or its www form matches, but not a longer name
  // that merely ends in it, nor the parent domain.
  static const struct {
    std::optional<std::string_view> host;
    bool want;
  } cases[] = {
      {"research.vendor.test", true},     {"www.research.vendor.test", true},
      {"myresearch.vendor.test", false},  {"vendor.test", false},
      {"research.vendor.test.x", false},  {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_vendor_research_host(c.host, kTestSites), c.want) << c.host.value_or("(none)");
  }
  EXPECT_FALSE(is_vendor_research_host("research.vendor.test", SiteHosts{}));
  EXPECT_FALSE(is_vendor_research_host("", SiteHosts{}));
}

TEST(SelectorText, BuiltInTableIsConsistent) {
  // The research host lies inside the vendor's domain.
  EXPECT_TRUE(is_vendor_blog_host(kSiteHosts.vendor_research_host));
  EXPECT_TRUE(is_vendor_research_host(kSiteHosts.vendor_research_host));
  EXPECT_FALSE(kSiteHosts.theme_news_host.empty());
}

}  // namespace
}  // namespace velka::ingest
