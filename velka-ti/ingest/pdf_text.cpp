#include "velka-ti/ingest/pdf_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/document_readers.h"
#include "velka-ti/ioc/stix_ids.h"

namespace velka::ingest {

namespace {

// The temporary copy of the download: created exclusively so that nothing
// already in the shared temporary folder (a planted link, another run's
// file) is ever opened, and removed whatever happens after.
class TempPdf {
 public:
  explicit TempPdf(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail();
    created_ = true;
  }
  ~TempPdf() {
    if (fd_ >= 0) ::close(fd_);
    if (created_) ::unlink(path_.c_str());
  }
  TempPdf(const TempPdf&) = delete;
  TempPdf& operator=(const TempPdf&) = delete;

  void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        fail();
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] void fail() const {
    const int code = errno;
    throw Error("write temp pdf", {path_.string() + ": " + std::system_category().message(code)});
  }

  std::filesystem::path path_;
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace

std::string pdf_to_text(std::string_view bytes, const std::filesystem::path& temp_dir) {
  TempPdf file(temp_dir / ("velka_cti_" + ioc::random_uuid_v4() + ".pdf"));
  file.write_all(bytes);
  std::string text = detail::pdf_file_text(file.path().string());
  return text::is_valid_utf8(text) ? text : text::to_valid_utf8(text);
}

std::string pdf_to_text(std::string_view bytes) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) throw Error("write temp pdf", {ec.message()});
  return pdf_to_text(bytes, dir);
}

}  // namespace velka::ingest
