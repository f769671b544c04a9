#pragma once
// The three reference pack formats, read whole and strictly: a document that
// breaks any rule is rejected as a whole, with a message naming the first
// fault and its place ("actors[3] at line 5, column 2 (byte 812): missing
// field \"canonical_name\""). Every record may also be written as an array
// of its field values in declaration order; unknown keys are skipped; a
// field key given twice rejects the document. Texts are kept exactly as
// written (escapes resolved), an absent optional field is std::nullopt.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka::ref_intel {

using OptText = std::optional<std::string>;

// ---- "actors_mitre_baseline.json" ----

struct TechniqueJson {
  std::string technique_id;
  std::string technique_name;  // "" when absent
  OptText tactic, prevalence, confidence;
};

struct MalwareJson {
  std::string family_name;
  OptText malware_type, confidence;
};

struct SectorJson {
  std::string sector_name;
  OptText confidence;
};

struct ActorJson {
  OptText mitre_id;
  std::string canonical_name;
  OptText short_name, description, origin_country, motivation, first_seen, last_seen;
  std::optional<bool> active;
  OptText confidence;
  std::vector<std::string> aliases;
  std::vector<TechniqueJson> techniques;
  std::vector<MalwareJson> malware;
  std::vector<SectorJson> sectors;
};

struct ActorPack {
  std::string pack_name;
  std::vector<ActorJson> actors;
};

// Throws velka::Error with the first fault.
ActorPack parse_actor_pack(std::string_view text);

// ---- "mitre_tech_baseline.json" ----

struct ImportTechnique {
  std::string technique_id, technique_name;
  OptText tactic, platform, description;
};

struct ImportActorTechnique {
  std::string actor_name, technique_id;
  OptText prevalence, confidence, note;
};

struct ImportActorTechniqueProcedure {
  std::string actor_name, technique_id, procedure_text;
  OptText context_type, context_name, reference_name, reference_url, reference_external_id;
};

struct MitreBaselinePack {
  std::vector<ImportTechnique> techniques;
  std::vector<ImportActorTechnique> actor_techniques;
  std::vector<ImportActorTechniqueProcedure> actor_technique_procedures;
};

MitreBaselinePack parse_mitre_baseline(std::string_view text);

// ---- "malware_families.json" ----

struct MalwareJsonEntry {
  std::string name;
  std::vector<std::string> aliases;
  OptText malware_type, source_pack;
  // false ("match_name": false in an entry object) for a name that is an
  // ordinary word: the import keeps it, the family list for tagging does not.
  bool match_name = true;
};

std::vector<MalwareJsonEntry> parse_malware_pack(std::string_view text);

}  // namespace velka::ref_intel
