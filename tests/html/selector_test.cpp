/*
 * Tests selector matching against one fixed page, then the HTML parser on damaged, oversized and
 * deeply nested input. Elements are identified by their id, so an expected result is a short list
 * in page order. The later tests build their own input and check two things together: that a limit
 * holds, and that the text which should survive is still there. The last one runs in a child
 * process, because it lowers a limit that the test process itself must not lose.
 */
#include "shared/html/selector.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/core/error.h"
#include "shared/html/document.h"

namespace velka::html {
namespace {

// The tables depend on the ids, their order and the nesting here. The mixed spellings are
// deliberate: an upper-case P tag, a Data-X attribute, and class "Lead" beside "lead". The
// paragraph p4 sits outside both div elements.
const char* const kPage = R"(<!doctype html>
<html><head><title id="t">T</title><style id="st">p{}</style></head>
<body id="b" class="page">
  <div id="d1" class="post main" data-kind="news-item" lang="en-GB">
    <p id="p1" class="lead">one</p>
    <article id="a1">
      <p id="p2">two</p>
      <section id="s1"><p id="p3" class="Lead">three</p></section>
    </article>
  </div>
  <div id="d2" role="main" title='say "hi"'>
    <ul id="u1"><li id="l1"><a id="x1" href="https://example.org/a.pdf">a</a></li>
    <li id="l2"><a id="x2" href="/rel">b</a></li></ul>
  </div>
  <my-widget id="w1" Data-X="1"><P id="p4">four</P></my-widget>
  <svg id="g1"><circle id="c1" r="1"/></svg>
</body></html>)";

// Joins the ids with commas. An element without an id shows as "?", so an unexpected match cannot
// vanish from the list, and no match gives an empty string.
std::string ids(const std::vector<Element>& elements) {
  std::string out;
  for (const Element& e : elements) {
    if (!out.empty()) out += ',';
    out += std::string(e.attribute("id").value_or("?"));
  }
  return out;
}

// Results follow the page, not the selector, so "li,p" and "p, li" give the same list. Tag and
// attribute names ignore case, but class names do not: ".lead" finds p1 and leaves out p3. An
// attribute value ignores case only with the "i" flag. An empty prefix matches nothing rather than
// everything.
TEST(Selector, MatchesInDocumentOrder) {
  static const struct {
    const char* selector;
    const char* want;
  } cases[] = {
      {"p", "p1,p2,p3,p4"},
      {"P", "p1,p2,p3,p4"},
      {".lead", "p1"},
      {".post.main", "d1"},
      {"div.post.main", "d1"},
      {"div.post.other", ""},
      {"#p2", "p2"},
      {"p#p2.lead", ""},
      {"[role]", "d2"},
      {"[role=main]", "d2"},
      {"[role='main']", "d2"},
      {"[role=\"main\"]", "d2"},
      {"[class~=main]", "d1"},
      {"[class~=mai]", ""},
      {"[lang|=en]", "d1"},
      {"[href^=https]", "x1"},
      {"[href$='.pdf']", "x1"},
      {"[href*=rel]", "x2"},
      {"[href^='']", ""},
      {"[title='say \"hi\"']", "d2"},
      {"[data-kind=NEWS-ITEM i]", "d1"},
      {"[data-kind=NEWS-ITEM]", ""},
      {"[data-x]", "w1"},
      {"article p", "p2,p3"},
      {"div p", "p1,p2,p3"},
      {"body div article section p", "p3"},
      {"article > p", "p2"},
      {"div > p", "p1"},
      {"div>p", "p1"},
      {"ul a", "x1,x2"},
      {"div ul > li > a", "x1,x2"},
      {"p, li", "p1,p2,p3,l1,l2,p4"},
      {"li,p", "p1,p2,p3,l1,l2,p4"},
      {"#x2, #x1", "x1,x2"},
      {"my-widget", "w1"},
      {"my-widget p", "p4"},
      {"svg circle", "c1"},
      {"section article p", ""},
      {"#d2 p", ""},
  };
  Document doc(kPage);
  for (const auto& c : cases) {
    Selector s(c.selector);
    EXPECT_EQ(ids(doc.select_all(s)), c.want) << c.selector;
    auto first = doc.select_first(s);
    // The text up to the first comma. Without a comma, find gives npos and substr keeps the whole
    // text, so one id stays as it is and "" stands for no match.
    std::string want_first = std::string(c.want).substr(0, std::string(c.want).find(','));
    EXPECT_EQ(first ? std::string(first->attribute("id").value_or("?")) : "", want_first)
        << c.selector;
  }
}

// A search on the document can return the root element itself. A search from an element returns
// only what lies below it, though ancestors above it still help to satisfy a combinator.
TEST(Selector, DocumentSearchIncludesRootButSubtreeSearchDoesNot) {
  Document doc(kPage);
  Selector all("*");
  auto every = doc.select_all(all);
  ASSERT_FALSE(every.empty());
  EXPECT_EQ(every.front().tag_name(), "html");
  EXPECT_EQ(doc.select_first(Selector("html"))->tag_name(), "html");

  Element d1 = *doc.select_first(Selector("#d1"));
  EXPECT_EQ(ids(select_all(d1, Selector("div, p"))), "p1,p2,p3");
  EXPECT_FALSE(select_first(d1, Selector("#d1")));
  // Ancestors outside the subtree still count for combinators.
  EXPECT_EQ(ids(select_all(d1, Selector("body article p"))), "p2,p3");
  // The element is tested on its own, with its ancestors read upward: body is the parent of d1,
  // and no article lies above it.
  EXPECT_TRUE(Selector("body > div").matches(d1));
  EXPECT_FALSE(Selector("article div").matches(d1));
}

// The selector is checked when it is constructed. Sibling combinators, pseudo-classes and
// pseudo-elements throw like broken syntax does, so they cannot pass for a selector that finds
// nothing.
TEST(Selector, BadSelectorsThrow) {
  static const char* const bad[] = {"",       " ",     "a,",     ",a",      "a:hover", "a + b",
                                    "a ~ b",  "[x",    "[x=]",   "[x='y]",  "[=y]",    ".",
                                    "#",      "a >",   "> a",    "[x!=y]",  "a,,b",    "p::before"};
  for (const char* text : bad) {
    // The variable needs a name: Selector(text) as a statement would declare a new variable called
    // text and parse nothing.
    EXPECT_THROW(Selector s(text), velka::Error) << "'" << text << "'";
  }
}

TEST(Document, ElementBasics) {
  Document doc(kPage);
  EXPECT_EQ(doc.root().tag_name(), "html");
  EXPECT_EQ(doc.body().attribute("id").value_or(""), "b");
  Element w = *doc.select_first(Selector("#w1"));
  EXPECT_EQ(w.tag_name(), "my-widget");
  EXPECT_TRUE(w.has_tag("my-widget"));
  // The lookup ignores case, so this spelling finds the attribute the page writes as Data-X.
  EXPECT_EQ(w.attribute("DATA-X").value_or(""), "1");
  EXPECT_FALSE(w.attribute("nope"));
  EXPECT_EQ(w.parent(), doc.body());
  EXPECT_FALSE(doc.root().parent());
}

TEST(Document, TextNodesIncludeScriptAndStyleButNotComments) {
  Document doc(
      "<html><head><style>b{}</style></head><body>a<!-- c --><script>var x=1;</script>"
      "<p>b&amp;c&nbsp;d</p></body></html>");
  auto texts = text_nodes(doc.root());
  std::vector<std::string> got(texts.begin(), texts.end());
  // The literal is split before "d" because a hex escape takes each hex digit that follows, and
  // "d" is one.
  EXPECT_EQ(got, (std::vector<std::string>{"b{}", "a", "var x=1;", "b&c\xC2\xA0" "d"}));
  // The style text is missing here because it lies in the head, outside the body.
  EXPECT_EQ(text_content(doc.body(), "|"), "a|var x=1;|b&c\xC2\xA0" "d");
}

TEST(Document, BodyAlwaysExists) {
  static const char* const inputs[] = {"", "plain text", "<p>x", "<html>", "\xff\xfe<<<>>>"};
  for (const char* in : inputs) {
    Document doc(in);
    EXPECT_TRUE(doc.body()) << in;
    EXPECT_TRUE(doc.body().has_tag("body"));
  }
}

// Hostile documents must parse quickly and keep their text.
TEST(Document, DeepNestingIsBoundedAndKeepsText) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div>";
  html += "deep text";
  for (int i = 0; i < 100000; ++i) html += "</div>";
  html += "<p id=after>after</p>";
  Document doc(html);
  EXPECT_EQ(text_content(doc.body()), "deep textafter");
  auto divs = doc.select_all(Selector("div div"));
  // Counts div elements with another div above them. The upper bound proves that nesting is
  // limited, the lower one that the limit is not reached far too early.
  EXPECT_LE(divs.size(), kMaxNestingDepth);
  EXPECT_GE(divs.size(), kMaxNestingDepth / 2);
  // The surplus end tags must still close back to the body, or this paragraph would end up inside
  // a div.
  EXPECT_TRUE(doc.select_first(Selector("body > p#after")));
}

