// Choosing a feed body's character encoding and turning it into UTF-8.
#include <string>
#include <string_view>

#include "shared/core/http.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest::detail {
namespace {

bool is_utf8_name(std::string_view name) {
  const std::string n = text::ascii_lower(name);
  return n == "utf-8" || n == "utf8" || n == "us-ascii" || n == "ascii";
}

bool is_wide_name(std::string_view name) {
  const std::string n = text::ascii_lower(name);
  return n.rfind("utf-16", 0) == 0 || n.rfind("utf-32", 0) == 0 || n.rfind("ucs-", 0) == 0 ||
         n == "utf16" || n == "utf32";
}

// Feeds labelled Latin-1 are written with Windows-1252 almost always (curly
// quotes and dashes in 0x80-0x9F); the superset reads both correctly.
std::string iconv_name(std::string_view name) {
  const std::string n = text::ascii_lower(name);
  if (n == "iso-8859-1" || n == "iso8859-1" || n == "latin1" || n == "latin-1" || n == "l1" ||
      n == "iso_8859-1")
    return "windows-1252";
  return std::string(name);
}

std::string decode_from(std::string_view bytes, std::string_view charset) {
  return http::decode_text(bytes, "text/plain; charset=" + iconv_name(charset));
}

// The charset of a Content-Type value ("...; charset=x"), or the value itself
// when it is a bare encoding name.
std::string charset_hint(std::string_view content_type) {
  content_type = text::trim(content_type);
  if (content_type.empty()) return "";
  const std::string lower = text::ascii_lower(content_type);
  auto at = lower.find("charset=");
  if (at == std::string::npos) {
    if (content_type.find_first_of("/;= ") != std::string_view::npos) return "";
    return std::string(content_type);
  }
  std::string_view v = content_type.substr(at + 8);
  v = v.substr(0, v.find(';'));
  v = text::trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

std::string declared_xml_encoding(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  if (bytes.substr(i, 5) != "<?xml") return "";
  std::string_view decl = bytes.substr(i, 512);
  decl = decl.substr(0, decl.find("?>"));
  auto at = decl.find("encoding");
  if (at == std::string_view::npos) return "";
  std::size_t p = at + 8;
  while (p < decl.size() && (decl[p] == ' ' || decl[p] == '=' || decl[p] == '\t')) ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return "";
  const char quote = decl[p++];
  auto end = decl.find(quote, p);
  if (end == std::string_view::npos || end - p > 40) return "";
  return std::string(decl.substr(p, end - p));
}

WideEncoding wide_encoding(std::string_view bytes, bool xml) {
  static const WideEncoding kMarks[] = {
      // Byte-order marks; the UTF-32LE mark starts like the UTF-16LE one.
      {{"\xFF\xFE\0\0", 4}, "UTF-32LE", 4},
      {{"\0\0\xFE\xFF", 4}, "UTF-32BE", 4},
      {"\xFF\xFE", "UTF-16LE", 2},
      {"\xFE\xFF", "UTF-16BE", 2},
  };
  // Without a mark, an XML document in these encodings still starts with
  // "<" (of "<?xml" in the 16-bit ones, as 32-bit NULs are unambiguous).
  static const WideEncoding kFirstBytes[] = {
      {{"\0\0\0<", 4}, "UTF-32BE", 0},
      {{"<\0\0\0", 4}, "UTF-32LE", 0},
      {{"\0<\0?", 4}, "UTF-16BE", 0},
      {{"<\0?\0", 4}, "UTF-16LE", 0},
  };
  for (const auto& m : kMarks)
    if (bytes.substr(0, m.start.size()) == m.start) return m;
  if (xml)
    for (const auto& m : kFirstBytes)
      if (bytes.substr(0, m.start.size()) == m.start) return m;
  return {};
}

bool is_ebcdic_xml(std::string_view bytes) { return bytes.substr(0, 4) == "\x4C\x6F\xA7\x94"; }

std::string decode_document(std::string_view bytes, std::string_view content_type, bool xml) {
  // A byte-order mark settles the encoding whatever the labels say, and so
  // do first bytes with NULs: no 8-bit label can describe them.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return text::to_valid_utf8(bytes.substr(3));
  if (const WideEncoding wide = wide_encoding(bytes, xml); !wide.name.empty())
    return decode_from(bytes.substr(wide.mark), wide.name);

  const std::string hint = charset_hint(content_type);
  if (xml && is_ebcdic_xml(bytes)) {
    // The declaration names the code page; any EBCDIC one reads it.
    std::string declared = declared_xml_encoding(decode_from(bytes.substr(0, 512), "IBM037"));
    if (!hint.empty() && !is_utf8_name(hint)) return decode_from(bytes, hint);
    return decode_from(bytes, declared.empty() ? std::string("IBM037") : declared);
  }
  // A declaration we could read as ASCII cannot be in a 16/32-bit encoding.
  std::string declared = xml ? declared_xml_encoding(bytes) : "";
  if (is_wide_name(declared)) declared.clear();

  if (!hint.empty() && !is_utf8_name(hint)) return decode_from(bytes, hint);
  if (hint.empty() && !declared.empty() && !is_utf8_name(declared)) return decode_from(bytes, declared);
  // UTF-8 by label or by default. A body labelled UTF-8 that is not, while
  // its declaration names another encoding, is read by the declaration.
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  if (!declared.empty() && !is_utf8_name(declared)) return decode_from(bytes, declared);
  return text::to_valid_utf8(bytes);
}

}  // namespace velka::ingest::detail
