/*
 * Keeps the latest rectangle noted under each name until probe_clear. Notes are stored whether or
 * not probing is on, so callers have to check probe_enabled themselves.
 */
#include "velka-ti-ui/app/probe.h"

#include <map>

namespace velka::ui {

namespace {
bool enabled = false;
std::map<std::string, ProbeRect>& rects() {
  static std::map<std::string, ProbeRect> r;
  return r;
}
}  // namespace

void probe_enable(bool on) { enabled = on; }
bool probe_enabled() { return enabled; }
void probe_note(const std::string& name, ProbeRect rect) { rects()[name] = rect; }
std::optional<ProbeRect> probe_find(const std::string& name) {
  auto it = rects().find(name);
  if (it == rects().end()) return std::nullopt;
  return it->second;
}
void probe_clear() { rects().clear(); }

}  // namespace velka::ui
