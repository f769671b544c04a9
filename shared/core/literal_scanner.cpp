#include "shared/core/literal_scanner.h"

#include <hs.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>

#include "shared/core/error.h"

namespace velka {

struct LiteralScanner::Database {
  hs_database_t* db = nullptr;
  ~Database() { hs_free_database(db); }
};

namespace {

std::atomic<std::uint64_t> next_id{1};

// The engine's working memory for one scan at a time. Each thread keeps one
// per nesting level (a scan started from inside another's callback needs
// its own), grown to fit every database it has scanned with: sizing it is
// far dearer than a short scan, so it is done once per database.
struct Scratch {
  hs_scratch_t* space = nullptr;
  std::vector<std::uint64_t> fits;  // ids of the databases it is large enough for
  ~Scratch() { hs_free_scratch(space); }
};

struct ThreadScratch {
  std::vector<std::unique_ptr<Scratch>> levels;
  std::size_t depth = 0;
};

thread_local ThreadScratch thread_scratch;

struct ScanCall {
  bool (*callback)(void*, std::size_t, std::size_t);
  void* context;
  std::exception_ptr failure;
};

int on_event(unsigned int id, unsigned long long, unsigned long long to, unsigned int, void* call) {
  auto* c = static_cast<ScanCall*>(call);
  try {
    return c->callback(c->context, id, static_cast<std::size_t>(to)) ? 0 : 1;
  } catch (...) {
    // The engine is C: nothing may unwind through it.
    c->failure = std::current_exception();
    return 1;
  }
}

}  // namespace

LiteralScanner::LiteralScanner() = default;
LiteralScanner::~LiteralScanner() = default;
LiteralScanner::LiteralScanner(LiteralScanner&&) noexcept = default;
LiteralScanner& LiteralScanner::operator=(LiteralScanner&&) noexcept = default;

LiteralScanner::LiteralScanner(const std::vector<Literal>& literals)
    : size_(literals.size()), id_(next_id.fetch_add(1)) {
  if (literals.empty()) return;
  if (literals.size() >= UINT_MAX) throw Error("Too many literals for one literal scanner");
  std::vector<const char*> texts;
  std::vector<std::size_t> lengths;
  std::vector<unsigned int> flags;
  std::vector<unsigned int> ids;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    const Literal& l = literals[i];
    if (l.text.empty()) throw Error("Literal " + std::to_string(i + 1) + " of a literal scanner is empty");
    texts.push_back(l.text.data());
    lengths.push_back(l.text.size());
    flags.push_back(((l.flags & kCaseless) ? HS_FLAG_CASELESS : 0u) | ((l.flags & kFirstOnly) ? HS_FLAG_SINGLEMATCH : 0u));
    ids.push_back(static_cast<unsigned int>(i));
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* err = nullptr;
  if (hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned int>(texts.size()), HS_MODE_BLOCK, nullptr, &db,
                           &err) != HS_SUCCESS) {
    std::string message = err && err->message ? err->message : "unknown failure";
    int at = err ? err->expression : -1;
    hs_free_compile_error(err);
    std::vector<std::string> causes{message};
    if (at >= 0) causes.push_back("literal " + std::to_string(at + 1));
    throw Error("Cannot build a literal scanner", std::move(causes));
  }
  db_ = std::make_unique<Database>();
  db_->db = db;
}

void LiteralScanner::run(std::string_view text, Callback callback, void* context) const {
  if (!db_ || text.empty()) return;  // no literal is empty
  if (text.size() >= UINT_MAX) throw Error("Text too long for a literal scan: " + std::to_string(text.size()) + " bytes");
  ThreadScratch& t = thread_scratch;
  if (t.levels.size() <= t.depth) t.levels.push_back(std::make_unique<Scratch>());
  Scratch& s = *t.levels[t.depth];
  if (std::find(s.fits.begin(), s.fits.end(), id_) == s.fits.end()) {
    if (hs_alloc_scratch(db_->db, &s.space) != HS_SUCCESS) throw Error("Cannot allocate memory for a literal scan");
    // Ids of scanners long gone would pile up; forgetting them only costs
    // a re-check.
    if (s.fits.size() >= 64) s.fits.clear();
    s.fits.push_back(id_);
  }
  struct Level {
    ThreadScratch& t;
    explicit Level(ThreadScratch& t) : t(t) { ++t.depth; }
    ~Level() { --t.depth; }
  } level(t);
  ScanCall call{callback, context, nullptr};
  hs_error_t rc = hs_scan(db_->db, text.data(), static_cast<unsigned int>(text.size()), 0, s.space, on_event, &call);
  if (call.failure) std::rethrow_exception(call.failure);
  if (rc != HS_SUCCESS && rc != HS_SCAN_TERMINATED) {
    throw Error("Literal scan failed", {"engine error " + std::to_string(rc)});
  }
}

}  // namespace velka
