#pragma once
// The readers module (readers/readers.h), loaded on first use from beside
// the running program, and from nowhere else. Thread-safe.
#include <string>
#include <string_view>

namespace velka::ingest::detail {

// The text of the PDF file at `path`. Throws velka::Error "pdf_extract
// failed" with the reason, or when the module cannot be loaded.
std::string pdf_file_text(const std::string& path);

// What a recovering parser keeps of the UTF-8 document, as well-formed XML;
// empty when nothing could be recovered. Throws velka::Error when the module
// cannot be loaded.
std::string recover_xml_document(std::string_view utf8);

}  // namespace velka::ingest::detail
