/*
 * Feeds literal documents to parse_feed and compares the Feed it returns, or the Error it throws,
 * with expected values. The tests cover RSS, RDF, Atom and JSON Feed fields, then dates, character
 * encodings, relative links, recovery from malformed markup, and oversized or hostile input. Data
 * goes one way: a test builds a body, passes it with an optional content type and document URL,
 * and turns the optional fields into plain strings so that a missing value compares like any
 * other. The tests share no mutable state and can run in any order; those with many inputs loop
 * over a local table and use SCOPED_TRACE to show which row failed.
 */
#include "velka-ti/ingest/feed.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <atomic>
#include <chrono>
#include <string>

#include "shared/core/error.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest {
namespace {

// An unset time becomes "-", so one string comparison checks both presence and value. Set times
// are expected in UTC with a "+00:00" suffix whatever offset the feed used, and with a fraction
// only where the input had one.
std::string when(const std::optional<timeutil::Instant>& t) { return t ? timeutil::to_rfc3339(*t) : "-"; }
// The placeholder keeps an absent value apart from a present but empty one, which gives "".
// FeedWithoutTitleOrEntries depends on that difference.
std::string opt(const std::optional<std::string>& s) { return s ? *s : "<none>"; }
std::string rel(const FeedLink& l) { return l.rel ? *l.rel : "<none>"; }

// The first item has every field in its usual place, the second relies on a substitute date
// element, and the third lacks a link and has an unreadable date.
TEST(FeedParser, Rss20WithExtensionsCdataAndEntities) {
  const char* doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"
     xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:media="http://search.yahoo.com/mrss/">
  <channel>
    <title>Threat &amp; Risk Weekly</title>
    <link>https://example.com/</link>
    <item>
      <title>  APT &lt;X&gt; returns &#8211; again  </title>
      <media:title>not the title</media:title>
      <link>
        https://example.com/a1
      </link>
      <guid isPermaLink="false">tag:example.com,2025:a1</guid>
      <description><![CDATA[<p>Short <b>summary</b></p>]]></description>
      <content:encoded><![CDATA[<p>Full body & more</p>]]></content:encoded>
      <dc:creator>Alice</dc:creator>
      <dc:creator>Bob</dc:creator>
      <pubDate>Wed, 15 Jan 2025 10:00:00 GMT</pubDate>
    </item>
    <item>
      <title>Only dc:date</title>
      <link>https://example.com/a2</link>
      <dc:date>2025-01-16T08:30:00+02:00</dc:date>
      <description>plain &quot;text&quot; and <![CDATA[cdata]]> mixed</description>
    </item>
    <item>
      <title>No link at all</title>
      <guid>https://example.com/guid-only</guid>
      <pubDate>not a date</pubDate>
    </item>
  </channel>
</rss>)";
  const Feed f = parse_feed(doc);
  EXPECT_EQ(opt(f.title), "Threat & Risk Weekly");
  ASSERT_EQ(f.entries.size(), 3u);

  const FeedEntry& a = f.entries[0];
  // Three things happen to the title: entities and the numeric reference are decoded, outer white
  // space is trimmed, and media:title is passed over although its local name is also "title".
  EXPECT_EQ(opt(a.title), "APT <X> returns \u2013 again");
  ASSERT_EQ(a.links.size(), 1u);
  EXPECT_EQ(a.links[0].href, "https://example.com/a1");
  // RSS links carry no relation, so rel stays unset. Atom differs: there a link without rel is
  // reported as "alternate".
  EXPECT_EQ(rel(a.links[0]), "<none>");
  EXPECT_EQ(a.id, "tag:example.com,2025:a1");
  // description fills summary and content:encoded fills content. CDATA text is taken literally, so
  // the bare ampersand in the body stays as it is and the tags remain markup.
  EXPECT_EQ(opt(a.summary), "<p>Short <b>summary</b></p>");
  EXPECT_EQ(opt(a.content), "<p>Full body & more</p>");
  EXPECT_EQ(a.authors, (std::vector<std::string>{"Alice", "Bob"}));
  EXPECT_EQ(when(a.published), "2025-01-15T10:00:00+00:00");
  EXPECT_EQ(when(a.updated), "-");

  const FeedEntry& b = f.entries[1];
  // With no pubDate, dc:date supplies the published time: 08:30 at +02:00 is 06:30 UTC.
  EXPECT_EQ(when(b.published), "2025-01-16T06:30:00+00:00");
  // Text nodes and CDATA sections inside one element are joined in document order, with entities
  // decoded only in the text parts.
  EXPECT_EQ(opt(b.summary), "plain \"text\" and cdata mixed");
  EXPECT_EQ(opt(b.content), "<none>");
  EXPECT_TRUE(b.authors.empty());

  const FeedEntry& c = f.entries[2];
  // A guid that looks like a URL fills id but does not become a link, even without
  // isPermaLink="false". The unreadable pubDate leaves published unset and does not cost the
  // entry.
  EXPECT_TRUE(c.links.empty());
  EXPECT_EQ(c.id, "https://example.com/guid-only");
  EXPECT_EQ(when(c.published), "-");
}

