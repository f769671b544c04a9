/*
 * Works through a batch of stored indicators one at a time: answers kept by earlier runs are read
 * back, the remaining providers are asked in parallel threads, and the outcomes are merged in list
 * order. If nothing is outstanding, the merged row is written and the bookkeeping for the
 * indicator deleted; otherwise the attempt is recorded and new definite answers are kept for a
 * later run. A provider is identified by its position in the list, both in the merge and in the
 * stored answers, so that order must stay the same between runs.
 */
#include "velka-ti/ioc/enrich.h"

#include <curl/curl.h>

#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>

#include "shared/core/error.h"
#include "shared/core/json.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "shared/core/url.h"
#include "velka-ti/schema/tables.h"

namespace velka::ioc {
namespace {

// Grouped rather than DISTINCT so that "newest first" means the newest row
// of each (value, type).
constexpr std::string_view kCandidates =
    "SELECT i.value, i.type\n"
    "FROM iocs i\n"
    "JOIN items it ON it.id = i.item_id\n"
    "LEFT JOIN ioc_enrichment e\n"
    "ON e.ioc = i.value AND e.ioc_type = i.type\n"
    "LEFT JOIN ioc_enrichment_attempts a\n"
    "ON a.ioc = i.value AND a.ioc_type = i.type\n"
    "WHERE it.is_junk = 0\n"
    "AND e.ioc IS NULL\n"
    "AND i.type IN ('sha256', 'sha1', 'md5', 'url', 'ip')\n"
    "GROUP BY i.value, i.type\n"
    "ORDER BY MAX(a.id) IS NOT NULL, MAX(a.id), MAX(i.id) DESC\n"
    "LIMIT 70";

// COALESCE keeps a stored value where the new one is NULL: a stored vt_score of 40 survives an
// update without a score. As kCandidates skips indicators that have a row, the update branch
// matters only if one appeared after the batch was read.
constexpr std::string_view kUpsert =
    "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_score, vt_hits, first_seen, urlhaus_hit, urlhaus_tags, "
    "enriched_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(ioc, ioc_type) DO UPDATE SET\n"
    "vt_score    = COALESCE(excluded.vt_score,    ioc_enrichment.vt_score),\n"
    "vt_hits     = COALESCE(excluded.vt_hits,     ioc_enrichment.vt_hits),\n"
    "first_seen  = COALESCE(excluded.first_seen,  ioc_enrichment.first_seen),\n"
    "urlhaus_hit  = COALESCE(excluded.urlhaus_hit,  ioc_enrichment.urlhaus_hit),\n"
    "urlhaus_tags = COALESCE(excluded.urlhaus_tags, ioc_enrichment.urlhaus_tags),\n"
    "enriched_at = CURRENT_TIMESTAMP";

constexpr std::string_view kForgetAttempt = "DELETE FROM ioc_enrichment_attempts WHERE ioc = ?1 AND ioc_type = ?2";

// The row is inserted anew without naming an id. kCandidates sorts tried indicators by that id, so
// a new attempt sends the indicator to the back of the queue.
constexpr std::string_view kRecordAttempt =
    "INSERT OR REPLACE INTO ioc_enrichment_attempts (ioc, ioc_type, attempted_at)\n"
    "VALUES (?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

constexpr std::string_view kKeptAnswers =
    "SELECT source, answer FROM ioc_enrichment_answers WHERE ioc = ?1 AND ioc_type = ?2";

constexpr std::string_view kKeepAnswer =
    "INSERT OR REPLACE INTO ioc_enrichment_answers (ioc, ioc_type, source, answer, answered_at)\n"
    "VALUES (?1, ?2, ?3, ?4, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

constexpr std::string_view kForgetAnswers = "DELETE FROM ioc_enrichment_answers WHERE ioc = ?1 AND ioc_type = ?2";

struct Candidate {
  std::string value;
  std::string type;
};

// The batch is read completely before the run writes anything, because those writes change tables
// that the query joins.
std::vector<Candidate> read_candidates(db::Connection& conn) {
  std::vector<Candidate> out;
  db::Statement st = conn.prepare(kCandidates);
  while (st.step()) out.push_back(Candidate{st.read_text(0), st.read_text(1)});
  return out;
}

// The instant of a provider's date text, in one stored form.
std::optional<std::string> normalised(const std::string& text) {
  std::optional<timeutil::Instant> t = timeutil::parse_any(text);
  if (!t) {
    // The form one service writes: "2021-03-01 09:00:00 UTC".
    std::string_view v = text::trim(text);
    // The last four characters are cut off and the rest is parsed again, here "2021-03-01
    // 09:00:00".
    if (v.size() > 4 && v.substr(v.size() - 4) == " UTC") t = timeutil::parse_any(v.substr(0, v.size() - 4));
  }
  if (!t) return std::nullopt;
  std::string s = timeutil::to_rfc3339(*t);
  constexpr std::string_view kUtc = "+00:00";
  // Only the spelling of UTC changes: a closing "+00:00" becomes "Z".
  if (s.size() > kUtc.size() && s.compare(s.size() - kUtc.size(), kUtc.size(), kUtc) == 0)
    s.replace(s.size() - kUtc.size(), kUtc.size(), "Z");
  return s;
}

// Folds one provider's result into the merged one and must be called in rising source order, since
// `take` lets the first provider that has a field win. Source 0 alone supplies the score and the
// hits, and its date goes to first_seen; dates of the other sources go to urlhaus_first_seen, so
// pick_earliest_first_seen can compare the two.
void merge(EnrichResult& merged, std::optional<std::int32_t>& vt_score, std::optional<std::int32_t>& vt_hits,
           const EnrichResult& r, std::size_t source) {
  auto take = [](auto& into, const auto& from) {
    if (!into && from) into = from;
  };
  if (source == 0) {
    vt_score = r.vt_score;
    vt_hits = r.vt_hits;
    take(merged.first_seen, r.first_seen);
  } else {
    // A plain first_seen from one of these sources serves as a substitute when the more specific
    // field is absent.
    take(merged.urlhaus_first_seen, r.urlhaus_first_seen ? r.urlhaus_first_seen : r.first_seen);
  }
  take(merged.url_count, r.url_count);
  take(merged.url_status, r.url_status);
  take(merged.tags, r.tags);
  take(merged.urlhaus_reference, r.urlhaus_reference);
}

// Tags a and b give "a,b". An absent list becomes NULL, but an empty list becomes an empty text,
// which the upsert's COALESCE does not treat as missing.
std::optional<std::string> joined(const std::optional<std::vector<std::string>>& tags) {
  if (!tags) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < tags->size(); ++i) out += (i ? "," : "") + (*tags)[i];
  return out;
}

std::optional<std::int64_t> widened(const std::optional<std::int32_t>& v) {
  if (!v) return std::nullopt;
  return *v;
}

// Calls `f` with the name and the field for every field of a result (const
// or not) that a kept answer holds.
template <class Result, class F>
void for_each_kept_field(Result& r, F&& f) {
  // These names are the JSON keys of the stored answers, shared by kept_form and kept_answer.
  // After a rename, answers already stored would read back without that field. `answered` is not
  // listed because only definite answers are kept, and kept_answer sets it itself.
  f("vt_score", r.vt_score);
  f("vt_hits", r.vt_hits);
  f("first_seen", r.first_seen);
  f("url_count", r.url_count);
  f("url_status", r.url_status);
  f("urlhaus_first_seen", r.urlhaus_first_seen);
  f("tags", r.tags);
  f("urlhaus_reference", r.urlhaus_reference);
}

// The stored form of a definite answer: its present fields.
std::string kept_form(const EnrichResult& r) {
  // Starting from an object makes an answer without any field come out as {} and not as null,
  // which kept_answer would refuse.
  nlohmann::json j = nlohmann::json::object();
  for_each_kept_field(r, [&j](const char* name, const auto& field) {
    if (field) j[name] = *field;
  });
  return json::to_compact(j);
}

// A kept answer read back; nothing when the text is not one, so that the
// provider is asked again.
std::optional<EnrichResult> kept_answer(std::string_view text) {
  // With exceptions switched off, malformed text yields a discarded value, which is not an object.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  EnrichResult r;
  r.answered = true;
  // A value of the wrong type, such as text under "vt_hits", makes get throw. The whole answer is
  // then dropped, not just that field.
  try {
    for_each_kept_field(r, [&j](const char* name, auto& field) {
      using Value = typename std::decay_t<decltype(field)>::value_type;
      if (auto it = j.find(name); it != j.end()) field = it->template get<Value>();
    });
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return r;
}

// The kept answers of `c`, by source number; sources beyond the run's
// providers are left out.
std::vector<std::optional<EnrichResult>> read_kept(db::Statement& st, const Candidate& c, std::size_t providers) {
  // Every slot starts empty, and an empty slot makes answers_for ask that provider. An unreadable
  // stored answer therefore has the same effect as none.
  std::vector<std::optional<EnrichResult>> kept(providers);
  st.reset();
  st.bind_all(c.value, c.type);
  while (st.step()) {
    const std::int64_t source = st.column_int64(0);
    // The sign is tested first, as a negative number would turn into a huge one in the unsigned
    // comparison.
    if (source >= 0 && static_cast<std::uint64_t>(source) < providers)
      kept[static_cast<std::size_t>(source)] = kept_answer(st.column_view(1));
  }
  // Ends the read here, so the statement is not left active while this candidate is looked up and
  // written.
  st.reset();
  return kept;
}

// Turns an exception into an ordinary failed outcome. Otherwise pending[i].get() would rethrow it
// and end the run for the remaining candidates.
LookupOutcome guarded_lookup(const EnrichProvider* p, const std::string& value, const std::string& type,
                             std::string& log) {
  try {
    return p->lookup(value, type, log);
  } catch (const std::exception& e) {
    return EnrichError{EnrichError::Kind::Other, e.what()};
  }
}

// Every provider's answer for `c`, in list order: a kept one as kept, the
// others looked up at the same time. Their logs go to `err` in list order.
std::vector<LookupOutcome> answers_for(const Candidate& c, std::span<const EnrichProvider* const> providers,
                                       const std::vector<std::optional<EnrichResult>>& kept, std::ostream& err) {
  // Sized before any thread starts, because each lookup holds a reference to its own element and a
  // reallocation would leave it dangling. `pending` is declared later and so destroyed first; its
  // futures wait for their threads while the logs still exist.
  std::vector<std::string> logs(providers.size());
  std::vector<std::future<LookupOutcome>> pending(providers.size());
  for (std::size_t i = 0; i < providers.size(); ++i)
    if (!kept[i])
      pending[i] = std::async(std::launch::async, guarded_lookup, providers[i], std::cref(c.value),
                              std::cref(c.type), std::ref(logs[i]));
  std::vector<LookupOutcome> outcomes;
  // Waits for the lookups in list order, so the index of an outcome is its provider's number. For
  // a kept answer no lookup was started and its future must not be read.
  for (std::size_t i = 0; i < providers.size(); ++i)
    outcomes.push_back(kept[i] ? LookupOutcome{*kept[i]} : pending[i].get());
  for (const std::string& log : logs) err << log;
  return outcomes;
}

}  // namespace

std::string EnrichError::text() const {
  switch (kind) {
    case Kind::Skipped:
      return "skipped";
    case Kind::Http:
      return "http error: " + message;
    case Kind::BadStatus:
      return "bad http status: " + message;
    case Kind::JsonDecode:
      return "json decode error: " + message;
    case Kind::Other:
      break;
  }
  return "other error: " + message;
}

// Leaves urlhaus_first_seen set, because enrich_iocs still reads it afterwards to decide on
// urlhaus_hit.
void pick_earliest_first_seen(EnrichResult& merged) {
  if (!merged.urlhaus_first_seen) return;
  if (!merged.first_seen) {
    merged.first_seen = normalised(*merged.urlhaus_first_seen).value_or(*merged.urlhaus_first_seen);
    return;
  }
  std::optional<std::string> a = normalised(*merged.first_seen);
  std::optional<std::string> b = normalised(*merged.urlhaus_first_seen);
  // For "2021-03-02T00:00:00Z" against "2021-03-01 09:00:00 UTC" the second is smaller once
  // normalised and is stored in that form.
  if (a && b) {
    // Both in the same form now, which sorts by instant (years 1700-2200).
    merged.first_seen = *b < *a ? *b : *a;
  } else if (a || b) {
    merged.first_seen = a ? *a : *b;
  } else if (*merged.urlhaus_first_seen < *merged.first_seen) {
    merged.first_seen = *merged.urlhaus_first_seen;
  }
}

std::string redact(std::string text, std::string_view key) {
  return text::replace_all(text, key, "<key>");
}

std::string checked_service_base(std::string_view variable, const std::optional<std::string>& value,
                                 std::string_view fallback) {
  // The fallback replaces only an absent value; one that is set but empty goes through the check
  // as it stands. The fallback is checked too.
  std::string base = value ? *value : std::string(fallback);
  if (!is_https_or_loopback(base))
    throw Error(std::string(variable) + " must be an https URL, or an http URL of a loopback address");
  return base;
}

void enrich_iocs(db::Connection& conn, std::span<const EnrichProvider* const> providers, std::ostream& err,
                 const EnrichPacing& pacing) {
  Sleeper& sleeper = pacing.sleeper ? *pacing.sleeper : real_sleeper();
  // Has to come first, since preparing a statement fails when its table does not exist.
  schema::create_tables(conn, schema::Owner::kEnrichment);
  const std::vector<Candidate> candidates = read_candidates(conn);
  db::Statement upsert = conn.prepare(kUpsert);
  db::Statement forget = conn.prepare(kForgetAttempt);
  db::Statement record = conn.prepare(kRecordAttempt);
  db::Statement kept_answers = conn.prepare(kKeptAnswers);
  db::Statement keep = conn.prepare(kKeepAnswer);
  db::Statement forget_answers = conn.prepare(kForgetAnswers);

  for (const Candidate& c : candidates) {
    const std::vector<std::optional<EnrichResult>> kept = read_kept(kept_answers, c, providers.size());
    const std::vector<LookupOutcome> outcomes = answers_for(c, providers, kept, err);

    EnrichResult merged;
    std::optional<std::int32_t> vt_score, vt_hits;
    bool answered = false;  // by at least one provider
    bool owed = false;      // by a provider that asks about the type
    std::vector<std::size_t> fresh;  // definite answers of this run
    // Suppose two providers both ask about sha256, and the first answers while the second fails.
    // Then `answered` and `owed` are both true: no row is written, the first answer is kept, and
    // the next run asks only the second provider.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const auto* r = std::get_if<EnrichResult>(&outcomes[i]);
      if (const auto* e = std::get_if<EnrichError>(&outcomes[i])) {
        if (e->kind != EnrichError::Kind::Skipped)
          err << "Enrich failed for (" << text::for_terminal(c.type) << ' ' << text::for_terminal(c.value)
              << "), src#" << i << ": " << text::for_terminal(e->text()) << '\n';
      } else {
        merge(merged, vt_score, vt_hits, *r, i);
      }
      const bool definite = r && r->answered;
      answered = answered || definite;
      // A provider that does not ask about this type is owed nothing, so its skipped lookup does
      // not hold the row back.
      owed = owed || (!definite && providers[i]->asks_about(c.type));
      // Answers that came from the table are already stored and need no second write.
      if (definite && !kept[i]) fresh.push_back(i);
    }
    pick_earliest_first_seen(merged);
    // Either 1 or NULL, not 0, so a run without such data leaves a stored hit alone. Tags by
    // themselves do not count as one.
    std::optional<std::int64_t> urlhaus_hit;
    if (merged.urlhaus_first_seen || merged.url_status || merged.url_count || merged.urlhaus_reference)
      urlhaus_hit = 1;

    // Opened only after the lookups, so no transaction is held during network waits. It ties the
    // row to the removal of its bookkeeping: a failure between them leaves neither done.
    db::Transaction tx(conn);
    // `answered` matters when no provider asks about the type: nothing is owed then, but a row of
    // NULLs would remove the indicator from later batches.
    if (answered && !owed) {
      upsert.reset();
      upsert.bind_all(c.value, c.type, widened(vt_score), widened(vt_hits), merged.first_seen, urlhaus_hit,
                      joined(merged.tags));
      upsert.run();
      for (db::Statement* st : {&forget, &forget_answers}) {
        st->reset();
        st->bind_all(c.value, c.type);
        st->run();
      }
    } else {
      record.reset();
      record.bind_all(c.value, c.type);
      record.run();
      for (std::size_t i : fresh) {
        keep.reset();
        keep.bind_all(c.value, c.type, static_cast<std::int64_t>(i),
                      kept_form(std::get<EnrichResult>(outcomes[i])));
        keep.run();
      }
    }
    // Committed before the pause, so the transaction is not open while the run sleeps and a later
    // failure cannot undo this candidate.
    tx.commit();
    err.flush();
    sleeper.sleep_for(pacing.pause);
  }
}

}  // namespace velka::ioc
