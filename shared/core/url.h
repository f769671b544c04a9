#pragma once
// Parsed absolute URLs, on libcurl's URL parser.
//
// libcurl is close to, but not the same as, the WHATWG URL standard that
// browsers follow. Where they differ, these results follow libcurl:
// - any scheme followed by "//" is accepted, but schemes without slashes
//   ("mailto:x") and relative references are rejected (WHATWG accepts the
//   first and resolves the second against a base);
// - host names are not IDNA-mapped: a non-ASCII host stays UTF-8 (WHATWG
//   gives punycode) and only its ASCII letters are lower-cased here;
// - numeric IPv4 forms are normalised ("0x7f.1" -> "127.0.0.1") as in
//   WHATWG, but a dotted host whose last label is a number yet not a valid
//   address ("1.2.3.4.5") is kept as a host name instead of failing;
// - a blank or non-ASCII byte in the path or query is percent-encoded, but
//   blanks in the host or fragment are rejected; a backslash is not read as
//   "/" and an empty query ("?") is dropped from `href`.
#include <optional>
#include <string>
#include <string_view>

namespace velka {

struct Url {
  // Lower case, without "://" ("https").
  std::string scheme;
  // Lower case (ASCII letters); "" when the URL has none ("file:///x").
  // IPv6 addresses keep their brackets.
  std::string host;
  // The host when it is a domain name; nothing for an IP-address host or
  // an empty one.
  std::optional<std::string> domain;
  // "/" when none is written; without query and fragment.
  std::string path;
  // Without the "?"; nothing when the URL has none.
  std::optional<std::string> query;
  // The whole URL as libcurl writes it back, with the lower-case host.
  std::string href;

  // Throws velka::Error with libcurl's reason when `text` is not an
  // absolute URL it accepts (a NUL byte is never accepted).
  static Url parse(std::string_view text);
  // Nothing instead of the error.
  static std::optional<Url> try_parse(std::string_view text);
  // `reference` (relative or absolute) resolved against the absolute URL
  // `base` by libcurl's reference resolution; nothing when `base` is not an
  // absolute URL or the result is not one.
  static std::optional<Url> try_resolve(std::string_view base, std::string_view reference);
};

// `value` percent-encoded except for the unreserved characters (letters,
// digits, "-", ".", "_", "~"), for a path segment or a form field.
std::string percent_encode(std::string_view value);

// True for a service base that requests carrying a key or token may go to:
// an https URL with a host, or an http URL whose host is a loopback address
// (127.0.0.0/8, [::1]) or localhost, as a local stand-in of the service
// uses. Every setting that replaces a service's base is checked with it.
bool is_https_or_loopback(std::string_view base);

}  // namespace velka
