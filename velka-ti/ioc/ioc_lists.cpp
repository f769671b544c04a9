/*
 * Turns lines of hand-written text into typed candidates and stores them for one item. A line is
 * trimmed, split into value and type word or else refanged whole and matched against the
 * validators, and what results goes through the inserter, which holds a single transaction open
 * from the first row until commit. The file import feeds the same parser and inserter in batches,
 * so an error part way through leaves no rows behind.
 */
#include "velka-ti/ioc/ioc_lists.h"

#include <array>
#include <cstring>
#include <utility>

#include "shared/core/file.h"
#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/schema/iocs_writes.h"

namespace velka::ioc {

namespace {

// Replaces every occurrence of `from` (left to right, the output not
// rescanned). Returns false, leaving `s` alone, when there is none.
bool replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from);
  if (at == std::string::npos) return false;
  std::string out;
  out.reserve(s.size());
  std::size_t last = 0;
  while (at != std::string::npos) {
    // Copies the stretch between the previous match and this one, then the replacement. Searching
    // goes on in the untouched input, so inserted text can never match again.
    out.append(s, last, at - last);
    out.append(to);
    last = at + from.size();
    at = s.find(from, last);
  }
  out.append(s, last, std::string::npos);
  s.swap(out);
  return true;
}

// The order matters: " . " comes after the bracket steps because they can produce it. "evil [.]
// com" first becomes "evil . com" and only then "evil.com".
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kRefangSteps = {{
    {"[.]", "."},
    {"(.)", "."},
    {" dot ", "."},
    {"[dot]", "."},
    {" . ", "."},
    {"hxxps://", "https://"},
    {"hxxp://", "http://"},
    {"hxxps", "https"},
    {"hxxp", "http"},
    {"[:]", ":"},
    {"[/]", "/"},
    {"[://]", "://"},
    {"[at]", "@"},
    {" at ", "@"},
}};

// Every step's marker holds "[", "(", a blank or "hxxp", and no step
// creates one of them, so a value without any is already refanged: the
// common case of a clean list costs one scan.
bool may_be_defanged(std::string_view s) {
  return s.find_first_of("[( ") != std::string_view::npos || s.find("hxxp") != std::string_view::npos;
}

struct Validators {
  Regex ip{R"(^\d{1,3}(\.\d{1,3}){3}$)"};
  Regex url{R"(^(https?|ftp)://[^\s/$.?#].[^\s]*$)", Regex::kCaseless};
  Regex email{R"(^[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}$)", Regex::kCaseless};
  Regex cve{R"(^CVE-\d{4}-\d{4,7}$)", Regex::kCaseless};
  Regex domain{R"(^[a-z0-9][a-z0-9\-\.]+\.[a-z]{2,}$)", Regex::kCaseless};
  Regex hex{R"(^[0-9a-f]+$)", Regex::kCaseless};
};

const Validators& validators() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // patterns are compiled a single time.
  static const Validators v;
  return v;
}

std::optional<std::string_view> validate(std::string_view value) {
  const Validators& v = validators();
  if (v.ip.search(value)) return kTypeIp;
  if (v.url.search(value)) return kTypeUrl;
  if (v.email.search(value)) return kTypeEmail;
  if (v.cve.search(value)) return kTypeCve;
  if (v.domain.search(value)) return kTypeDomain;
  // Reached only by text without dots or colons. Length decides the digest, and a short word made
  // of hex letters, such as "face", ends up as sha256.
  if (v.hex.search(value)) {
    if (value.size() == 32) return kTypeMd5;
    if (value.size() == 40) return kTypeSha1;
    return kTypeSha256;
  }
  return std::nullopt;
}

// The type word of the "value,type" form, or nothing.
std::optional<std::string> known_type_word(std::string_view word) {
  std::string lower = text::unicode_lower(word);
  if (is_ioc_type(lower)) return lower;
  return std::nullopt;
}

}  // namespace