// The DOCTYPE names an external DTD, and the document must parse as usual with that declaration in
// place.
TEST(FeedParser, Rss091) {
  const char* doc = R"(<?xml version="1.0"?>
<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN"
  "http://my.netscape.com/publish/formats/rss-0.91.dtd">
<rss version="0.91"><channel>
  <title>Old School</title>
  <item><title>First</title><link>http://example.org/1</link><description>one</description></item>
  <item><title>Second</title><link>http://example.org/2</link></item>
</channel></rss>)";
  const Feed f = parse_feed(doc);
  EXPECT_EQ(opt(f.title), "Old School");
  ASSERT_EQ(f.entries.size(), 2u);
  EXPECT_EQ(f.entries[1].links.at(0).href, "http://example.org/2");
  EXPECT_EQ(opt(f.entries[0].summary), "one");
  // An item without a guid gets an empty id; its link is not used in its place.
  EXPECT_EQ(f.entries[0].id, "");
}

// In RSS 1.0 the items are siblings of channel, not children, so the reader has to look for them
// under the root. The rdf:li inside the channel's items list is only a reference and adds no
// entry.
TEST(FeedParser, Rss10Rdf) {
  const char* doc = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="http://example.net/">
    <title>RDF Site</title>
    <items><rdf:Seq><rdf:li rdf:resource="http://example.net/x"/></rdf:Seq></items>
  </channel>
  <item rdf:about="http://example.net/x">
    <title>X</title>
    <link>http://example.net/x</link>
    <description>About x</description>
    <dc:creator>Carol</dc:creator>
    <dc:date>2025-02-01T12:00:00Z</dc:date>
  </item>
</rdf:RDF>)";
  const Feed f = parse_feed(doc);
  EXPECT_EQ(opt(f.title), "RDF Site");
  ASSERT_EQ(f.entries.size(), 1u);
  const FeedEntry& e = f.entries[0];
  // There is no guid here. The link holds the same URL, but Rss091 shows that a link alone leaves
  // id empty, so this value comes from rdf:about.
  EXPECT_EQ(e.id, "http://example.net/x");
  EXPECT_EQ(opt(e.title), "X");
  EXPECT_EQ(e.links.at(0).href, "http://example.net/x");
  EXPECT_EQ(e.authors, std::vector<std::string>{"Carol"});
  EXPECT_EQ(when(e.published), "2025-02-01T12:00:00+00:00");
}

TEST(FeedParser, Atom10LinksContentAndInheritedAuthor) {
  const char* doc = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title type="text">Vendor Research</title>
  <author><name>Research Team</name></author>
  <entry>
    <id>urn:uuid:1</id>
    <title type="html">Loader &amp;amp; friends</title>
    <link rel="self" href="https://v.example/feed/1"/>
    <link href="https://v.example/posts/1"/>
    <link rel="enclosure" href="https://v.example/1.pdf" type="application/pdf"/>
    <link rel="alternate" href=" https://v.example/posts/1?alt "/>
    <published>2025-03-01T09:00:00-05:00</published>
    <updated>2025-03-02T10:00:00.250Z</updated>
    <summary>Short</summary>
    <content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>Body &amp; <em>more</em></p></div></content>
    <author><name>Dana</name></author>
    <author><name>Eve</name></author>
  </entry>
  <entry>
    <id>https://v.example/posts/2</id>
    <title>Second</title>
    <link rel="alternate" href=""/>
    <updated>2025-03-03T00:00:00Z</updated>
    <content type="html">&lt;p&gt;escaped html&lt;/p&gt;</content>
  </entry>
</feed>)";
  const Feed f = parse_feed(doc, "application/atom+xml");
  EXPECT_EQ(opt(f.title), "Vendor Research");
  ASSERT_EQ(f.entries.size(), 2u);

  const FeedEntry& a = f.entries[0];
  EXPECT_EQ(a.id, "urn:uuid:1");
  EXPECT_EQ(opt(a.title), "Loader &amp; friends");  // html text construct stays markup
  // The rows follow document order, which the parser must keep. The second link has no rel in the
  // document and is expected as "alternate"; the fourth has spaces around its href, which are
  // trimmed.
  static const struct {
    const char* href;
    const char* rel;
  } links[] = {
      {"https://v.example/feed/1", "self"},
      {"https://v.example/posts/1", "alternate"},
      {"https://v.example/1.pdf", "enclosure"},
      {"https://v.example/posts/1?alt", "alternate"},
  };
  // This has to be a fatal assertion: the loop below indexes a.links by the table's size and would
  // read past the end if links were missing.
  ASSERT_EQ(a.links.size(), std::size(links));
  for (std::size_t i = 0; i < std::size(links); ++i) {
    EXPECT_EQ(a.links[i].href, links[i].href) << i;
    EXPECT_EQ(rel(a.links[i]), links[i].rel) << i;
  }
  EXPECT_EQ(when(a.published), "2025-03-01T14:00:00+00:00");
  EXPECT_EQ(when(a.updated), "2025-03-02T10:00:00.250+00:00");
  EXPECT_EQ(opt(a.summary), "Short");
  // The div that wraps xhtml content is dropped and its children are written out as markup. The
  // ampersand therefore stays escaped, unlike in plain text fields, where entities are decoded.
  EXPECT_EQ(opt(a.content), "<p>Body &amp; <em>more</em></p>");
  // The entry's own authors replace the feed's author rather than adding to it. The second entry
  // names nobody and so inherits "Research Team".
  EXPECT_EQ(a.authors, (std::vector<std::string>{"Dana", "Eve"}));

  const FeedEntry& b = f.entries[1];
  ASSERT_EQ(b.links.size(), 1u);
  // An empty href is kept as a link with an empty address instead of being dropped, so code that
  // reads links must expect it.
  EXPECT_EQ(b.links[0].href, "");
  EXPECT_EQ(rel(b.links[0]), "alternate");
  // A missing published is not filled in from updated; the two times stay independent.
  EXPECT_EQ(when(b.published), "-");
  EXPECT_EQ(when(b.updated), "2025-03-03T00:00:00+00:00");
  EXPECT_EQ(opt(b.content), "<p>escaped html</p>");
  EXPECT_EQ(b.authors, std::vector<std::string>{"Research Team"});
}

