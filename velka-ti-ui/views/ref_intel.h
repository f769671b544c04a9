#pragma once
// The threat-actor reference records the actor panel shows, read from the
// ref_ tables that the console program fills.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Every ref_actors row by name (NOCASE); none before the console program
// made the reference tables. Throws velka::Error with the database's message.
std::vector<ActorRow> load_actor_list(db::Connection& conn);

// One actor with everything linked to it, or ActorNotFound (also without
// reference tables). Throws velka::Error.
std::variant<ActorDetail, ActorNotFound> load_actor_detail(db::Connection& conn, std::int64_t id);

// The needle of the panel's filter text: trimmed of white space, then
// lower-cased with the full Unicode mapping.
std::string actor_needle(std::string_view filter_text);

// True when the needle is empty or found in the lower-cased canonical name,
// short name, origin country or motivation.
bool actor_matches_filter(std::string_view needle, const ActorRow& actor);

// Copies of the matching rows, in list order.
std::vector<ActorRow> collect_filtered_actors(const std::vector<ActorRow>& actors, std::string_view needle);

// True once the console program has made the reference tables.
bool has_reference_data(db::Connection& conn);

// A detail load as a job runs it, on its own connection to `db_path`: the
// detail or not-found, or the database's message.
struct DetailLoad {
  std::optional<std::variant<ActorDetail, ActorNotFound>> detail;
  std::string error;
};
DetailLoad load_actor_detail_at(const std::string& db_path, std::int64_t id);

// Refresh of the panel: the list (or why not), then the selected actor's
// detail when one is selected.
struct ActorsRefresh {
  std::optional<std::vector<ActorRow>> actors;
  bool reference_data = false;
  std::string error;
  std::optional<std::int64_t> selected;
  DetailLoad detail;
};
ActorsRefresh refresh_actors_at(const std::string& db_path, std::optional<std::int64_t> selected);

// The card's title: "name (short name)" when there is a short name.
std::string actor_card_label(const ActorRow& actor);

// A technique's page on the ATT&CK website: every "." of the id becomes "/"
// (T1059.001 -> <base>/techniques/T1059/001/).
std::string technique_page_url(std::string_view technique_id);

// The technique rows as the table shows them: by prevalence text, largest
// first (byte order, absent as empty), stable among equals.
std::vector<ActorTechniqueRow> techniques_by_prevalence(const std::vector<ActorTechniqueRow>& techniques);

// The text of a fact chip, " label: value " with the value trimmed; nothing
// when the value is absent or blank.
std::optional<std::string> detail_chip_text(std::string_view label, const std::optional<std::string>& value);

// True when a technique's confidence is "high" in any ASCII case.
bool is_high_confidence(const std::optional<std::string>& confidence);

}  // namespace velka::ui
