#pragma once
// What the workers send back: one message per job start.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velka::ui {

// The result of a console job, the weekly report and similar text jobs.
struct JobResult {
  bool ok = false;
  std::string text;  // the success text, or the error text

  static JobResult success(std::string text) { return {true, std::move(text)}; }
  static JobResult failure(std::string text) { return {false, std::move(text)}; }
  bool operator==(const JobResult&) const = default;
};

// A summary result names the article it was made for, so that a result
// arriving after the window moved on to another article is not shown there.
struct SummaryMessage {
  std::int64_t item_id = 0;
  JobResult result;
};

// The ATT&CK techniques of one article: display lines, or an error text.
struct TechniqueResult {
  bool ok = false;
  std::vector<std::string> lines;
  std::string error;
};

}  // namespace velka::ui
