#pragma once
// The threat-actor reference records the actor panel shows, read from the
// ref_ tables that the console program fills.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/core/db.h"

namespace velka::ui {

struct ActorRow {
  std::int64_t id = 0;
  std::string canonical_name;
  std::optional<std::string> short_name;
  std::optional<std::string> description;
  std::optional<std::string> origin_country;
  std::optional<std::string> motivation;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  bool active = true;
  std::optional<std::string> confidence;
  std::optional<std::string> source_pack;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  bool operator==(const ActorRow&) const = default;
};

struct ActorTechniqueRow {
  std::string technique_id;
  std::string technique_name;
  std::optional<std::string> tactic;
  std::optional<std::string> platform;
  std::optional<std::string> prevalence;
  std::optional<std::string> confidence;
  std::optional<std::string> note;
  bool operator==(const ActorTechniqueRow&) const = default;
};

struct ActorMalwareRow {
  std::int64_t id = 0;
  std::string family_name;
  std::optional<std::string> malware_type;
  std::optional<std::string> confidence;
  std::optional<std::string> note;
  bool operator==(const ActorMalwareRow&) const = default;
};

struct ActorSectorRow {
  std::int64_t id = 0;
  std::string sector_name;
  std::optional<std::string> confidence;
  std::optional<std::string> note;
  bool operator==(const ActorSectorRow&) const = default;
};

struct ActorDetail {
  ActorRow actor;
  std::vector<std::string> aliases;
  std::vector<ActorTechniqueRow> techniques;
  std::vector<ActorMalwareRow> malware;
  std::vector<ActorSectorRow> sectors;
  bool operator==(const ActorDetail&) const = default;
};

struct ActorNotFound {};

// Every ref_actors row by name (NOCASE). Throws velka::Error with the
// database's message (also "no such table" before the console program ran).
std::vector<ActorRow> load_actor_list(db::Connection& conn);

// One actor with everything linked to it, or ActorNotFound. Throws
// velka::Error.
std::variant<ActorDetail, ActorNotFound> load_actor_detail(db::Connection& conn, std::int64_t id);

}  // namespace velka::ui
