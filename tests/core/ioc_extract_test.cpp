/*
 * Pins down which indicators are pulled out of free text, in what order and spelling, and which
 * are dropped as noise. A small helper reduces each candidate to its type and value, so a whole
 * result is compared with a table row at once. Further tests cover the yes-or-no question for a
 * single string and a noise table supplied by the caller instead of the default.
 */
#include "shared/core/ioc_extract.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velka::ioc {
namespace {

using Found = std::vector<std::pair<std::string, std::string>>;  // (type, value)

// Keeps the extractor's order and its repeats, so both are part of what the rows compare.
Found extract(std::string_view text, const NoiseHosts& noise = default_noise_hosts()) {
  Found out;
  for (const IocCandidate& c : extract_iocs(text, noise)) out.emplace_back(c.ioc_type, c.value);
  return out;
}

// 32, 40 and 64 hex digits: the length alone decides the type of a digest.
const std::string kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kSha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Results come grouped by type, not by place in the text: the digest row lists sha256 first but
// expects md5, sha1, sha256, and an address comes before the URL that holds it. Within one type
// the order of the text is kept.
TEST(ExtractIocs, Cases) {
  static const struct {
    const char* what;
    // A std::string so that the row with a NUL keeps what follows it: 7 + 1 + 1 + 7 = 16 bytes.
    std::string text;
    Found want;
  } cases[] = {
      {"empty", "", {}},
      {"public ip", "C2 at 8.8.8.8.", {{"ip", "8.8.8.8"}}},
      {"private and reserved ranges",
       "10.0.0.5 172.20.1.1 192.168.1.1 127.0.0.1 0.1.2.3 100.100.1.1 169.254.0.1 198.19.0.1 "
       "224.0.0.1 255.255.255.255 192.0.2.7 198.51.100.1 203.0.113.9",
       {}},
      {"just outside the ranges",
       "172.32.0.1 100.128.0.1 100.63.0.1 192.0.0.1 172.15.0.1",
       {{"ip", "172.32.0.1"}, {"ip", "100.128.0.1"}, {"ip", "100.63.0.1"}, {"ip", "192.0.0.1"},
        {"ip", "172.15.0.1"}}},
      {"leading zero fails the strict parse", "01.2.3.4", {}},
      {"octet out of range", "1.2.3.256 and 300.1.1.1", {}},
      {"longer dotted runs", "version 1.2.3.4.5", {{"ip", "1.2.3.4"}}},
      {"defanged dots",
       "1.2.3[.]4, 1[.]2[.]3[.]4, 5(.)6(.)7(.)8 and 9[dot]9[dot]9[dot]9",
       {{"ip", "1.2.3.4"}, {"ip", "1.2.3.4"}, {"ip", "5.6.7.8"}, {"ip", "9.9.9.9"}}},
      {"word boundaries are Unicode",
       "v8.8.8.8 é9.9.9.9 恶意地址1.1.1.1 地址：4.4.4.4。",
       {{"ip", "4.4.4.4"}}},
      {"non-ASCII digits match the pattern but never parse",
       "٨.1.2.3.4 ８.８.８.８", {}},
      {"digests of each length, grouped by type",
       "sha256 " + kSha256 + " sha1 " + kSha1 + " md5 " + kMd5 + ".",
       {{"md5", kMd5}, {"sha1", kSha1}, {"sha256", kSha256}}},
      {"digest case is kept", "hash: D41D8CD98F00B204E9800998ECF8427E,",
       {{"md5", "D41D8CD98F00B204E9800998ECF8427E"}}},
      {"other hex lengths and glued digests give nothing",
       std::string(50, 'a') + " " + kMd5 + "0 g" + kMd5 + " é" + kMd5 + " " + kMd5 + "_x",
       {}},
      {"repeats are all reported", kMd5 + " and again " + kMd5, {{"md5", kMd5}, {"md5", kMd5}}},
      {"defanged schemes", "hxxps://evil.example/a hxxp://evil.example/b",
       {{"url", "https://evil.example/a"}, {"url", "http://evil.example/b"}}},
      {"trailing punctuation",
       "(see https://evil.example/a). [https://evil.example/b], <a href=\"https://evil.example/c\">"
       " 'https://evil.example/d'",
       {{"url", "https://evil.example/a"}, {"url", "https://evil.example/b"},
        {"url", "https://evil.example/c"}, {"url", "https://evil.example/d"}}},
      {"front pages are dropped",
       "https://evil.example https://evil.example/ https://evil.example/?q=1 https://evil.example/a",
       {{"url", "https://evil.example/a"}}},
      {"static assets are dropped",
       "https://e.example/wp-content/x https://e.example/IMG/a https://e.example/app.JS "
       "https://e.example/a.css?v=2 https://e.example/app.jsx",
       {{"url", "https://e.example/app.jsx"}}},
      {"noise hosts and their subdomains",
       "https://www.googletagmanager.com/ns.html?id=1 https://disqus.com/embed/x "
       "https://sub.schema.org/Thing https://notschema.org/Thing",
       {{"url", "https://notschema.org/Thing"}}},
      {"loopback urls", "http://localhost:8080/x http://127.0.0.1/x", {}},
      {"an address inside a url", "http://8.8.8.8/x.php",
       {{"ip", "8.8.8.8"}, {"url", "http://8.8.8.8/x.php"}}},
      {"unparsable url is kept as written", "http://[unclosed/x", {{"url", "http://[unclosed/x"}}},
      {"scheme is case-sensitive and needs a boundary",
       "HTTP://evil.example/a xhttp://evil.example/b", {}},
      {"non-ASCII path and text around",
       "威胁情报 https://evil.example/路径 更多", {{"url", "https://evil.example/路径"}}},
      {"only the article types are extracted",
       "bad[at]evil[.]example user@evil.example CVE-2024-1234 evil(dot)example evil.example",
       {}},
      {"invalid UTF-8 does not hide the rest", "\xff\xfe 8.8.8.8 \xc3 " + kMd5 + " \xed\xa0\x80",
       {{"ip", "8.8.8.8"}, {"md5", kMd5}}},
      {"embedded NUL", std::string("8.8.8.8\0 1.1.1.1", 16), {{"ip", "8.8.8.8"}, {"ip", "1.1.1.1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract(c.text), c.want) << c.what;
  }
}

// A defanged spelling is enough for a yes, even where the extractor reports nothing:
// "evil-c2[.]com" is a domain, a type it does not produce. Private addresses, noise hosts and a
// 41-digit hex run remain a no.
TEST(HoldsIoc, WhatTheExtractorWouldReportOrADefangedForm) {
  static const struct {
    std::string text;
    bool want;
  } cases[] = {
      {"45.77.12.9", true},
      {"10.0.0.5", false},
      {kMd5, true},
      {kSha1 + "0", false},
      {"https://evil.example/gate.php", true},
      {"https://www.googletagmanager.com/gtm.js", false},
      {"evil-c2[.]com", true},
      {"hxxp://x", true},
      {"Home", false},
      {"", false},
      {"\xff 45.77.12.9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_ioc(c.text), c.want) << c.text;
}

TEST(ExtractIocs, CallerNoiseTable) {
  // Only the first role is filled. The caller's table replaces the default one instead of adding
  // to it, so googletagmanager.com, noise by default, is reported here.
  const NoiseHosts own{"tracker.test", {}, {}, {}, {}, {}};
  EXPECT_EQ(extract("https://cdn.tracker.test/p https://googletagmanager.com/x", own),
            (Found{{"url", "https://googletagmanager.com/x"}}));
  // Empty roles match nothing, not even hosts ending in a dot.
  EXPECT_FALSE(is_noise_url("example.", "/x", own));
  EXPECT_FALSE(is_noise_url("", "/x", own));
  // Hosts compare without regard to case, and a subdomain counts only after a dot, which is why
  // eviltracker.test below does not match.
  EXPECT_TRUE(is_noise_url("CDN.Tracker.Test", "/x", own));
  EXPECT_FALSE(is_noise_url("eviltracker.test", "/x", own));
}

}  // namespace
}  // namespace velka::ioc