TEST(FeedParser, Atom03DatesAndModes) {
  const char* doc = R"(<?xml version="1.0"?>
<feed version="0.3" xmlns="http://purl.org/atom/ns#">
  <title>Legacy</title>
  <entry>
    <title>Old entry</title>
    <link rel="alternate" type="text/html" href="http://legacy.example/e1"/>
    <id>tag:legacy.example,2004:e1</id>
    <issued>2004-05-01T12:00:00+01:00</issued>
    <modified>2004-05-02T12:00:00Z</modified>
    <created>2004-04-30T12:00:00Z</created>
    <content type="text/html" mode="escaped">&lt;b&gt;bold&lt;/b&gt;</content>
    <summary type="application/xhtml+xml" mode="xml"><div><i>inline</i></div></summary>
  </entry>
  <entry><title>Only created</title><created>2004-04-29T00:00:00Z</created></entry>
</feed>)";
  const Feed f = parse_feed(doc);
  ASSERT_EQ(f.entries.size(), 2u);
  const FeedEntry& e = f.entries[0];
  // Atom 0.3 has its own names: issued becomes published and modified becomes updated. created is
  // also present here but loses to issued; 12:00 at +01:00 gives 11:00 UTC.
  EXPECT_EQ(when(e.published), "2004-05-01T11:00:00+00:00");
  EXPECT_EQ(when(e.updated), "2004-05-02T12:00:00+00:00");
  // Both modes end as the same kind of value. Escaped content is unescaped once into markup, while
  // content in xml mode is serialised from its child nodes without the wrapping div.
  EXPECT_EQ(opt(e.content), "<b>bold</b>");
  EXPECT_EQ(opt(e.summary), "<i>inline</i>");
  EXPECT_EQ(e.links.at(0).href, "http://legacy.example/e1");
  // created counts as the published time only when issued is absent.
  EXPECT_EQ(when(f.entries[1].published), "2004-04-29T00:00:00+00:00");
}

// Elements are matched by namespace, not by prefix or local name alone. In the entry the foreign
// title comes before the real one, so taking the first element called "title" would return the
// wrong text.
TEST(FeedParser, PrefixedAtomAndForeignElementsDoNotMix) {
  const char* doc = R"(<atom:feed xmlns:atom="http://www.w3.org/2005/Atom" xmlns:x="urn:x">
  <atom:title>Prefixed</atom:title>
  <x:title>foreign</x:title>
  <atom:entry><atom:id>1</atom:id><x:title>foreign</x:title><atom:title>Real</atom:title>
    <atom:link href="https://p.example/1"/></atom:entry>
</atom:feed>)";
  const Feed f = parse_feed(doc);
  EXPECT_EQ(opt(f.title), "Prefixed");
  ASSERT_EQ(f.entries.size(), 1u);
  EXPECT_EQ(opt(f.entries[0].title), "Real");
  EXPECT_EQ(f.entries[0].links.at(0).href, "https://p.example/1");
}

