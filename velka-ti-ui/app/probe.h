#pragma once
// Where widgets were drawn in the last frame, by name, for tests that drive
// the window with synthetic clicks. Off unless a test turns it on.
#include <optional>
#include <string>

namespace velka::ui {

struct ProbeRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

void probe_enable(bool on);
bool probe_enabled();
void probe_note(const std::string& name, ProbeRect rect);
std::optional<ProbeRect> probe_find(const std::string& name);
void probe_clear();

}  // namespace velka::ui