TEST(Document, HostileShapesDoNotCrash) {
  static const struct {
    const char* open;
    const char* close;
  } shapes[] = {
      {"<b>", ""},           {"<a>", ""},      {"<i class=x>", "<p>x"}, {"<table><tr><td>", ""},
      {"<svg><g>", ""},      {"<math><mi>", ""}, {"<span/>", ""},       {"<ul><li>", ""},
      {"<font face=f>", "</font>"},              {"<svg><foreignObject><x/>", ""},
  };
  for (const auto& s : shapes) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += s.open;
    for (int i = 0; i < 20000; ++i) html += s.close;
    Document doc(html);
    EXPECT_TRUE(doc.body()) << s.open;
    std::size_t count = select_all(doc.root(), Selector("*")).size();
    // The root itself is not counted, so head and body make two. A third element proves that
    // something of the shape was kept.
    EXPECT_GT(count, 2u) << s.open;
  }
}

TEST(Document, HugeAttributeCountIsBounded) {
  std::string html = "<div id=big";
  // Each value contains ">" inside quotes. If a dropped attribute were not read to its closing
  // quote, the tag would end early and the rest would leak into the text checked below.
  for (int i = 0; i < 100000; ++i) html += " a" + std::to_string(i) + "=\"v>\"";
  html += ">inside</div>";
  Document doc(html);
  Element div = *doc.select_first(Selector("#big"));
  EXPECT_TRUE(div.attribute("a0"));
  EXPECT_FALSE(div.attribute("a99999"));
  EXPECT_EQ(text_content(div), "inside");
}