TEST(FeedParser, JsonFeed11) {
  const char* doc = R"({
  "version": "https://jsonfeed.org/version/1.1",
  "title": "JSON Intel",
  "authors": [{"name": "Feed Owner"}],
  "items": [
    {"id": "j1", "url": "https://j.example/1", "external_url": "https://elsewhere.example/x",
     "title": " One ", "content_html": "<p>html</p>", "content_text": "text",
     "summary": "sum", "date_published": "2025-04-01T00:00:00+02:00",
     "date_modified": "2025-04-02T00:00:00Z", "authors": [{"name": "Frank"}, {"url": "no name"}]},
    {"id": "j2", "content_text": "only text", "title": 7},
    "not an object",
    {"id": 42, "url": "https://j.example/3", "author": {"name": "Old style"}}
  ]
})";
  const Feed f = parse_feed(doc, "application/feed+json");
  EXPECT_EQ(opt(f.title), "JSON Intel");
  // The items array has four members, but the bare string is skipped, so three entries remain and
  // the last object is at index 2.
  ASSERT_EQ(f.entries.size(), 3u);
  const FeedEntry& a = f.entries[0];
  EXPECT_EQ(a.id, "j1");
  EXPECT_EQ(opt(a.title), "One");
  ASSERT_EQ(a.links.size(), 2u);
  EXPECT_EQ(a.links[0].href, "https://j.example/1");
  EXPECT_EQ(rel(a.links[0]), "<none>");
  // url comes first and has no relation; external_url follows it marked "related", so the two can
  // be told apart.
  EXPECT_EQ(rel(a.links[1]), "related");
  // When both content_html and content_text are present the HTML wins. The text is used only when
  // it stands alone, as in the second item.
  EXPECT_EQ(opt(a.content), "<p>html</p>");
  EXPECT_EQ(opt(a.summary), "sum");
  EXPECT_EQ(when(a.published), "2025-03-31T22:00:00+00:00");
  EXPECT_EQ(when(a.updated), "2025-04-02T00:00:00+00:00");
  // The second author object has a url but no name, so it is left out rather than giving an empty
  // string.
  EXPECT_EQ(a.authors, std::vector<std::string>{"Frank"});

  const FeedEntry& b = f.entries[1];
  EXPECT_EQ(opt(b.content), "only text");
  // A title of the wrong JSON type is treated as missing, while a numeric id is accepted and
  // turned into text, as the "42" below shows.
  EXPECT_EQ(opt(b.title), "<none>");
  EXPECT_TRUE(b.links.empty());
  // Feed-level authors apply only to items that name none of their own. The last item uses the
  // older single "author" object, and that is enough to stop the inheritance.
  EXPECT_EQ(b.authors, std::vector<std::string>{"Feed Owner"});

  EXPECT_EQ(f.entries[2].id, "42");
  EXPECT_EQ(f.entries[2].authors, std::vector<std::string>{"Old style"});
}

