/*
 * Assigns a type to a bare value through an ordered chain of cheap tests, and brings a value of
 * known type into its stored form. The order carries meaning, because several tests accept the
 * same text and the first match wins.
 */
#include "velka-ti/ioc/ioc_guess.h"

#include <algorithm>

#include "shared/core/ioc_types.h"
#include "shared/core/text.h"

namespace velka::ioc {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view s) { return std::all_of(s.begin(), s.end(), is_hex); }

bool is_dotted_quad(std::string_view s) {
  int parts = 0;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    // An empty group covers a leading, trailing or doubled dot. The length limit keeps the number
    // below at 999 or less, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

}  // namespace

std::optional<std::string_view> guess_ioc_type(std::string_view value) {
  const std::string_view t = text::trim(value);
  const std::size_t n = t.size();
  if (n > 3) {
    if (t.starts_with("CVE-") || t.starts_with("cve-")) return kTypeCve;
    if (n == 64 && all_hex(t)) return kTypeSha256;
    if (n == 40 && all_hex(t)) return kTypeSha1;
    if (n == 32 && all_hex(t)) return kTypeMd5;
    if (t.starts_with("http://") || t.starts_with("https://")) return kTypeUrl;
  }
  if (is_dotted_quad(t)) return kTypeIp;
  if (contains(t, '.') && !contains(t, ' ') && !contains(t, '/') && !contains(t, '@')) return kTypeDomain;
  if (contains(t, '@') && contains(t, '.')) return kTypeEmail;
  return std::nullopt;
}

std::string normalize_ioc_value(std::string_view type, std::string_view value) {
  const std::string_view t = text::trim(value);
  if (type == kTypeMd5 || type == kTypeSha1 || type == kTypeSha256 || type == kTypeDomain) {
    return text::ascii_lower(t);
  }
  return std::string(t);
}

}  // namespace velka::ioc
