#include "velka-ti/ingest/pdf_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/child_parts.h"
#include "shared/core/error.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/document_readers.h"
#include "velka-ti/ingest/page_fetch.h"

// Why poppler runs in child processes: its calls cannot be interrupted, and
// a small hostile file (nested forms drawn millions of times, a page tree
// of 200,000 pages) keeps one busy for minutes while its memory grows by
// gigabytes. A child can be killed at the time limit, held to an address
// space limit, and may fault without taking the program with it; the text
// comes back through a pipe and is stored only when the whole reading
// succeeded. The child is forked without exec: it reads the download where
// it lies in memory (copy on write, no file), and needs nothing of the
// parent but the readers module, loaded before the fork, and poppler, which
// the parent never uses, so no lock of it can be held by another thread at
// the fork. The child leaves with _exit, running nothing of the parent's.
//
// Large reports are read by several such processes at once, each a share of
// the pages, forked from a first one that opened the document; poppler
// reads each page on its own, so the joined parts are the text one process
// would give.

namespace velka::ingest {

static_assert(PdfLimits{}.max_text == kMaxArticlePageBytes);

namespace {

using detail::PdfDocument;
using detail::PdfStatus;

// How a reading process ends: its exit status. 128 + N: it, or one of its
// page workers, ended on signal N.
enum Outcome : int {
  kRead = 0,
  kNotPdf = 20,
  kLocked,
  kNoMemory,
  kPopplerFailed,
  kTooManyPages,
  kTextTooLarge,
  kNoWorkers,
  kOutputFailed,
};

Outcome outcome_of(PdfStatus status) {
  switch (status) {
    case PdfStatus::kOk: return kRead;
    case PdfStatus::kNotPdf: return kNotPdf;
    case PdfStatus::kLocked: return kLocked;
    case PdfStatus::kNoMemory: return kNoMemory;
    default: return kPopplerFailed;
  }
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string reason(int outcome, const PdfLimits& limits) {
  if (outcome > 128) {
    return "the PDF reader ended on signal " + std::to_string(outcome - 128) + ": out of the " +
           size_text(limits.memory) + " of memory it may use, or a fault on a damaged file";
  }
  switch (outcome) {
    case kNotPdf: return "not a PDF, or a damaged one poppler cannot open";
    case kLocked: return "the PDF is encrypted and needs a password";
    case kNoMemory: return "reading the PDF needs more than the " + size_text(limits.memory) + " of memory it may use";
    case kTooManyPages: return "the PDF has more than " + std::to_string(limits.max_pages) + " pages";
    case kTextTooLarge: return "the text of the PDF is larger than " + size_text(limits.max_text);
    case kNoWorkers: return "the PDF reader could not start its page readers";
    case kOutputFailed: return "the PDF reader could not hand its text over";
    default: return "poppler failed to read the PDF";
  }
}

[[noreturn]] void fail(const std::string& why) { throw Error("pdf_extract failed", {why}); }

// The text of a run of pages, joined as the whole document's text is: a
// page after one whose text did not end a line starts on a new line, and a
// page poppler cannot read at all is passed over.
struct Part {
  std::string text;
  bool any_page = false;  // a page was read, so the next part starts a line
};

Outcome read_pages(PdfDocument& doc, int first, int end, std::size_t max_text, Part& part) {
  bool at_line_start = true;
  std::string page;
  for (int i = first; i < end; ++i) {
    page.clear();
    const PdfStatus status = doc.append_page_text(i, page);
    if (status == PdfStatus::kNoPage) continue;
    if (status != PdfStatus::kOk) return outcome_of(status);
    part.any_page = true;
    if (!at_line_start) {
      part.text.push_back('\n');
      at_line_start = true;
    }
    if (!page.empty()) {
      part.text += page;
      at_line_start = page.back() == '\n';
    }
    if (part.text.size() > max_text) return kTextTooLarge;
  }
  return kRead;
}

// Appends `part` to the text of the pages before it.
void join(std::string& whole, const Part& part) {
  if (part.any_page && !whole.empty() && whole.back() != '\n') whole.push_back('\n');
  whole += part.text;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;  // the sanitizer reserves terabytes up front
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// The address space of this process now, in bytes; 0 when unknown.
std::size_t address_space_size() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  std::size_t pages = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pages = pages * 10 + (buf[i] - '0');
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What every reading process does first: it dies with the process that
// started it (which waits for it) and on the signals that end the program,
// reads and writes nothing but its output `out_fd`, and may grow by
// `memory` at most. Returns the output's descriptor, now above the three
// standard ones.
int become_reader(pid_t starter, int out_fd, std::size_t memory) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != starter) ::_exit(kOutputFailed);
  // Ctrl+C and a termination end the reader as they end the program,
  // whatever handlers or masks the program set up.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (out_fd <= 2) out_fd = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0) ::_exit(kOutputFailed);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (null >= 0 && null != fd) ::dup2(null, fd);
  }
  // Descriptors of the parent (other pipes among them, whose end of file
  // must not wait for this process) are not this process's to hold.
  if (out_fd > 3) ::close_range(3, static_cast<unsigned>(out_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(out_fd) + 1, ~0U, 0);
  if (kAddressSpaceCanBeLimited) {
    if (const std::size_t now = address_space_size(); now > 0) {
      const rlimit limit{now + memory, now + memory};
      ::setrlimit(RLIMIT_AS, &limit);
    }
  }
  return out_fd;
}

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

int worker_count(int pages, const PdfLimits& limits) {
  if (limits.workers > 0) return std::clamp(pages, 1, limits.workers);
  // A worker costs about as much as reading two pages; below a dozen or so
  // pages each, another one saves nothing.
  constexpr int kPagesPerWorker = 16;
  constexpr int kMaxWorkers = 8;
  return std::clamp(pages / kPagesPerWorker, 1, std::min(kMaxWorkers, processors()));
}

int exit_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kPopplerFailed;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kPopplerFailed;
}

// Runs `read` (which takes the output descriptor and returns the outcome)
// as a reading process, and ends the process with its outcome.
template <class Read>
[[noreturn]] void run_as_reader(pid_t starter, int out_fd, std::size_t memory, Read&& read) {
  Outcome outcome = kPopplerFailed;
  try {
    outcome = read(become_reader(starter, out_fd, memory));
  } catch (const std::bad_alloc&) {
    outcome = kNoMemory;
  } catch (...) {
    outcome = kPopplerFailed;
  }
  ::_exit(outcome);
}

// A page worker's output: whether it read any page, then the pages' text.
Outcome write_part(int out_fd, const Part& part) {
  return write_all(out_fd, part.any_page ? "1" : "0") && write_all(out_fd, part.text) ? kRead : kOutputFailed;
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::string output;
};

// Reads `pages` pages in `workers` parts side by side and writes their
// joined text to `out_fd`. A worker left running when this process ends is
// killed with it.
Outcome read_in_parts(PdfDocument& doc, int pages, int workers, const PdfLimits& limits, int out_fd) {
  std::vector<Worker> started(static_cast<std::size_t>(workers));
  const pid_t self = ::getpid();
  for (int k = 0; k < workers; ++k) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return kNoWorkers;
    const pid_t pid = ::fork();
    if (pid < 0) return kNoWorkers;
    if (pid == 0) {
      run_as_reader(self, fds[1], limits.memory / static_cast<std::size_t>(workers), [&](int fd) {
        Part part;
        const Outcome outcome = read_pages(doc, pages * k / workers, pages * (k + 1) / workers, limits.max_text, part);
        return outcome == kRead ? write_part(fd, part) : outcome;
      });
    }
    ::close(fds[1]);
    started[static_cast<std::size_t>(k)] = Worker{pid, fds[0], {}};
  }

