// Reading malformed XML with libxml2's recovering parser, behind the readers
// module's C interface. The strict parse stays first; this path runs only
// for documents it refused, and hands back what it recovers as well-formed
// XML again, so that one tree model serves both.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <mutex>
#include <new>

#include "velka-ti/ingest/readers/readers.h"

namespace {

// Nothing outside the document is ever read, whatever a DTD names.
xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void ignore_error(void*, xmlErrorPtr) {}

void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external);
  });
}

struct CtxtFree {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};
struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct BufferFree {
  void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};

// Recover what can be recovered; no network, no DTD loading or defaulted
// attributes, and no entity substitution (references stay references, so
// nested entities cannot multiply the text). Depth stays under libxml2's
// default bound.
constexpr int kOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int recover(const char* data, std::size_t size, velka_reader_sink sink, void* context) {
  if (size > INT_MAX) return 0;
  init_libxml();
  // Errors of this thread's parse go nowhere (the default prints them).
  xmlSetStructuredErrorFunc(nullptr, ignore_error);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) return 0;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(ctxt.get(), data, static_cast<int>(size), nullptr, "UTF-8", kOptions));
  if (!doc) return 0;
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  if (!root) return 0;
  std::unique_ptr<xmlBuffer, BufferFree> out(xmlBufferCreate());
  if (!out || xmlNodeDump(out.get(), doc.get(), root, 0, 0) < 0) return 0;
  sink(context, reinterpret_cast<const char*>(xmlBufferContent(out.get())),
       static_cast<std::size_t>(xmlBufferLength(out.get())));
  return 1;
}

}  // namespace

extern "C" int velka_recover_xml(const char* data, std::size_t size, velka_reader_sink sink, void* context) {
  try {
    return recover(data, size, sink, context);
  } catch (...) {
    return 0;
  }
}
