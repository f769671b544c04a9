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

// A PDF document read from bytes in memory, which poppler uses where they
// are: they must stay unchanged and alive until the document is closed.
typedef struct velka_pdf velka_pdf;

// What the PDF functions return.
enum {
  VELKA_PDF_OK = 0,
  VELKA_PDF_NOT_PDF = 1,    // not a PDF, or one too damaged to open
  VELKA_PDF_LOCKED = 2,     // encrypted, and a password is needed
  VELKA_PDF_NO_MEMORY = 3,  // an allocation failed
  VELKA_PDF_FAILED = 4,     // poppler failed otherwise
  VELKA_PDF_NO_PAGE = 5,    // the page cannot be read at all
};

// Opens the `size` bytes at `data`; on VELKA_PDF_OK, *out is the document,
// else null.
int velka_pdf_open(const char* data, std::size_t size, velka_pdf** out);
// Its number of pages.
int velka_pdf_page_count(const velka_pdf* pdf);
// The text of page `index` (from 0) in reading order, given to `sink`
// (nothing for a page without text). `sink` may have been called before a
// failure.
int velka_pdf_page_text(velka_pdf* pdf, int index, velka_reader_sink sink, void* context);
void velka_pdf_close(velka_pdf* pdf);

// The UTF-8 XML document `data` read by a recovering parser: no network, no
// DTD loading or defaulted attributes, no entity substitution. The root
// element of what was recovered, as well-formed XML, goes to `sink`.
// Returns 1 when something was recovered, 0 when nothing was (or memory ran
// out).
int velka_recover_xml(const char* data, std::size_t size, velka_reader_sink sink, void* context);

}  // extern "C"