TEST(Document, InputBeyondTheBoundIsNotParsed) {
  // A long comment keeps the parse cheap; what follows the bound is gone.
  const std::string filler(kMaxDocumentBytes, 'x');
  // With half the bound the comment closes in time and the tail is read. With the full bound the
  // comment alone uses it up, so its end and the tail are cut off.
  for (std::size_t cut : {kMaxDocumentBytes / 2, kMaxDocumentBytes}) {
    Document doc("<p>head</p><!--" + filler.substr(0, cut) + "--><p>tail</p>");
    EXPECT_EQ(text_content(doc.body(), "|"), cut < kMaxDocumentBytes ? "head|tail" : "head") << cut;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The latter is tested in a
// nested #if, as a compiler without it could not parse the call.
#define VELKA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKA_UNDER_ASAN 1
#endif
#endif

#ifndef VELKA_UNDER_ASAN
// In a child process: parses `html` with the address space limited to what
// the process holds plus 96 MiB. Exit 0: an error that says so, and a small
// page still parses afterwards.
[[noreturn]] void parse_under_memory_limit(const std::string& html) {
  // The first field of statm is the total program size in pages. It stays 0 if it cannot be read,
  // which leads to exit code 3 below.
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  // For example, 25600 pages of 4096 bytes are 100 MiB, which makes the limit 196 MiB.
  const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (rlim_t{96} << 20);
  const rlimit r{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(3);
  try {
    Document doc(html);
  } catch (const Error& e) {
    // Parsed with the limit still in force, so it succeeds only if the failed parse gave its
    // memory back.
    Document small("<p>ok</p>");
    const bool said = e.message().find("not enough memory") != std::string::npos;
    // Exit code 2 means a wrong message or a wrong text from the small page. _Exit skips
    // destructors and exit handlers, which have no business running in the child.
    std::_Exit(said && text_content(small.body()) == "ok" ? 0 : 2);
  }
  std::_Exit(1);  // the limit was not reached
}
#endif

// Under a memory limit the parse of a large page fails with an error; the
// process goes on.
TEST(Document, RunningOutOfMemoryIsAnError) {
#ifdef VELKA_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space limit";
#else
  std::string html;
  while (html.size() < (std::size_t{12} << 20)) html += "<p class=c>x";
  // This style runs the test binary afresh for the child, which builds the page again and then
  // sets the limit. The parent's address space stays unlimited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(parse_under_memory_limit(html), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace velka::html
