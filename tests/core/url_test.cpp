/*
 * Checks how text is parsed into a normalized Url, which texts are refused, which service bases
 * are acceptable and how relative references are resolved. Expected values are the normalized
 * forms, not the spelling of the input. The parser comes in a throwing and an optional-returning
 * form, and both must refuse the same texts.
 */
#include "shared/core/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/error.h"

namespace velka {
namespace {

// Scheme and host come out in lower case, dot segments are resolved, an empty path becomes "/" and
// a space becomes %20. In 0x7f.1 the last number fills the remaining three bytes, which gives
// 127.0.0.1.
TEST(Url, Parts) {
  static const struct {
    const char* text;
    const char* scheme;
    const char* host;
    // Set only when the host is a name; empty for IPv4 and IPv6 addresses and for the empty host
    // of a file URL.
    std::optional<std::string> domain;
    const char* path;
    // Without the leading "?". Empty when the URL has no query.
    std::optional<std::string> query;
    // The whole URL written back. Port and fragment are checked only through this text.
    const char* href;
  } cases[] = {
      {"HTTPS://Www.Example.COM/a/../b?x=1#f", "https", "www.example.com", "www.example.com", "/b",
       "x=1", "https://www.example.com/b?x=1#f"},
      {"http://example.com", "http", "example.com", "example.com", "/", std::nullopt,
       "http://example.com/"},
      {"http://0x7f.1:8080/p", "http", "127.0.0.1", std::nullopt, "/p", std::nullopt,
       "http://127.0.0.1:8080/p"},
      {"http://[::1]/", "http", "[::1]", std::nullopt, "/", std::nullopt, "http://[::1]/"},
      {"file:///etc/hosts", "file", "", std::nullopt, "/etc/hosts", std::nullopt, "file:///etc/hosts"},
      {"https://x.test/a b?amp", "https", "x.test", "x.test", "/a%20b", "amp", "https://x.test/a%20b?amp"},
      {"https://x.test//", "https", "x.test", "x.test", "//", std::nullopt, "https://x.test//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Url u = Url::parse(c.text);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.domain, c.domain);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.query, c.query);
    EXPECT_EQ(u.href, c.href);
  }
}

TEST(Url, Rejects) {
  // The explicit length of 16 keeps the zero byte and the "y" after it. Without it the string
  // would end at "/" and be a valid URL.
  for (const std::string& text : std::vector<std::string>{"", "not a url", "/relative/path", "http://a b/", "https://x.test:99999/",
                           "mailto:someone@example.com", std::string("http://x.test/\0y", 16)}) {
    EXPECT_FALSE(Url::try_parse(text)) << text;
    EXPECT_THROW(Url::parse(text), Error) << text;
  }
}

// The one rule for every service base a key or token is sent to.
TEST(Url, HttpsOrLoopbackBases) {
  static const struct {
    const char* base;
    bool want;
  } cases[] = {
      {"https://api.example.test/", true},   {"HTTPS://Api.Example.Test", true},
      {"http://127.0.0.1:8080", true},       {"http://127.9.9.9", true},
      {"http://0x7f.1", true},               {"http://[::1]:81", true},
      {"http://localhost:81/", true},        {"http://LOCALHOST", true},
      {"http://api.example.test", false},    {"http://127.0.0.1.example.test", false},
      {"http://127.example.test", false},    {"http://[::2]", false},
      {"ftp://127.0.0.1", false},            {"127.0.0.1:80", false},
      {"https://", false},                   {"", false},
      {" https://api.example.test", false},  {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_https_or_loopback(c.base), c.want) << c.base;
}

// References as feeds write them, resolved against a document URL.
TEST(Url, ResolvesReferences) {
  // The last segment of the base path and its query are dropped before joining, so "g" against
  // /b/c/d;p?q gives /b/c/g and "../g" also removes c. A base ending in "/" keeps its last
  // directory. A base that is not absolute resolves nothing.
  static const struct {
    const char* base;
    const char* reference;
    std::optional<std::string> want;
  } cases[] = {
      {"http://a.test/b/c/d;p?q", "g", "http://a.test/b/c/g"},
      {"http://a.test/b/c/d;p?q", "./g/", "http://a.test/b/c/g/"},
      {"http://a.test/b/c/d;p?q", "../g", "http://a.test/b/g"},
      {"http://a.test/b/c/d;p?q", "/g", "http://a.test/g"},
      {"http://a.test/b/c/d;p?q", "//other.test/g", "http://other.test/g"},
      {"http://a.test/b/c/d;p?q", "g?y#s", "http://a.test/b/c/g?y#s"},
      {"https://A.Test/feed/", "posts/1.html", "https://a.test/feed/posts/1.html"},
      {"http://a.test/b/", "https://c.test/x", "https://c.test/x"},
      {"not a url", "g", std::nullopt},
      {"/relative/base", "g", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    const std::optional<Url> u = Url::try_resolve(c.base, c.reference);
    EXPECT_EQ(u ? std::optional<std::string>(u->href) : std::nullopt, c.want);
  }
  // The length of 3 keeps the zero byte inside the reference; cut at that byte it would be a plain
  // "g", which resolves.
  EXPECT_FALSE(Url::try_resolve("http://a.test/", std::string_view("g\0h", 3)));
}

}  // namespace
}  // namespace velka
