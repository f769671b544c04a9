// libFuzzer target for the article indicator extraction.
//
// Besides "no crash, no sanitizer report", it checks the fast scanners of
// the extraction against a plain oracle: refang with string replacement,
// then Regex::find_all of each pattern over the whole text and the same
// filters. Any difference aborts.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] ioc_extract
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/ioc_extract.h"
#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "shared/core/url.h"

namespace {

using namespace velka;
using Found = std::vector<std::pair<std::string, std::string>>;

// Replaces in one pass from left to right and does not look again at what it wrote: "[[.]]"
// becomes "[.]" and stays so. The search text must not be empty, as an empty one would match at
// the same place for ever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t last = 0;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, last)) {
    out.append(s, last, at - last);
    out.append(to);
    last = at + from.size();
  }
  out.append(s, last, std::string::npos);
  s = out;
}

bool keep_url(std::string_view& m) {
  auto strip = [](char c) { return std::string_view("\"')],.>").find(c) != std::string_view::npos; };
  while (!m.empty() && strip(m.front())) m.remove_prefix(1);
  while (!m.empty() && strip(m.back())) m.remove_suffix(1);
  std::string lower = text::ascii_lower(m.substr(0, 8));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
  auto parts = Url::try_parse(m);
  // A URL that cannot be parsed is kept; only a parsed one can be dropped as noise.
  return !(parts && ioc::is_noise_url(parts->host, parts->path));
}

// Lists the finds by type (ip, md5, sha1, sha256, url), within a type in text order, and keeps
// repeats. The caller compares whole vectors, so extract_iocs has to give the same order and the
// same repeats.
Found oracle(std::string_view input) {
  std::string s = text::to_valid_utf8(input);
  replace_all(s, "hxxps://", "https://");
  replace_all(s, "hxxp://", "http://");
  replace_all(s, "[.]", ".");
  replace_all(s, "(.)", ".");
  replace_all(s, "[dot]", ".");
  static const Regex ip(R"(\b(?:(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\.){3}(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\b)");
  // The word boundaries on both sides admit only a run of exactly this length, so a 40-digit hash
  // is not also reported as an md5.
  static const Regex md5(R"(\b[a-fA-F0-9]{32}\b)");
  static const Regex sha1(R"(\b[a-fA-F0-9]{40}\b)");
  static const Regex sha256(R"(\b[a-fA-F0-9]{64}\b)");
  static const Regex url(R"(\bhttps?://[^\s"'<>]+)");
  Found out;
  for (const auto& m : ip.find_all(s)) {
    if (ioc::is_public_ipv4(m.str())) out.emplace_back("ip", m.str());
  }
  for (const auto& m : md5.find_all(s)) out.emplace_back("md5", m.str());
  for (const auto& m : sha1.find_all(s)) out.emplace_back("sha1", m.str());
  for (const auto& m : sha256.find_all(s)) out.emplace_back("sha256", m.str());
  for (const auto& m : url.find_all(s)) {
    std::string_view v = m.str();
    if (keep_url(v)) out.emplace_back("url", v);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Found got;
  for (const auto& c : ioc::extract_iocs(input)) got.emplace_back(c.ioc_type, c.value);
  Found want = oracle(input);
  // Aborting makes libFuzzer record the input as a crash; both lists are printed first, to show
  // where they part.
  if (got != want) {
    std::fprintf(stderr, "extraction differs from the find-all oracle: got %zu, want %zu\n",
                 got.size(), want.size());
    for (const auto& [t, v] : got) std::fprintf(stderr, "  got  %s %s\n", t.c_str(), v.c_str());
    for (const auto& [t, v] : want) std::fprintf(stderr, "  want %s %s\n", t.c_str(), v.c_str());
    std::abort();
  }
  // The quick test used by the text clean-ups agrees with the extraction.
  const bool defanged = input.find("hxxp") != std::string_view::npos ||
                        input.find("[.]") != std::string_view::npos ||
                        input.find("(.)") != std::string_view::npos ||
                        input.find("[dot]") != std::string_view::npos;
  // A defanging mark in the raw input is enough for holds_ioc, even when nothing is extracted: for
  // "a[.]b" the oracle's list is empty, yet the answer must be true.
  if (ioc::holds_ioc(input) != (defanged || !want.empty())) {
    std::fprintf(stderr, "holds_ioc disagrees with the extraction (%zu found, defanged %d)\n",
                 want.size(), defanged ? 1 : 0);
    std::abort();
  }
  return 0;
}
