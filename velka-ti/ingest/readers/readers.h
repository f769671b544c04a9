#pragma once
// The document readers that need large libraries (poppler for PDF, libxml2
// and with it ICU for malformed XML) live in a module of their own, loaded
// only by the runs that read such a document; every other run of the
// program starts without loading those libraries. The interface is plain C
// so that nothing but bytes crosses it, and no exception escapes it.
#include <cstddef>

extern "C" {

// Receives output in pieces, in order.
typedef void (*velka_reader_sink)(void* context, const char* data, std::size_t size);

// The text of the PDF file at `path`, page by page in reading order, given to
// `sink`. Returns nullptr on success, else a static text saying why the
// file could not be read; `sink` may have been called before a failure.
const char* velka_pdf_file_text(const char* path, velka_reader_sink sink, void* context);

// The UTF-8 XML document `data` read by a recovering parser: no network, no
// DTD loading or defaulted attributes, no entity substitution. The root
// element of what was recovered, as well-formed XML, goes to `sink`.
// Returns 1 when something was recovered, 0 when nothing was (or memory ran
// out).
int velka_recover_xml(const char* data, std::size_t size, velka_reader_sink sink, void* context);

}  // extern "C"
