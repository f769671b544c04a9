#include "velka-ti/ingest/document_readers.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <type_traits>

#include "platform/process.h"
#include "shared/core/error.h"
#include "velka-ti/ingest/readers/readers.h"

namespace velka::ingest::detail {

namespace {

constexpr const char* kModuleName = "libvelka-ti-readers.so";

struct Module {
  decltype(&velka_pdf_open) pdf_open = nullptr;
  decltype(&velka_pdf_page_count) pdf_page_count = nullptr;
  decltype(&velka_pdf_page_text) pdf_page_text = nullptr;
  decltype(&velka_pdf_close) pdf_close = nullptr;
  decltype(&velka_recover_xml) recover_xml = nullptr;
  std::string error;  // why it could not be loaded; empty when loaded
};

// The module is the file beside the program, named in full: a bare name
// would be searched on the library path (and on the caller's run path, which
// sanitizer builds, whose dlopen is the runtime's, do not use), where any
// file of that name could stand in for it.
void* open_module(std::string& error) {
  const std::optional<std::filesystem::path> dir = platform::program_dir();
  if (!dir) {
    error = "the program's folder is unknown";
    return nullptr;
  }
  const std::filesystem::path file = *dir / kModuleName;
  if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  const char* why = ::dlerror();
  error = why ? why : file.string();
  return nullptr;
}

Module load() {
  Module m;
  // Never unloaded: poppler and libxml2 keep process-wide state.
  void* handle = open_module(m.error);
  if (!handle) return m;
  m.error.clear();
  auto find = [handle](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
    return function != nullptr;
  };
  const bool complete = find(m.pdf_open, "velka_pdf_open") && find(m.pdf_page_count, "velka_pdf_page_count") &&
                        find(m.pdf_page_text, "velka_pdf_page_text") && find(m.pdf_close, "velka_pdf_close") &&
                        find(m.recover_xml, "velka_recover_xml");
  if (!complete) m.error = std::string(kModuleName) + " lacks the reader functions";
  return m;
}

const Module& module() {
  static const Module m = load();
  if (!m.error.empty()) throw Error("the document readers could not be loaded", {m.error});
  return m;
}

void append(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
}

PdfStatus pdf_status(int code) {
  switch (code) {
    case VELKA_PDF_OK: return PdfStatus::kOk;
    case VELKA_PDF_NOT_PDF: return PdfStatus::kNotPdf;
    case VELKA_PDF_LOCKED: return PdfStatus::kLocked;
    case VELKA_PDF_NO_MEMORY: return PdfStatus::kNoMemory;
    case VELKA_PDF_NO_PAGE: return PdfStatus::kNoPage;
    default: return PdfStatus::kFailed;
  }
}

}  // namespace

void load_readers() { module(); }

PdfDocument::PdfDocument(std::string_view bytes) {
  status_ = pdf_status(module().pdf_open(bytes.data(), bytes.size(), &pdf_));
}

PdfDocument::~PdfDocument() {
  if (pdf_) module().pdf_close(pdf_);
}

int PdfDocument::pages() const { return pdf_ ? module().pdf_page_count(pdf_) : 0; }

PdfStatus PdfDocument::append_page_text(int index, std::string& out) {
  if (!pdf_) return status_;
  return pdf_status(module().pdf_page_text(pdf_, index, append, &out));
}

std::string recover_xml_document(std::string_view utf8) {
  std::string out;
  if (!module().recover_xml(utf8.data(), utf8.size(), append, &out)) return "";
  return out;
}

}  // namespace velka::ingest::detail