  std::size_t total = 0;
  std::vector<pollfd> open;
  char buf[1 << 16];
  for (;;) {
    open.clear();
    for (const Worker& w : started) {
      if (w.fd >= 0) open.push_back(pollfd{w.fd, POLLIN, 0});
    }
    if (open.empty()) break;
    if (::poll(open.data(), open.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return kOutputFailed;
    }
    for (const pollfd& p : open) {
      if (p.revents == 0) continue;
      Worker& w = *std::find_if(started.begin(), started.end(), [&](const Worker& x) { return x.fd == p.fd; });
      const ssize_t n = ::read(w.fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        ::close(w.fd);
        w.fd = -1;
        continue;
      }
      total += static_cast<std::size_t>(n);
      if (total > limits.max_text + started.size()) return kTextTooLarge;
      w.output.append(buf, static_cast<std::size_t>(n));
    }
  }

  int first_failure = kRead;
  for (const Worker& w : started) {
    const int status = exit_status(w.pid);
    if (first_failure == kRead && status != kRead) first_failure = status;
  }
  if (first_failure != kRead) return static_cast<Outcome>(first_failure);

  std::string whole;
  for (const Worker& w : started) {
    if (w.output.empty()) return kOutputFailed;
    join(whole, Part{w.output.substr(1), w.output[0] == '1'});
  }
  if (whole.size() > limits.max_text) return kTextTooLarge;
  return write_all(out_fd, whole) ? kRead : kOutputFailed;
}

Outcome read_document(std::string_view bytes, const PdfLimits& limits, int out_fd) {
  PdfDocument doc(bytes);
  if (doc.status() != PdfStatus::kOk) return outcome_of(doc.status());
  const int pages = doc.pages();
  if (pages > limits.max_pages) return kTooManyPages;
  const int workers = worker_count(pages, limits);
  if (workers > 1) return read_in_parts(doc, pages, workers, limits, out_fd);
  Part part;
  const Outcome outcome = read_pages(doc, 0, pages, limits.max_text, part);
  if (outcome != kRead) return outcome;
  return write_all(out_fd, part.text) ? kRead : kOutputFailed;
}

// The started reader: killed and reaped on every way out that did not wait
// for it.
class Reader {
 public:
  explicit Reader(pid_t pid) : pid_(pid) {}
  ~Reader() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      exit_status(pid_);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int wait() {
    const int status = exit_status(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

enum class Collected { kEnd, kTimeUp, kTooLong, kFailed };

Collected collect(int fd, std::chrono::steady_clock::time_point deadline, std::size_t max_text, std::string& out) {
  constexpr std::size_t kChunk = std::size_t{1} << 18;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Collected::kTimeUp;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (ready < 0 && errno != EINTR) return Collected::kFailed;
    if (ready <= 0) continue;
    const std::size_t had = out.size();
    out.resize(had + kChunk);
    const ssize_t n = ::read(fd, out.data() + had, kChunk);
    out.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Collected::kFailed;
    if (n == 0) return Collected::kEnd;
    if (out.size() > max_text) return Collected::kTooLong;
  }
}

std::string time_text(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// Valid text is handed on as it is, without a copy.
std::string valid_utf8(std::string text) {
  if (!text::is_valid_utf8(text)) text = text::to_valid_utf8(text);
  return text;
}

}  // namespace

std::string pdf_to_text(std::string_view bytes, const PdfLimits& limits) {
  detail::load_readers();
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  platform::Pipe pipe;
  // The text comes over in a few large writes rather than many small ones
  // (a larger pipe than the system allows is no error here).
  ::fcntl(pipe.fd[1], F_SETPIPE_SZ, 1 << 20);
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) fail(std::string("the PDF reader could not be started: ") + std::strerror(errno));
  if (pid == 0) {
    run_as_reader(self, pipe.fd[1], limits.memory, [&](int fd) { return read_document(bytes, limits, fd); });
  }
  Reader reader(pid);
  pipe.close_write();

  std::string text;
  switch (collect(pipe.fd[0], deadline, limits.max_text, text)) {
    case Collected::kEnd: break;
    case Collected::kTimeUp: fail("reading the PDF took longer than " + time_text(limits.time));
    case Collected::kTooLong: fail(reason(kTextTooLarge, limits));
    case Collected::kFailed: fail(std::string("the PDF reader's text could not be read: ") + std::strerror(errno));
  }
  if (const int status = reader.wait(); status != kRead) fail(reason(status, limits));
  return valid_utf8(std::move(text));
}

namespace detail {

std::string pdf_text_here(std::string_view bytes, const PdfLimits& limits) {
  PdfDocument doc(bytes);
  if (doc.status() != PdfStatus::kOk) fail(reason(outcome_of(doc.status()), limits));
  const int pages = doc.pages();
  if (pages > limits.max_pages) fail(reason(kTooManyPages, limits));
  Part part;
  if (const Outcome outcome = read_pages(doc, 0, pages, limits.max_text, part); outcome != kRead) {
    fail(reason(outcome, limits));
  }
  return valid_utf8(std::move(part.text));
}

}  // namespace detail

}  // namespace velka::ingest
