/*
 * Decides which indicator rows match a filter, which of them link to a web page and how a toast
 * fades, and passes addresses to the desktop. open_url completes its text and lets errors through,
 * while open_target sends its text unchanged; both go through open_with_opener. That calls the
 * function stored by set_opener, or the desktop's own opener when none is stored.
 */
#include "velka-ti-ui/app/main_view.h"

#include <mutex>

#include "platform/child.h"
#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/url.h"

#ifndef VELKA_VT_WEB_BASE
#define VELKA_VT_WEB_BASE "https://www.virustotal.com"
#endif

namespace velka::ui {

namespace {

std::mutex opener_mutex;
std::function<void(const std::string&)>& opener_slot() {
  static std::function<void(const std::string&)> slot;
  return slot;
}

void open_with_opener(const std::string& target) {
  std::function<void(const std::string&)> opener;
  {
    // Copied under the lock but called after its release, so an opener may call set_opener itself
    // without a deadlock.
    std::lock_guard lock(opener_mutex);
    opener = opener_slot();
  }
  if (opener) opener(target);
  else platform::open_with_desktop(target);
}

}  // namespace

bool message_is_success(std::string_view message) { return message.rfind("\u2714", 0) == 0; }

bool ioc_matches_filter(std::string_view filter, const IocRow& row) {
  if (filter.empty()) return true;
  if (text::unicode_lower(row.value).find(filter) != std::string::npos) return true;
  if (text::unicode_lower(row.type).find(filter) != std::string::npos) return true;
  // The id matches on any part of its digits: the filter "12" finds items 12, 120 and 312.
  return std::to_string(row.item_id).find(filter) != std::string::npos;
}

std::optional<std::string> virustotal_gui_link(std::string_view type, std::string_view value) {
  const std::string base = VELKA_VT_WEB_BASE;
  // The value is outside text: encoded, it stays one path segment.
  if (type == "ip") return base + "/gui/ip-address/" + percent_encode(value);
  if (type == "md5" || type == "sha1" || type == "sha256") return base + "/gui/file/" + percent_encode(value);
  if (type == "domain") return base + "/gui/domain/" + percent_encode(value);
  // The type must match one of the names exactly; any other type has no page, and its value is
  // drawn as plain text.
  return std::nullopt;
}

void open_url(std::string_view text) {
  std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) throw Error("empty URL");
  std::string address;
  if (trimmed.rfind("http://", 0) != 0 && trimmed.rfind("https://", 0) != 0) address = "https://";
  for (char c : trimmed) {
    if (c == ' ') address += "%20";
    else address += c;
  }
  open_with_opener(address);
}

void open_target(const std::string& target) {
  try {
    open_with_opener(target);
  } catch (const Error&) {
  }
}

void set_opener(std::function<void(const std::string&)> opener) {
  std::lock_guard lock(opener_mutex);
  opener_slot() = std::move(opener);
}

std::optional<int> toast_alpha(double elapsed_seconds) {
  if (elapsed_seconds >= 3.0) return std::nullopt;
  float remaining = static_cast<float>(3.0 - elapsed_seconds);
  if (remaining >= 0.4f) return 220;
  // The toast keeps alpha 220 until 0.4 s remain, then fades linearly: at 2.8 s elapsed, 0.2 s
  // remain and the alpha is 110.
  float a = remaining / 0.4f * 220.0f;
  if (a < 0) a = 0;
  if (a > 255) a = 255;
  return static_cast<int>(a);
}

}  // namespace velka::ui