std::string refang(std::string_view text) {
  std::string s(text::trim(text));
  if (!may_be_defanged(s)) return s;
  for (const auto& [from, to] : kRefangSteps) replace_all(s, from, to);
  return s;
}

std::optional<IocCandidate> parse_ioc_line(std::string_view line) {
  line = text::trim(line);
  if (line.empty() || line.front() == '#') return std::nullopt;

  const std::size_t comma = line.find(',');
  if (comma != std::string_view::npos && comma > 0 &&
      line.find(',', comma + 1) == std::string_view::npos) {
    if (auto type = known_type_word(line.substr(comma + 1))) {
      return IocCandidate{refang(line.substr(0, comma)), std::move(*type)};
    }
  }

  // refang() trims, so its result is already the trimmed value.
  std::string value = refang(line);
  auto type = validate(value);
  if (!type) return std::nullopt;
  return IocCandidate{std::move(value), std::string(*type)};
}

std::vector<IocCandidate> parse_ioc_text(std::string_view text) {
  std::vector<IocCandidate> out;
  for (std::string_view line : text::split_lines(text)) {
    if (auto c = parse_ioc_line(line)) out.push_back(std::move(*c));
  }
  return out;
}

IocInserter::IocInserter(db::Connection& conn, std::int64_t item_id)
    : conn_(conn), item_id_(item_id), now_(timeutil::to_rfc3339(timeutil::now())) {}

void IocInserter::add(const IocCandidate& candidate) {
  // The transaction and its statement are opened on first use, so a list without candidates never
  // starts one.
  if (!tx_) {
    tx_.emplace(conn_);
    insert_ = conn_.prepare(
        "INSERT OR IGNORE INTO iocs (item_id, type, value, first_seen_at, ingested_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
  }
  insert_->bind_all(item_id_, candidate.ioc_type, candidate.value, now_, now_);
  insert_->run();
  insert_->reset();
  ++added_;
  // Must be read right after the insert, before another write changes the count. An ignored row
  // adds 0 here but still counts in added_.
  inserted_ += static_cast<std::size_t>(conn_.changes());
}

std::size_t IocInserter::commit() {
  if (!tx_) return 0;
  // The statement is dropped before the transaction ends, and the count is noted inside it, so the
  // note and the rows are committed or rolled back together.
  insert_.reset();
  schema::note_iocs_inserted(conn_, static_cast<std::int64_t>(inserted_));
  tx_->commit();
  tx_.reset();
  return inserted_;
}

std::size_t insert_iocs(db::Connection& conn, std::int64_t item_id,
                        const std::vector<IocCandidate>& candidates) {
  IocInserter inserter(conn, item_id);
  for (const IocCandidate& c : candidates) inserter.add(c);
  return inserter.commit();
}

IocListImport import_ioc_list_file(db::Connection& conn, std::int64_t item_id, const std::string& path) {
  IocInserter inserter(conn, item_id);
  // Parsed a batch at a time, then stored: the two alternate less often,
  // which keeps each of them in the processor's caches.
  constexpr std::size_t kBatch = 1024;
  std::vector<IocCandidate> batch;
  batch.reserve(kBatch);
  auto store = [&] {
    for (const IocCandidate& c : batch) inserter.add(c);
    batch.clear();
  };
  // Declared outside the callback because `line` may point into it until the line is parsed.
  std::string repaired;
  for_each_line(path, "reading file " + path, [&](std::string_view line) {
    if (!text::is_valid_utf8(line)) {
      repaired = text::to_valid_utf8(line);
      line = repaired;
    }
    if (auto c = parse_ioc_line(line)) batch.push_back(std::move(*c));
    if (batch.size() == kBatch) store();
  });
  // Stores the last, partly filled batch: 2500 candidates go in as 1024, 1024 and 452.
  store();
  IocListImport result;
  result.candidates = inserter.added();
  result.inserted = inserter.commit();
  return result;
}

}  // namespace velka::ioc
