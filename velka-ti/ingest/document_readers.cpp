#include "velka-ti/ingest/document_readers.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/process.h"
#include "shared/core/error.h"
#include "velka-ti/ingest/readers/readers.h"

namespace velka::ingest::detail {

namespace {

constexpr const char* kModuleName = "libvelka-ti-readers.so";

struct Module {
  decltype(&velka_pdf_file_text) pdf_file_text = nullptr;
  decltype(&velka_recover_xml) recover_xml = nullptr;
  std::string error;  // why it could not be loaded; empty when loaded
};

// The module is the file beside the program, named in full: a bare name
// would be searched on the library path (and on the caller's run path, which
// sanitizer builds, whose dlopen is the runtime's, do not use), where any
// file of that name could stand in for it.
void* open_module(std::string& error) {
  std::filesystem::path file;
  try {
    file = platform::current_exe().parent_path() / kModuleName;
  } catch (const Error& e) {
    error = "the program's folder is unknown: " + e.message();
    return nullptr;
  }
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
  m.pdf_file_text = reinterpret_cast<decltype(m.pdf_file_text)>(::dlsym(handle, "velka_pdf_file_text"));
  m.recover_xml = reinterpret_cast<decltype(m.recover_xml)>(::dlsym(handle, "velka_recover_xml"));
  if (!m.pdf_file_text || !m.recover_xml) m.error = std::string(kModuleName) + " lacks the reader functions";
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

}  // namespace

std::string pdf_file_text(const std::string& path) {
  std::string out;
  if (const char* why = module().pdf_file_text(path.c_str(), append, &out)) throw Error("pdf_extract failed", {why});
  return out;
}

std::string recover_xml_document(std::string_view utf8) {
  std::string out;
  if (!module().recover_xml(utf8.data(), utf8.size(), append, &out)) return "";
  return out;
}

}  // namespace velka::ingest::detail
