#pragma once
// The vocabulary of indicator types: the eight lower-case words that the
// `type` column of `iocs` (and `ioc_type` of `ioc_enrichment`) holds. Every
// writer uses these constants; readers compare the words exactly.
#include <array>
#include <string>
#include <string_view>

namespace velka::ioc {

inline constexpr std::string_view kTypeIp = "ip";          // IPv4, dotted decimal
inline constexpr std::string_view kTypeUrl = "url";        // absolute URL
inline constexpr std::string_view kTypeMd5 = "md5";        // 32 hex digits
inline constexpr std::string_view kTypeSha1 = "sha1";      // 40 hex digits
inline constexpr std::string_view kTypeSha256 = "sha256";  // 64 hex digits (lists: other lengths too)
inline constexpr std::string_view kTypeEmail = "email";
inline constexpr std::string_view kTypeDomain = "domain";  // a host name
inline constexpr std::string_view kTypeCve = "cve";

inline constexpr std::array<std::string_view, 8> kIocTypes = {
    kTypeIp, kTypeUrl, kTypeMd5, kTypeSha1, kTypeSha256, kTypeEmail, kTypeDomain, kTypeCve};

// True when `word` is exactly one of the eight type words (case matters).
inline bool is_ioc_type(std::string_view word) {
  for (std::string_view t : kIocTypes) {
    if (t == word) return true;
  }
  return false;
}

// One indicator ready to be stored, owned by whoever builds the list.
struct IocCandidate {
  std::string value;     // as it will be stored
  std::string ioc_type;  // one of kIocTypes

  bool operator==(const IocCandidate&) const = default;
};

}  // namespace velka::ioc
