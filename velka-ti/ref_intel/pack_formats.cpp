/*
 * Reads the JSON text of the three reference packs into plain structs. The parse_* functions each
 * hand a reader object to parse(), which runs it over the fast document first and, if that fails,
 * over a slower one that knows places for its messages. The readers are templates over the record
 * type, so one piece of code sets the rules for both passes. A record addresses its values by the
 * enumerators below, whose positions match the key texts beside them.
 */
#include "velka-ti/ref_intel/pack_formats.h"

#include "shared/core/strict_json_fast.h"

namespace velka::ref_intel {

namespace {

using nlohmann::json;
using velka::json::Document;
using velka::json::FastDocument;
using velka::json::FastRecord;
using velka::json::Record;
using velka::json::through;

// Each field list: its enumerators in the order of its key texts.
enum class ActorPackField { pack_name, actors };
// The position in this list ties an enumerator to its key, and also sets the element order of the
// array form. A new field therefore goes into the enum and the list at the same place; a mismatch
// would read one field under another's name.
constexpr std::string_view kActorPackFields[] = {"pack_name", "actors"};
// Order matters beyond the names: read_actor's callers require the array form only through
// `confidence`, so the four lists after it can be left off the end.
enum class ActorField {
  mitre_id, canonical_name, short_name, description, origin_country, motivation, first_seen,
  last_seen, active, confidence, aliases, techniques, malware, sectors
};
constexpr std::string_view kActorFields[] = {
    "mitre_id",  "canonical_name", "short_name", "description", "origin_country", "motivation", "first_seen",
    "last_seen", "active",         "confidence", "aliases",     "techniques",     "malware",    "sectors"};
enum class TechniqueJsonField { technique_id, technique_name, tactic, prevalence, confidence };
constexpr std::string_view kTechniqueJsonFields[] = {"technique_id", "technique_name", "tactic", "prevalence",
                                                     "confidence"};
enum class MalwareJsonField { family_name, malware_type, confidence };
constexpr std::string_view kMalwareJsonFields[] = {"family_name", "malware_type", "confidence"};
enum class SectorJsonField { sector_name, confidence };
constexpr std::string_view kSectorJsonFields[] = {"sector_name", "confidence"};
enum class MitrePackField { techniques, actor_techniques, actor_technique_procedures };
constexpr std::string_view kMitrePackFields[] = {"techniques", "actor_techniques", "actor_technique_procedures"};
enum class ImportTechniqueField { technique_id, technique_name, tactic, platform, description };
constexpr std::string_view kImportTechniqueFields[] = {"technique_id", "technique_name", "tactic", "platform",
                                                       "description"};
enum class ImportActorTechniqueField { actor_name, technique_id, prevalence, confidence, note };
constexpr std::string_view kImportActorTechniqueFields[] = {"actor_name", "technique_id", "prevalence",
                                                            "confidence", "note"};
enum class ProcedureField {
  actor_name, technique_id, procedure_text, context_type, context_name, reference_name, reference_url,
  reference_external_id
};
constexpr std::string_view kProcedureFields[] = {"actor_name",     "technique_id",   "procedure_text",
                                                 "context_type",   "context_name",   "reference_name",
                                                 "reference_url",  "reference_external_id"};
// "match_name" is left out of this list on purpose of the array form and is read by
// match_name_of() instead.
enum class MalwareEntryField { name, aliases, malware_type, source_pack };
constexpr std::string_view kMalwareEntryFields[] = {"name", "aliases", "malware_type", "source_pack"};

// Parses `text` and reads it with `read` over the fast path; only when that
// fails is the text parsed again with places, for the message.
template <class Read>
auto parse(std::string_view text, Read&& read) {
  // The options apply to both passes, so a text is judged by the same duplicate rule in each.
  velka::json::ParseOptions options;
  // Unknown keys may repeat; a record rejects a repeated field key.
  options.duplicates = velka::json::DuplicateKeys::record;
  // The reader is called with its record type named explicitly, FastRecord or Record, because that
  // type cannot be deduced from the document. It may run twice for one text, so it must build its
  // result from scratch and keep no state between calls.
  return velka::json::convert_strict(
      text, options, [&](const FastDocument& doc) { return read.template operator()<FastRecord>(doc); },
      [&](const Document& doc) { return read.template operator()<Record>(doc); });
}

// Every element of list field `field` of `parent`, read by `make` as a
// record of `fields` (array form at least `min_elements` long).
template <class R, class Out, class Make>
void read_records(const R& parent, velka::json::FieldIndex field, std::span<const std::string_view> fields,
                  std::size_t min_elements, std::vector<Out>& out, Make&& make) {
  const auto& items = parent.list(field);
  // Adds to what `out` already holds, so the vector grows at most once here.
  out.reserve(out.size() + items.size());
  std::size_t i = 0;
  for (const auto& v : items) {
    // The parent, field and index tell the record where it stands, for example element 2 of
    // "actors". The record lasts for one turn of the loop, so what `make` returns must not refer
    // to it.
    R r(parent, field, i++, v, fields, min_elements);
    out.push_back(make(static_cast<const R&>(r)));
  }
}

// Reads one actor with its nested lists. canonical_name is the only plain value read with string()
// and so the only required one; the others use the optional readers and may have no value.
template <class R>
ActorJson read_actor(const R& r) {
  using F = ActorField;
  ActorJson a;
  a.mitre_id = r.optional_string(F::mitre_id);
  a.canonical_name = r.string(F::canonical_name);
  a.short_name = r.optional_string(F::short_name);
  a.description = r.optional_string(F::description);
  a.origin_country = r.optional_string(F::origin_country);
  a.motivation = r.optional_string(F::motivation);
  a.first_seen = r.optional_string(F::first_seen);
  a.last_seen = r.optional_string(F::last_seen);
  // Kept as an optional, so "not given" is still distinct from false here; the actor import
  // decides what absence means.
  a.active = r.optional_bool(F::active);
  a.confidence = r.optional_string(F::confidence);
  a.aliases = r.string_list(F::aliases);
  using T = TechniqueJsonField;
  read_records(r, F::techniques, kTechniqueJsonFields, through(T::confidence), a.techniques, [](const R& t) {
    // An absent technique_name becomes empty text, while tactic, prevalence and confidence stay
    // without a value. Braced initializers run left to right, so with several bad fields the first
    // in this order is the one that fails.
    return TechniqueJson{t.string(T::technique_id), t.string_or(T::technique_name, ""), t.optional_string(T::tactic),
                         t.optional_string(T::prevalence), t.optional_string(T::confidence)};
  });
  using M = MalwareJsonField;
  read_records(r, F::malware, kMalwareJsonFields, through(M::confidence), a.malware, [](const R& m) {
    return MalwareJson{m.string(M::family_name), m.optional_string(M::malware_type), m.optional_string(M::confidence)};
  });
  using S = SectorJsonField;
  read_records(r, F::sectors, kSectorJsonFields, through(S::confidence), a.sectors, [](const R& sector) {
    return SectorJson{sector.string(S::sector_name), sector.optional_string(S::confidence)};
  });
  return a;
}

// A function object with a template call operator, since parse() must run it with two different
// record and document types.
struct ReadActorPack {
  template <class R, class D>
  ActorPack operator()(const D& doc) const {
    using F = ActorPackField;
    R root(doc, doc.root(), "pack", kActorPackFields, through(F::actors));
    ActorPack pack;
    pack.pack_name = root.string(F::pack_name);
    // The minimum length above speaks for the array form; this check makes an object without the
    // key fail too. A list that is present but empty is accepted and gives a pack with no actors.
    if (!root.has(F::actors)) root.fail("missing field \"actors\"");
    read_records(root, F::actors, kActorFields, through(ActorField::confidence), pack.actors, read_actor<R>);
    return pack;
  }
};

// Fills three flat lists that refer to each other by actor_name and technique_id. Whether those
// names exist is not checked here; the import finds out when it writes the rows.
struct ReadMitreBaseline {
  template <class R, class D>
  MitreBaselinePack operator()(const D& doc) const {
    using F = MitrePackField;
    // The minimum of 0 and the lack of a has() check set this root apart from the actor pack's: no
    // list is demanded by name.
    R root(doc, doc.root(), "pack", kMitrePackFields, 0);
    MitreBaselinePack pack;
    using T = ImportTechniqueField;
    read_records(root, F::techniques, kImportTechniqueFields, through(T::description), pack.techniques,
                 [](const R& r) {
                   // The name is required here, unlike in the techniques nested under an actor,
                   // where it defaults to empty text.
                   return ImportTechnique{r.string(T::technique_id), r.string(T::technique_name),
                                          r.optional_string(T::tactic), r.optional_string(T::platform),
                                          r.optional_string(T::description)};
                 });
    using L = ImportActorTechniqueField;
    read_records(root, F::actor_techniques, kImportActorTechniqueFields, through(L::note), pack.actor_techniques,
                 [](const R& r) {
                   // Only the actor and technique, the two halves of the link's key, are required;
                   // prevalence, confidence and note may have no value.
                   return ImportActorTechnique{r.string(L::actor_name), r.string(L::technique_id),
                                               r.optional_string(L::prevalence), r.optional_string(L::confidence),
                                               r.optional_string(L::note)};
                 });
    using P = ProcedureField;
    read_records(root, F::actor_technique_procedures, kProcedureFields, through(P::reference_external_id),
                 pack.actor_technique_procedures, [](const R& r) {
                   // procedure_text is required along with the actor and technique; the context
                   // and reference fields may have no value.
                   return ImportActorTechniqueProcedure{
                       r.string(P::actor_name), r.string(P::technique_id), r.string(P::procedure_text),
                       r.optional_string(P::context_type), r.optional_string(P::context_name),
                       r.optional_string(P::reference_name), r.optional_string(P::reference_url),
                       r.optional_string(P::reference_external_id)};
                 });
    return pack;
  }
};

// The family pack's root: an array of entries.
simdjson::dom::array root_entries(const FastDocument& doc) {
  simdjson::dom::array entries;
  // This exception carries no message. It only gives up the fast pass, and the overload for
  // Document then words the error for the same input.
  if (doc.root().get_array().get(entries) != simdjson::SUCCESS) throw velka::json::FastPathFailed{};
  return entries;
}

const json::array_t& root_entries(const Document& doc) {
  if (!doc.root().is_array()) {
    throw Error(std::string("pack at ") + doc.place(0) + ": expected an array of families, found " +
                doc.root().type_name());
  }
  // Returns a reference into the document's tree without copying the array, so the document must
  // outlive its use.
  return doc.root().get_ref<const json::array_t&>();
}

// "match_name" of an entry object, read apart from the field list so that
// the array form keeps its four elements: true or false, no value when
// absent (the first one counts when it is given twice).
std::optional<bool> match_name_of(const Record& r, const json& entry) {
  // The array form has no position for match_name, so an entry written as an array gives no value.
  if (!entry.is_object()) return std::nullopt;
  const auto match = entry.find("match_name");
  if (match == entry.end()) return std::nullopt;
  // A null or a text such as "true" is rejected as well; only a JSON boolean counts.
  if (!match->is_boolean()) r.fail(std::string("match_name: expected true or false, found ") + match->type_name());
  return match->get<bool>();
}

std::optional<bool> match_name_of(const FastRecord& r, simdjson::dom::element entry) {
  simdjson::dom::object object;
  if (entry.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  for (simdjson::dom::key_value_pair kv : object) {
    // simdjson yields the pairs in document order and keeps repeated keys, so returning at the
    // first match is what makes the first one count.
    if (kv.key != "match_name") continue;
    bool value = false;
    // The text stays empty because a failure on this pass is not shown; it leads to the second
    // parse, where the overload above names the type found.
    if (kv.value.get_bool().get(value) != simdjson::SUCCESS) r.fail("");
    return value;
  }
  return std::nullopt;
}

struct ReadMalwarePack {
  template <class R, class D>
  std::vector<MalwareJsonEntry> operator()(const D& doc) const {
    using F = MalwareEntryField;
    const auto& entries = root_entries(doc);
    std::vector<MalwareJsonEntry> out;
    out.reserve(entries.size());
    std::size_t i = 0;
    for (const auto& entry : entries) {
      const std::string name = "[" + std::to_string(i++) + "]";  // outlives the record
      // The array form needs only its first element, so an entry with just a name is complete;
      // aliases, malware_type and source_pack may be left off.
      R r(doc, entry, name, kMalwareEntryFields, through(F::name));
      out.push_back(MalwareJsonEntry{r.string(F::name), r.string_list(F::aliases), r.optional_string(F::malware_type),
                                     r.optional_string(F::source_pack)});
      // Assigned only when the entry gives the key, so an absent match_name leaves the default of
      // MalwareJsonEntry in place.
      if (std::optional<bool> match = match_name_of(r, entry)) out.back().match_name = *match;
    }
    return out;
  }
};

}  // namespace

ActorPack parse_actor_pack(std::string_view text) { return parse(text, ReadActorPack{}); }

MitreBaselinePack parse_mitre_baseline(std::string_view text) { return parse(text, ReadMitreBaseline{}); }

// Unlike the other two packs, the root is an array and not a record, so there is no pack name to
// read; a source_pack can be given on each entry instead.
std::vector<MalwareJsonEntry> parse_malware_pack(std::string_view text) { return parse(text, ReadMalwarePack{}); }

}  // namespace velka::ref_intel
