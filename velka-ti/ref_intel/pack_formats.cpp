#include "velka-ti/ref_intel/pack_formats.h"

#include "shared/core/strict_json.h"

namespace velka::ref_intel {

namespace {

using nlohmann::json;
using velka::json::Document;
using velka::json::Record;

constexpr std::string_view kActorPackFields[] = {"pack_name", "actors"};
constexpr std::string_view kActorFields[] = {
    "mitre_id",  "canonical_name", "short_name", "description", "origin_country", "motivation", "first_seen",
    "last_seen", "active",         "confidence", "aliases",     "techniques",     "malware",    "sectors"};
constexpr std::string_view kTechniqueJsonFields[] = {"technique_id", "technique_name", "tactic", "prevalence",
                                                     "confidence"};
constexpr std::string_view kMalwareJsonFields[] = {"family_name", "malware_type", "confidence"};
constexpr std::string_view kSectorJsonFields[] = {"sector_name", "confidence"};
constexpr std::string_view kMitrePackFields[] = {"techniques", "actor_techniques", "actor_technique_procedures"};
constexpr std::string_view kImportTechniqueFields[] = {"technique_id", "technique_name", "tactic", "platform",
                                                       "description"};
constexpr std::string_view kImportActorTechniqueFields[] = {"actor_name", "technique_id", "prevalence",
                                                            "confidence", "note"};
constexpr std::string_view kProcedureFields[] = {"actor_name",     "technique_id",   "procedure_text",
                                                 "context_type",   "context_name",   "reference_name",
                                                 "reference_url",  "reference_external_id"};
constexpr std::string_view kMalwareEntryFields[] = {"name", "aliases", "malware_type", "source_pack"};

// Parses `text` and reads it with `convert`; the places in an error
// message are found only when there is an error.
template <class Convert>
auto parse(std::string_view text, Convert&& convert) {
  velka::json::ParseOptions options;
  // Unknown keys may repeat; Record rejects a repeated field key.
  options.duplicates = velka::json::DuplicateKeys::record;
  return velka::json::convert_document<json>(text, options, convert);
}

TechniqueJson read_technique(const Record& actor, std::size_t i, const json& v) {
  Record r(actor, 11, i, v, kTechniqueJsonFields, 5);
  return TechniqueJson{r.string(0), r.string_or(1, ""), r.optional_string(2), r.optional_string(3),
                       r.optional_string(4)};
}

ActorJson read_actor(const Record& pack, std::size_t i, const json& v) {
  Record r(pack, 1, i, v, kActorFields, 10);
  ActorJson a;
  a.mitre_id = r.optional_string(0);
  a.canonical_name = r.string(1);
  a.short_name = r.optional_string(2);
  a.description = r.optional_string(3);
  a.origin_country = r.optional_string(4);
  a.motivation = r.optional_string(5);
  a.first_seen = r.optional_string(6);
  a.last_seen = r.optional_string(7);
  a.active = r.optional_bool(8);
  a.confidence = r.optional_string(9);
  a.aliases = r.string_list(10);
  const auto& techniques = r.list(11);
  for (std::size_t i = 0; i < techniques.size(); ++i) {
    a.techniques.push_back(read_technique(r, i, techniques[i]));
  }
  const auto& malware = r.list(12);
  for (std::size_t i = 0; i < malware.size(); ++i) {
    Record m(r, 12, i, malware[i], kMalwareJsonFields, 3);
    a.malware.push_back(MalwareJson{m.string(0), m.optional_string(1), m.optional_string(2)});
  }
  const auto& sectors = r.list(13);
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    Record s(r, 13, i, sectors[i], kSectorJsonFields, 2);
    a.sectors.push_back(SectorJson{s.string(0), s.optional_string(1)});
  }
  return a;
}

ActorPack read_actor_pack(const Document& doc) {
  Record root(doc, doc.root(), "pack", kActorPackFields, 2);
  ActorPack pack;
  pack.pack_name = root.string(0);
  if (root.get(1) == nullptr) root.fail("missing field \"actors\"");
  const auto& actors = root.list(1);
  pack.actors.reserve(actors.size());
  for (std::size_t i = 0; i < actors.size(); ++i) {
    pack.actors.push_back(read_actor(root, i, actors[i]));
  }
  return pack;
}

MitreBaselinePack read_mitre_baseline(const Document& doc) {
  Record root(doc, doc.root(), "pack", kMitrePackFields, 0);
  MitreBaselinePack pack;
  const auto& techniques = root.list(0);
  pack.techniques.reserve(techniques.size());
  for (std::size_t i = 0; i < techniques.size(); ++i) {
    Record r(root, 0, i, techniques[i], kImportTechniqueFields, 5);
    pack.techniques.push_back(ImportTechnique{r.string(0), r.string(1), r.optional_string(2),
                                              r.optional_string(3), r.optional_string(4)});
  }
  const auto& links = root.list(1);
  pack.actor_techniques.reserve(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    Record r(root, 1, i, links[i], kImportActorTechniqueFields, 5);
    pack.actor_techniques.push_back(ImportActorTechnique{r.string(0), r.string(1), r.optional_string(2),
                                                         r.optional_string(3), r.optional_string(4)});
  }
  const auto& procedures = root.list(2);
  pack.actor_technique_procedures.reserve(procedures.size());
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    Record r(root, 2, i, procedures[i], kProcedureFields, 8);
    pack.actor_technique_procedures.push_back(ImportActorTechniqueProcedure{
        r.string(0), r.string(1), r.string(2), r.optional_string(3), r.optional_string(4),
        r.optional_string(5), r.optional_string(6), r.optional_string(7)});
  }
  return pack;
}

std::vector<MalwareJsonEntry> read_malware_pack(const Document& doc) {
  if (!doc.root().is_array()) {
    throw Error(std::string("pack at ") + doc.place(0) + ": expected an array of families, found " +
                doc.root().type_name());
  }
  const auto& entries = doc.root().get_ref<const json::array_t&>();
  std::vector<MalwareJsonEntry> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = "[" + std::to_string(i) + "]";  // outlives the record
    Record r(doc, entries[i], name, kMalwareEntryFields, 1);
    out.push_back(MalwareJsonEntry{r.string(0), r.string_list(1), r.optional_string(2), r.optional_string(3)});
    // Read apart from the field list, so the array form keeps its four elements.
    if (entries[i].is_object()) {
      const auto match = entries[i].find("match_name");
      if (match != entries[i].end()) {
        if (!match->is_boolean()) r.fail(std::string("match_name: expected true or false, found ") + match->type_name());
        out.back().match_name = match->get<bool>();
      }
    }
  }
  return out;
}

}  // namespace

ActorPack parse_actor_pack(std::string_view text) { return parse(text, read_actor_pack); }

MitreBaselinePack parse_mitre_baseline(std::string_view text) { return parse(text, read_mitre_baseline); }

std::vector<MalwareJsonEntry> parse_malware_pack(std::string_view text) { return parse(text, read_malware_pack); }

}  // namespace velka::ref_intel
