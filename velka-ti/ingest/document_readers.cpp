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

#ifndef VELKA_BUILD_DIR
#define VELKA_BUILD_DIR ""
#endif

// The module sits beside the program; tests, benchmarks and fuzz targets,
// one folder down, find it at the top of the build folder. The path is
// always named in full: a bare name would be searched on the caller's run
// path, which sanitizer builds (whose dlopen is the runtime's) do not use.
void* open_module(std::string& error) {
  std::filesystem::path folders[2];
  try {
    folders[0] = platform::current_exe().parent_path();
  } catch (const std::exception& e) {
    error = e.what();
  }
  folders[1] = VELKA_BUILD_DIR;
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    const std::filesystem::path file = folder / kModuleName;
    if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* why = ::dlerror();
    if (error.empty() && why) error = why;
  }
  if (error.empty()) error = kModuleName;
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
