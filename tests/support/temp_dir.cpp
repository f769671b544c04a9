/*
 * Makes and removes the tests' temporary folders and writes, lists and reads files, reporting
 * failures as exceptions except while a folder is being removed.
 */
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/support.h"

namespace velka::test {

TempDir::TempDir() {
  // mkdtemp writes the chosen letters over the six X characters, so this has to be a writable
  // array.
  char pattern[] = "/tmp/velka-test-XXXXXX";
  if (!mkdtemp(pattern)) {
    throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;  // a destructor must not throw; a leftover folder is harmless
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write error that appears only now still reaches the check
  // below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  // An empty file sets the fail bit on content here, but str() still returns the empty text.
  content << in.rdbuf();
  return content.str();
}

}  // namespace velka::test
