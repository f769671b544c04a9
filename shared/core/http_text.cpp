// Reading a response: header lookup, status texts and charset decoding.
#include <iconv.h>

#include <cerrno>

#include "shared/core/error.h"
#include "shared/core/http.h"
#include "shared/core/text.h"

namespace velka::http {

namespace {

using text::ascii_lower;
using text::iequals_ascii;
using text::trim_ascii;

// Turns the raw parts of a finished response into readable text and error messages. Body decoding
// runs from the Content-Type value through charset extraction to an iconv conversion, and falls
// back to UTF-8 repair when no usable charset is found. Excerpts for error messages reuse that
// decoding on a bounded prefix of the body. Status texts and status errors share one formatter
// over a fixed phrase table, so their wording agrees. No mutable state is kept between calls.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The charset parameter of a Content-Type value, or "" when there is none
// or it does not look like an encoding name (the name reaches iconv_open).
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    std::size_t next = rest.find(';');
    std::string_view param = trim_ascii(rest.substr(0, next));
    // Advances to the next separator before any continue, or the loop would never end. In
    // "text/html; a=b; charset=x" the first ';' is at 9 and next is 4, so pos becomes 14, the
    // second ';'.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !iequals_ascii(trim_ascii(param.substr(0, eq)), "charset")) {
      continue;
    }
    std::string_view value = trim_ascii(param.substr(eq + 1));
    // The size test keeps a lone quote from counting as a pair; it is then refused by the
    // character check below.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The first charset parameter decides: if its value is refused, later ones are not tried and
    // the caller reads the body as UTF-8.
    if (value.empty() || value.size() > 40) return "";
    for (char c : value) {
      // A slash is not accepted, so iconv suffixes such as //TRANSLIT cannot come in through the
      // header.
      bool ok = (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z') ||
                c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
      if (!ok) return "";
    }
    return std::string(value);
  }
  return "";
}

// Converts `in` from the encoding behind `cd` to UTF-8; undecodable bytes
// become U+FFFD one at a time.
std::string convert(iconv_t cd, std::string_view in) {
  std::string out;
  // Only a first guess, since E2BIG grows it. Bytes below `used` are finished output; the rest is
  // scratch space.
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  std::size_t used = 0;
  bool flushing = false;
  for (;;) {
    // Recomputed each round because a resize may have moved the buffer.
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &dst, &dst_left)
                              : iconv(cd, &src, &src_left, &dst, &dst_left);
    int err = errno;
    used = out.size() - dst_left;
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // emit any shift-state reset of stateful encodings
      continue;
    }
    // iconv has already moved src past what it converted, so the next round resumes there with
    // more room.
    if (err == E2BIG) {
      out.resize(out.size() * 2);
    } else if (err == EILSEQ && src_left > 0) {
      // Drops the scratch tail so the replacement lands right after the good output, then skips
      // one input byte. As US-ASCII, "a\xFFb" gives 'a', U+FFFD and 'b', five bytes in all.
      out.resize(used);
      out.append(kReplacement);
      used = out.size();
      out.resize(used + src_left * 2 + 16);
      ++src;
      --src_left;
    } else {  // EINVAL: the input ends inside a sequence
      // The whole unfinished tail becomes a single U+FFFD.
      out.resize(used);
      out.append(kReplacement);
      return out;
    }
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string decode_text(std::string_view body, std::string_view content_type) {
  std::string charset = charset_of(content_type);
  if (charset.empty() || iequals_ascii(charset, "utf-8") || iequals_ascii(charset, "utf8")) {
    return text::to_valid_utf8(body);
  }
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return text::to_valid_utf8(body);
  std::string out = convert(cd, body);
  iconv_close(cd);
  return out;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    // A field present with an empty value returns an empty string, which differs from nullopt for
    // an absent one.
    if (iequals_ascii(field, name)) return value;
  }
  return std::nullopt;
}

std::string Response::text() const { return decode_text(body, content_type); }

std::string body_excerpt(const Response& response) {
  // Decoding a prefix is enough: no encoding takes more than four bytes for
  // a character, so this one decodes to more than the excerpt.
  const std::string_view raw = std::string_view(response.body).substr(0, 8 * kBodyExcerptBytes);
  const std::string decoded = decode_text(raw, response.content_type);
  const std::string_view shown = text::cut_at_byte_limit(decoded, kBodyExcerptBytes);
  std::string out = text::for_terminal(shown);
  // Either cut counts: decoded text over the excerpt limit, or a body longer than the 8192-byte
  // prefix. The size reported is that of the undecoded body.
  if (shown.size() < decoded.size() || raw.size() < response.body.size()) {
    out += " [... cut, " + std::to_string(response.body.size()) + " bytes in all]";
  }
  return out;
}

namespace {

std::string status_with_phrase(long status) {
  std::string_view reason = reason_phrase(status);
  return std::to_string(status) + ' ' +
         std::string(reason.empty() ? std::string_view("<unknown status code>") : reason);
}

}  // namespace

std::string Response::status_text() const { return status_with_phrase(status); }

std::string status_error(long status, std::string_view url) {
  return "HTTP " + status_with_phrase(status) + " for " + std::string(url);
}

void Response::check_status() const {
  // An unfollowed redirect throws too, since 3xx is outside 200-299.
  if (!ok()) throw Error(status_error(status, url));
}

std::string_view reason_phrase(long status) {
  static const struct {
    long code;
    const char* reason;
  } phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
      {205, "Reset Content"}, {206, "Partial Content"}, {300, "Multiple Choices"},
      {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {425, "Too Early"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"},
      {511, "Network Authentication Required"},
  };
  for (const auto& p : phrases) {
    // The view points at a string literal, so it stays valid after the call.
    if (p.code == status) return p.reason;
  }
  return "";
}

}  // namespace velka::http