// Feeds write dates in many shapes; each reader hands them to one parser.
TEST(FeedParser, DateVariantsInEachFormat) {
  // Each row goes through RSS, Atom and JSON alike, so a format accepted by one reader must work
  // in all three. Examples: 05:00 EST is five hours behind UTC and 02:00 PST eight, so both give
  // 10:00; the two-digit year 25 is read as 2025; a date alone means midnight UTC.
  static const struct {
    const char* date;
    const char* want;
  } cases[] = {
      {"Wed, 15 Jan 2025 05:00:00 EST", "2025-01-15T10:00:00+00:00"},
      {"Mon, 5 Jan 2025 10:00 +0000", "2025-01-05T10:00:00+00:00"},  // wrong weekday, no seconds
      {"15 Jan 25 02:00:00 PST", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15t10:00:00.5z", "2025-01-15T10:00:00.500+00:00"},
      {"2025-01-15", "2025-01-15T00:00:00+00:00"},
      {"  2025-01-15T12:00:00+02:00  ", "2025-01-15T10:00:00+00:00"},
      {"soon", "-"},
      {"", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string d = c.date;
    const Feed rss = parse_feed("<rss><channel><item><pubDate>" + d + "</pubDate></item></channel></rss>");
    EXPECT_EQ(when(rss.entries.at(0).published), c.want);
    // This feed element declares no namespace and is still read as Atom, so the reader cannot
    // insist on the Atom namespace.
    const Feed atom = parse_feed("<feed><entry><updated>" + d + "</updated></entry></feed>");
    EXPECT_EQ(when(atom.entries.at(0).updated), c.want);
    // The date is pasted into the JSON unescaped, so a new row must not contain quotes,
    // backslashes or control characters.
    const Feed json = parse_feed(R"({"items":[{"date_published":")" + d + R"("}]})");
    EXPECT_EQ(when(json.entries.at(0).published), c.want);
  }
}

TEST(FeedParser, FeedWithoutTitleOrEntries) {
  // A channel with neither title nor items is a valid, empty feed and not an error. A missing
  // title gives an unset optional, whereas the empty title element on the next line gives a set
  // but empty string.
  EXPECT_FALSE(parse_feed("<rss version=\"2.0\"><channel/></rss>").title);
  EXPECT_EQ(opt(parse_feed("<rss><channel><title/></channel></rss>").title), "");
  EXPECT_TRUE(parse_feed(R"({"version":"https://jsonfeed.org/version/1","items":[]})").entries.empty());
}

std::string rss_with_title(const std::string& decl, const std::string& title) {
  return decl + "<rss><channel><title>" + title + "</title></channel></rss>";
}

// Latin-1 text as UTF-16LE with its byte-order mark.
std::string utf16le(const std::string& latin1) {
  // The mark is the byte pair FF FE. In the loop, the braces build a two-character string from the
  // letter and a NUL; appending a C string literal instead would stop at the NUL and lose the high
  // byte.
  std::string out = "\xFF\xFE";
  for (char c : latin1) out += std::string{c, '\0'};
  return out;
}

TEST(FeedParser, CharacterEncodings) {
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  static const struct {
    std::string body;
    const char* content_type;
    const char* want;
  } cases[] = {
      {rss_with_title(latin1, "caf\xE9"), "", "caf\u00e9"},
      // Latin-1 labels are read as Windows-1252 (curly quotes in 0x80-0x9F).
      {rss_with_title(latin1, "\x93quoted\x94"), "", "\u201cquoted\u201d"},
      {rss_with_title("<?xml version='1.0' encoding='windows-1252'?>", "\x80"), "", "\u20ac"},
      // The HTTP charset outranks the declaration...
      {rss_with_title(utf8, "caf\xE9"), "text/xml; charset=iso-8859-1", "caf\u00e9"},
      // ...so text the caller already decoded is not decoded twice...
      {rss_with_title(latin1, "caf\u00e9"), "utf-8", "caf\u00e9"},
      {rss_with_title(latin1, "caf\u00e9"), "application/rss+xml; charset=\"UTF-8\"", "caf\u00e9"},
      // ...unless the bytes are not UTF-8 at all.
      {rss_with_title(latin1, "caf\xE9"), "text/xml; charset=utf-8", "caf\u00e9"},
      {rss_with_title("", "bad \xFF byte"), "", "bad \uFFFD byte"},
      {"\xEF\xBB\xBF" + rss_with_title(latin1, "caf\u00e9"), "", "caf\u00e9"},  // BOM wins
      {utf16le(rss_with_title("", "\xE9")), "", "\u00e9"},  // UTF-16 by its BOM
  };
  // The rows set out an order of precedence: a byte-order mark beats the XML declaration, and a
  // charset from the caller beats the declaration too, unless the bytes do not fit it. A byte that
  // remains invalid becomes U+FFFD instead of causing an error. The content type may be a full
  // header value or a bare charset name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(opt(parse_feed(c.body, c.content_type).title), c.want);
  }
}

TEST(FeedParser, JsonFeedWithDeclaredCharset) {
  const std::string doc = "{\"items\":[],\"title\":\"caf\xE9\"}";
  // JSON has no declaration of its own, so the charset parameter is what explains the byte E9.
  // Without it the text is taken as UTF-8, and the next line expects the replacement character.
  EXPECT_EQ(opt(parse_feed(doc, "application/json; charset=iso-8859-1").title), "caf\u00e9");
  EXPECT_EQ(opt(parse_feed(doc).title), "caf\uFFFD");
}

TEST(FeedParser, BrokenDocumentsGiveErrors) {
  static const struct {
    std::string body;
    const char* message;  // the start of the error's message
  } cases[] = {
      {"", "empty feed document"},
      {" \r\n\t", "empty feed document"},
      {"\xEF\xBB\xBF", "empty feed document"},
      // Malformed, and nothing of a feed to recover.
      {"<rss><channel></item></rss>", "malformed XML: Start-end tags mismatch at offset"},
      {"<rss><channel>", "malformed XML:"},
      {"<?xml version=\"1.0\"?>", "malformed XML: No document element found"},
      {"<html><body><p>Not found</body></html>", "malformed XML:"},
      {"<html><body><p>Not found</p></body></html>", "not a feed: the root element is <html>"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "not a feed: the root element is <svg>"},
      {"{\"items\": [", "malformed JSON:"},
      {"{\"items\": [1,]}", "malformed JSON:"},
      {"{\"title\": \"x\"}", "not a feed: JSON without"},
      {"[1, 2]", "not a feed: JSON without"},
      {"Hello, world", "not a feed: the document is neither XML nor JSON"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a feed: the document is neither"},
      {std::string(100000, '[') , "malformed JSON: nested deeper"},
      {"{" + std::string(1000, '[') + std::string(1000, ']') + "}", "malformed JSON: nested deeper"},
  };
  // The table separates several failures. White space or a lone byte-order mark counts as empty.
  // Broken HTML reports the XML error, but well-formed HTML reports the wrong root element. The
  // nesting limit is reported ahead of other JSON errors: the last row opens an array directly
  // after "{", which is invalid anyway, yet the depth message is expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    try {
      parse_feed(c.body);
      // Reached only if parse_feed returned normally; without this line a document wrongly
      // accepted would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
      // the message, such as an offset, is free to change.
      EXPECT_EQ(std::string(e.message()).rfind(c.message, 0), 0u) << e.message();
    }
  }
}

// Collects the addresses in link order so that a whole entry can be compared with one expected
// list.
std::vector<std::string> hrefs(const FeedEntry& e) {
  std::vector<std::string> out;
  for (const auto& l : e.links) out.push_back(l.href);
  return out;
}

// Relative links resolve against the xml:base of the elements around them
// (nested ones against each other), then against the document's URL.
TEST(FeedParser, RelativeLinksResolve) {
  // The base chain is built outside in: "/x/" on the root plus "posts/" on the channel gives
  // "/x/posts/a6.html", while a link with its own base "/top/" restarts at the host's root. The
  // document URL matters only when the bases do not already form an absolute address. If nothing
  // absolute is available, the href stays as written and a relative base is not partly applied.
  static const struct {
    const char* name;
    std::string doc;
    const char* document_url;
    std::vector<std::string> want;  // the first entry's links
  } cases[] = {
      {"rss link against the document", "<rss><channel><item><link>a6.html</link></item></channel></rss>",
       "http://h.test/blog/feed.xml", {"http://h.test/blog/a6.html"}},
      {"rss xml:base chain",
       "<rss xml:base=\"http://b.test/x/\"><channel xml:base=\"posts/\"><item>"
       "<link>a6.html</link><link xml:base=\"/top/\">b.html</link></item></channel></rss>",
       "http://ignored.test/feed", {"http://b.test/x/posts/a6.html", "http://b.test/top/b.html"}},
      {"rss atom:link", "<rss xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><item>"
       "<atom:link href=\"../a.html\"/></item></channel></rss>",
       "https://h.test/feeds/rss/", {"https://h.test/feeds/a.html"}},
      {"atom nested bases",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"https://c.test/base/\"><entry xml:base=\"../other/\">"
       "<link href=\"a6.html\"/><link rel=\"related\" xml:base=\"sub/\" href=\"?q=1\"/>"
       "<link href=\"//cdn.test/p\"/></entry></feed>",
       "", {"https://c.test/other/a6.html", "https://c.test/other/sub/?q=1", "https://cdn.test/p"}},
      {"atom relative base against the document",
       "<feed xml:base=\"/root/\"><entry><link href=\"a.html\"/></entry></feed>", "http://d.test/x/feed",
       {"http://d.test/root/a.html"}},
      {"written as is: absolute, other schemes, empty",
       "<feed><entry><link href=\"HTTP://Example.COM/A\"/><link href=\"mailto:x@y.test\"/>"
       "<link href=\"\"/></entry></feed>",
       "http://d.test/feed", {"HTTP://Example.COM/A", "mailto:x@y.test", ""}},
      {"no base at all", "<rss><channel><item><link>a6.html</link></item></channel></rss>", "", {"a6.html"}},
      {"relative base only", "<feed xml:base=\"/x/\"><entry><link href=\"a.html\"/></entry></feed>", "",
       {"a.html"}},
      {"json feed against the document",
       R"({"items":[{"url":"a6.html","external_url":"/elsewhere"}]})", "https://j.test/feeds/feed.json",
       {"https://j.test/feeds/a6.html", "https://j.test/elsewhere"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content type is left empty, so the format has to be recognised from the body itself, for
    // the JSON row as well.
    const Feed f = parse_feed(c.doc, "", c.document_url);
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_EQ(hrefs(f.entries[0]), c.want);
  }
}

// UTF-8 text in another encoding, by iconv.
std::string encode(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  // Four output bytes for each input byte is enough for UTF-32, where a single ASCII byte grows to
  // four. The extra 16 leave room for anything the encoder adds.
  std::string out(utf8.size() * 4 + 16, '\0');
  // iconv takes a non-const input pointer but only reads through it, so the cast does not lead to
  // a change of the caller's string.
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size(), out_left = out.size();
  char* dst = out.data();
  iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  // iconv lowers out_left as it writes, so the difference is the number of bytes produced. Cutting
  // to that length removes the unused zero padding, which would otherwise end up in the document.
  out.resize(out.size() - out_left);
  return out;
}

// Every way a document says its encoding: byte-order marks of all widths,
// and without a mark the first bytes of the XML declaration.
TEST(FeedParser, WideAndEbcdicEncodings) {
  // The title holds characters outside ASCII, including the euro sign, so a wrong guess at the
  // encoding shows up in the comparison and cannot pass by luck.
  const std::string doc = "<rss><channel><title>Fl\u00fcx \u20ac</title></channel></rss>";
  auto declared = [&](const char* enc) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(enc) + "\"?>" + doc;
  };
  // U+FEFF is held as UTF-8 text and put before the document, so encode turns it into the right
  // mark for each target. Rows without it must be recognised from the pattern of the first bytes,
  // because the label "UTF-16" or "UTF-32" does not give the byte order.
  static const std::string kBom = "\uFEFF";
  const struct {
    std::string body;
    const char* content_type;
  } cases[] = {
      {encode(kBom + doc, "UTF-32BE"), ""},
      {encode(kBom + doc, "UTF-32LE"), ""},
      {encode(kBom + doc, "UTF-16BE"), ""},
      {encode(kBom + doc, "UTF-16LE"), "application/xml"},
      {encode(declared("UTF-32"), "UTF-32BE"), ""},
      {encode(declared("UTF-32"), "UTF-32LE"), ""},
      {encode(declared("UTF-16"), "UTF-16BE"), ""},
      {encode(declared("UTF-16"), "UTF-16LE"), ""},
      // NULs between the letters: no 8-bit label can be right.
      {encode(declared("UTF-16"), "UTF-16LE"), "text/xml; charset=utf-8"},
      {encode(declared("UTF-16"), "UTF-16LE"), "text/xml; charset=utf-16"},
      {encode(declared("IBM1140"), "IBM1140"), ""},
      {encode(kBom + "{\"items\":[],\"title\":\"Fl\u00fcx \u20ac\"}", "UTF-16LE"), ""},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the NUL and non-ASCII bytes of the wide encodings, which keeps the
    // trace readable.
    SCOPED_TRACE(testing::PrintToString(c.body.substr(0, 12)) + " " + c.content_type);
    EXPECT_EQ(opt(parse_feed(c.body, c.content_type).title), "Fl\u00fcx \u20ac");
  }
}

// Malformed documents as feeds are found in the wild: what the recovering
// parser keeps is read.
TEST(FeedParser, MalformedFeedsAreRecovered) {
  // The second item is left open on purpose: each row adds its own ending, so the same text serves
  // for closed, cut-off and wrongly nested documents.
  const std::string items =
      "<item><title>One</title><link>https://r.test/1</link></item>"
      "<item><title>Two</title><link>https://r.test/2</link>";
  static const struct {
    const char* name;
    std::string doc;
    std::size_t entries;
  } cases[] = {
      {"mistyped end tag",
       "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed</title><language>en</langauge>" + items +
           "</item></channel></rss>", 2},
      {"truncated", "<rss version=\"2.0\"><channel><title>Feed</title>" + items + "</item></channel></rss", 2},
      {"truncated mid-item", "<rss version=\"2.0\"><channel><title>Feed</title>" + items, 2},
      {"unclosed CDATA",
       "<rss version=\"2.0\"><channel><title>Feed</title>" + items +
           "<description><![CDATA[<p>cut off</description></item></channel></rss>", 2},
      {"bare ampersand and undeclared prefix",
       "<rss><channel><title>Feed</title><item><title>A & B</title><link>https://r.test/1</link>"
       "<content:encoded>x</content:encoded></item>" + items + "</item></channel></rss>", 3},
      {"atom, truncated", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Feed</title><entry><title>One</title>"
                          "</entry><entry><title>Two</title><link href=\"https://r.test/2\"/></entry></fe", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Feed f = parse_feed(c.doc, "", "https://r.test/feed");
    EXPECT_EQ(opt(f.title), "Feed");
    ASSERT_EQ(f.entries.size(), c.entries);
    // Entries are counted from the end because one row puts an extra item before the shared two.
    // With 3 entries "One" is at index 1 and "Two" at index 2; with 2 entries they are at 0 and 1.
    EXPECT_EQ(opt(f.entries[c.entries - 2].title), "One");
    EXPECT_EQ(hrefs(f.entries[c.entries - 1]), std::vector<std::string>{"https://r.test/2"});
  }
}

// The recovering parser expands no entity and loads nothing from outside:
// neither a nested entity bomb nor a file or URL named by the document.
TEST(FeedParser, RecoveryExpandsNoEntitiesAndLoadsNothing) {
  test::TempDir dir;
  test::write_file(dir / "secret.txt", "top-secret-value");
  // This DTD declares an entity that points on to the secret file, so the text could reach the
  // title only if the DTD and then the file were both loaded.
  test::write_file(dir / "evil.dtd", "<!ENTITY leak SYSTEM \"file://" + (dir / "secret.txt").string() + "\">");
  // The counter is atomic because the handler may run on a server thread. It is declared before
  // srv, so it is destroyed after it and the handler's reference stays valid for the server's
  // whole life.
  std::atomic<int> hits{0};
  test::LocalServer srv;
  srv.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("<!ENTITY leak \"from-the-network\">", "application/xml-dtd");
  });
  srv.start();

  std::string bomb = "<!DOCTYPE rss [<!ENTITY l0 \"lollollollollollollollollollol\">";
  // Each level refers ten times to the one below, so fully expanding l12 would give 10^12 copies
  // of l0. Any attempt to do so would break the size or time limits checked below.
  for (int i = 1; i <= 12; ++i) {
    bomb += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&l" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]>";
  // The wrong end tag "</iten>" makes the document malformed and so sends it to the recovering
  // parser. The title comes before the damage, so it survives and shows what became of both entity
  // references.
  const std::string broken = "<title>Feed &leak; &l12;</title><item><title>One</title></iten></channel></rss>";
  const std::string cases[] = {
      bomb + "<rss><channel>" + broken,
      "<!DOCTYPE rss [<!ENTITY leak SYSTEM \"file://" + (dir / "secret.txt").string() + "\">]><rss><channel>" + broken,
      "<!DOCTYPE rss SYSTEM \"file://" + (dir / "evil.dtd").string() + "\"><rss><channel>" + broken,
      "<!DOCTYPE rss SYSTEM \"" + srv.url("/evil.dtd") + "\"><rss><channel>" + broken,
      "<!DOCTYPE rss [<!ENTITY leak SYSTEM \"" + srv.url("/leak") + "\">]><rss><channel>" + broken,
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc.substr(0, 80));
    const auto start = std::chrono::steady_clock::now();
    const Feed f = parse_feed(doc);
    // A fatal check, because the lines that follow dereference the title.
    ASSERT_TRUE(f.title);
    EXPECT_LT(f.title->size(), 100u) << f.title->substr(0, 100);
    EXPECT_EQ(f.title->find("secret"), std::string::npos);
    EXPECT_EQ(f.title->find("network"), std::string::npos);
    EXPECT_EQ(f.entries.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Checked after all the documents: a fetch whose result was thrown away would leave no trace in
  // the title, but it would still raise this count.
  EXPECT_EQ(hits.load(), 0);
}

// Atom content in base64: mode="base64" (0.3) and media types that are
// neither text nor XML (1.0); white space inside the base64 is ignored.
TEST(FeedParser, Base64ContentIsDecoded) {
  static const struct {
    const char* attributes;
    const char* text;
    const char* want;
  } cases[] = {
      {"type=\"text/html\" mode=\"base64\"", "PHA+U2VlIDQ1Ljc3LjEyLjk8L3A+", "<p>See 45.77.12.9</p>"},
      {"mode=\"Base64\"", "PHA+U2Vl\n  IDQ1Ljc3\r\n  LjEyLjk8L3A+\n", "<p>See 45.77.12.9</p>"},
      {"type=\"application/octet-stream\"", " aGVsbG8gd29ybGQ= ", "hello world"},
      {"type=\"application/pdf\"", "aGVsbG8gd29ybGQ", "hello world"},  // no padding
      {"type=\"text/plain\"", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ="},
      {"type=\"application/rss+xml\"", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ="},
      {"type=\"html\"", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ="},
      {"mode=\"escaped\"", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ="},
      {"mode=\"base64\"", "not base64!", "not base64!"},  // kept as written
      {"mode=\"base64\"", "/w==", "\uFFFD"},  // decoded bytes become valid UTF-8
  };
  // Content and summary get the same attributes and text, so both must follow the same decoding
  // rule. Missing padding is tolerated and the mode is matched without regard to case, but text
  // that is not base64 comes back unchanged instead of empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string doc = std::string("<feed><entry><content ") + c.attributes + ">" + c.text +
                            "</content><summary " + c.attributes + ">" + c.text + "</summary></entry></feed>";
    const Feed f = parse_feed(doc);
    EXPECT_EQ(opt(f.entries.at(0).content), c.want);
    EXPECT_EQ(opt(f.entries.at(0).summary), c.want);
  }
}

TEST(FeedParser, TooLargeDocumentIsRefused) {
  const std::string huge(detail::kMaxFeedBytes + 1, ' ');
  EXPECT_THROW(parse_feed(huge), Error);
}

// Hostile shapes that must neither crash nor blow up: very deep nesting, an
// entity bomb in the DTD (entities are not expanded), NUL bytes.
TEST(FeedParser, HostileDocumentsDoNotCrash) {
  std::string deep = "<rss><channel><item><description>";
  // Deep enough that a walk over the tree using one stack frame per level could exhaust the stack.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  deep += "</description></item></channel></rss>";
  const Feed f = parse_feed(deep);
  ASSERT_EQ(f.entries.size(), 1u);
  // Each level is written with 7 characters, "<a>" and "</a>", about 1,400,000 in all. The bound
  // of 1,200,000 proves the nested markup was kept while allowing for small differences in how it
  // is serialised.
  EXPECT_GT(f.entries[0].summary->size(), 200000u * 6);  // the markup, kept

  const char* bomb = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">]>
<rss><channel><title>&lol2;</title></channel></rss>)";
  // This document is well formed, so it covers the normal parsing path, whereas the earlier bomb
  // covers recovery. The reference comes back as its literal text.
  EXPECT_EQ(opt(parse_feed(bomb).title), "&lol2;");

  const std::string nul("<rss><channel><title>a\0b</title></channel></rss>", 46);
  // Either result is accepted, a parsed feed or an Error. What fails the test is a crash or an
  // exception of another type.
  EXPECT_NO_FATAL_FAILURE({
    try {
      parse_feed(nul);
    } catch (const Error&) {
    }
  });
}

}  // namespace
}  // namespace velka::ingest
