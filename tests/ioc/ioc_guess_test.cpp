/*
 * Two table-driven tests fix how a bare value is given an indicator type and how a value is
 * normalized once its type is known. Each row holds an input and its exact result, and a failed
 * row prints its input or type while the loop goes on to the rest.
 */
#include "velka-ti/ioc/ioc_guess.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velka::ioc {
namespace {

// nullopt means that no type fits. The CVE prefix counts only when wholly upper or wholly lower
// case, digests need exactly 32, 40 or 64 hex digits, and an address part above 255 makes the
// value fall through to domain.
TEST(GuessIocType, Cases) {
  using T = std::optional<std::string_view>;
  const std::string hex64(64, 'a');
  static const struct {
    std::string in;
    T want;
  } cases[] = {
      {"  CVE-2024-1234 \n", "cve"},
      {"cve-2024-1234", "cve"},
      {"Cve-2024-1234", std::nullopt},
      {"CVE-X", "cve"},
      {"CVE-", "cve"},
      {std::string(64, 'a'), "sha256"},
      {std::string(64, 'F'), "sha256"},
      {std::string(63, 'a'), std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {std::string(63, 'a') + "g", std::nullopt},
      {std::string(63, 'a') + ".", "domain"},  // falls through to the later tests
      {std::string(40, '0'), "sha1"},
      {std::string(32, 'D'), "md5"},
      {"http://x", "url"},
      {"https://x", "url"},
      {"HTTP://X.EXAMPLE/a", std::nullopt},
      {"8.8.8.8", "ip"},
      {"010.001.000.001", "ip"},
      {"10.0.0.1", "ip"},
      {"1.2.3", "domain"},
      {"1.2.3.4.5", "domain"},
      {"256.1.1.1", "domain"},
      {"1.2.3.999", "domain"},
      {"1..2.3", "domain"},
      {"evil.example", "domain"},
      {"a.b", "domain"},
      {"user@mail.example", "email"},
      {"a@b.", "email"},
      {"evil example.com", std::nullopt},
      {"word", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(guess_ioc_type(c.in), c.want) << c.in;
}

// Blanks around a value are dropped even for an unknown type, but only digests and domains are
// lowered: a URL path or a mail name keeps its case.
TEST(NormalizeIocValue, Cases) {
  static const struct {
    const char* type;
    const char* value;
    const char* want;
  } cases[] = {
      {"md5", "  D41D8cd98F00B204E9800998ECF8427E ", "d41d8cd98f00b204e9800998ecf8427e"},
      {"sha1", "ABC", "abc"},
      {"sha256", "ABC", "abc"},
      {"domain", " Evil.EXAMPLE ", "evil.example"},
      {"domain", "ÉVIL.example", "Évil.example"},  // ASCII letters only
      {"url", " HTTP://Evil.Example/A ", "HTTP://Evil.Example/A"},
      {"email", "User@Example.COM", "User@Example.COM"},
      {"cve", " cve-2024-1 ", "cve-2024-1"},
      {"ip", " 8.8.8.8 ", "8.8.8.8"},
      {"other", " ABC ", "ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_ioc_value(c.type, c.value), c.want) << c.type;
}

}  // namespace
}  // namespace velka::ioc
