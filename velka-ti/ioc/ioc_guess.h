#pragma once
// Typing and storing bare indicator values by fixed tests, without regular
// expressions: used where a value arrives without a type (IOC files, STIX
// and TAXII imports). These tests differ from the list validators of
// ioc_lists.h on purpose: they accept other shapes and try the types in
// another order. Pure and thread-safe.
#include <optional>
#include <string>
#include <string_view>

namespace velka::ioc {

// The type word of a value (trimmed first), the first test that holds:
// cve ("CVE-" or "cve-" prefix), sha256/sha1/md5 (64/40/32 ASCII hex
// digits), url (lower-case "http://" or "https://" prefix), ip (four dotted
// groups of 1-3 ASCII digits, each at most 255, leading zeros allowed),
// domain (a "." and no blank, "/" or "@"), email (an "@" and a "."); else
// nothing.
std::optional<std::string_view> guess_ioc_type(std::string_view value);

// The stored form of a value of `type`: trimmed, and for md5, sha1, sha256
// and domain with ASCII letters lower-cased. Any other type word (known or
// not) only trims.
std::string normalize_ioc_value(std::string_view type, std::string_view value);

}  // namespace velka::ioc
