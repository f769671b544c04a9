/*
 * Flattens nested failures into one message with a list of causes, then renders that list either
 * on a single line or as an indented multi-line report.
 */
#include "shared/core/error.h"

#include <cstdio>

namespace velka {

Error Error::wrap(std::string message, const Error& inner) {
  std::vector<std::string> causes;
  causes.reserve(inner.causes_.size() + 1);
  // The inner message goes ahead of its own causes: wrapping "b" with causes {"c"} in "a" gives
  // "a" with {"b", "c"}.
  causes.push_back(inner.message_);
  causes.insert(causes.end(), inner.causes_.begin(), inner.causes_.end());
  return Error(std::move(message), std::move(causes));
}

Error Error::wrap(std::string message, const std::exception& inner) {
  // Overloads are chosen by static type, so an Error caught as std::exception needs this cast;
  // what() alone would drop its causes.
  if (auto* e = dynamic_cast<const Error*>(&inner)) return wrap(std::move(message), *e);
  return Error(std::move(message), {inner.what()});
}

namespace {

// Appends `text`, indenting every continuation line by `indent` blanks.
void append_indented(std::string& out, const std::string& text, std::size_t indent) {
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(indent, ' ');
  }
}

}  // namespace

std::string Error::one_line() const {
  std::string text = message_;
  for (const std::string& cause : causes_) text += ": " + cause;
  return text;
}

std::string Error::report() const {
  std::string out = "Error: " + message_;
  if (!causes_.empty()) {
    out += "\n\nCaused by:";
    if (causes_.size() == 1) {
      out += "\n    ";
      append_indented(out, causes_.front(), 4);
    } else {
      for (std::size_t i = 0; i < causes_.size(); ++i) {
        char index[32];
        // Five columns plus ": " make the 7 blanks that continuation lines are indented by;
        // numbering starts at 0.
        std::snprintf(index, sizeof index, "%5zu: ", i);
        out += '\n';
        out += index;
        append_indented(out, causes_[i], 7);
      }
    }
  }
  out += '\n';
  return out;
}

}  // namespace velka
