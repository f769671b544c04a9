#pragma once
// An article's ATT&CK techniques: tagged by the console program, then read
// back from item_techniques, else picked out of the program's output.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"
#include "velka-ti-ui/app/messages.h"

namespace velka::ui {

// "T1059 Name" per stored technique of `item_id` by id, or the id alone
// when the name is blank. Rows that are not text are skipped; a failing step
// ends the list with what was read.
std::vector<std::string> stored_technique_lines(db::Connection& conn, std::int64_t item_id);

// Technique ids found in the console program's output, one per line that
// has one (the first), with the rest of that line as the name.
std::vector<std::string> technique_lines_from_output(std::string_view output);

// The ATT&CK techniques of one article (on a job's thread): runs the
// console program's update-techniques against the database at `db_path`,
// then reads the article's techniques back, else picks them out of its
// output.
TechniqueResult fetch_item_techniques(const std::filesystem::path& db_path, std::int64_t item_id);

}  // namespace velka::ui
