/*
 * Has the console program tag one article with ATT&CK techniques and turns the result into display
 * lines. fetch_item_techniques reads the database only after the child has ended with status 0, so
 * that the read can see what the child stored. Path, spawn and exit failures fail the job.
 * Database errors are merely logged, and the child's own output then serves as the source.
 */
#include "velka-ti-ui/views/mitretech.h"

#include <iostream>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti-ui/app/bridge.h"

namespace velka::ui {

namespace {

std::string display_line(std::string_view id, std::string_view name) {
  if (text::trim(name).empty()) return std::string(id);
  return std::string(id) + " " + std::string(name);
}

}  // namespace

std::vector<std::string> stored_technique_lines(db::Connection& conn, std::int64_t item_id) {
  // Preparing happens outside the try block, so a failure here, such as a missing table, reaches
  // the caller, while a failing step below only cuts the list short.
  auto st = conn.prepare("SELECT technique_id, technique_name FROM item_techniques WHERE item_id = ?1 ORDER BY technique_id");
  st.bind(1, item_id);
  std::vector<std::string> lines;
  try {
    while (st.step()) {
      if (st.kind(0) != db::Kind::kText || st.kind(1) != db::Kind::kText) continue;
      std::string_view id = st.column_view(0), name = st.column_view(1);
      if (!text::is_valid_utf8(id) || !text::is_valid_utf8(name)) continue;
      // display_line copies both views into a new string, which must happen before the next step
      // replaces the row.
      lines.push_back(display_line(id, name));
    }
  } catch (const Error& e) {
    std::cerr << "mitre: DB query_map error: " << e.message() << "\n";
  }
  return lines;
}

std::vector<std::string> technique_lines_from_output(std::string_view output) {
  // The word boundary refuses longer numbers such as T10591. From "T1059.001 PowerShell" the
  // groups are "T1059.001" and "PowerShell"; text in front of the id is ignored.
  static const Regex pattern(R"((T\d{4}(?:\.\d{3})?)\b\s*(.*))");
  std::vector<std::string> lines;
  for (std::string_view line : text::split_lines(output)) {
    line = text::trim(line);
    if (line.empty()) continue;
    auto m = pattern.find(line);
    if (!m) continue;
    lines.push_back(display_line(m->str(1), text::trim(m->str(2))));
  }
  return lines;
}

TechniqueResult fetch_item_techniques(const std::filesystem::path& db_path, std::int64_t item_id) {
  PathOrError cli = resolve_cli_path();
  if (!cli.ok()) return {false, {}, "Failed to resolve CLI path: " + cli.error};
  PathOrError db = resolve_job_database(db_path);
  if (!db.ok()) return {false, {}, "Failed to resolve DB path: " + db.error};
  ChildOutcome outcome = run_console_child(cli.path, {"update-techniques", std::to_string(item_id)},
                                           job_working_dir(db.path), db.path, true);
  if (auto* failed = std::get_if<SpawnFailure>(&outcome)) {
    std::string error = "Failed to spawn '" + failed->program + "': " + failed->error;
    // When a second program was tried as well, its name and error are added, so the message covers
    // both attempts.
    if (failed->fallback)
      error += " (fallback '" + failed->fallback->first + "': " + failed->fallback->second + ")";
    return {false, {}, error};
  }
  const auto& out = std::get<ChildOutput>(outcome);
  if (out.status != 0)
    return {false, {},
            "update-techniques failed (exit: " + format_exit_status(out.status) + ").\n--- stdout ---\n" + out.stdout_text +
                "\n--- stderr ---\n" + out.stderr_text};
  std::vector<std::string> lines;
  try {
    auto conn = db::Connection::open(db.path.string());
    try {
      lines = stored_technique_lines(conn, item_id);
    } catch (const Error& e) {
      std::cerr << "mitre: DB prepare failed: " << e.message() << "\n";
    }
  } catch (const Error& e) {
    std::cerr << "mitre: could not open DB '" << display(db.path) << "': " << e.message() << "\n";
  }
  // Reached with no lines after a database error as well as when no usable rows were stored.
  if (lines.empty()) lines = technique_lines_from_output(out.stdout_text);
  // A successful result therefore has at least one line to show.
  if (lines.empty()) lines.push_back("No techniques found");
  return {true, std::move(lines), {}};
}

}  // namespace velka::ui
