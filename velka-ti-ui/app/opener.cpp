/*
 * Hands addresses and folders to the desktop, or to a replacement function held in one
 * mutex-guarded slot. open_url and open_target both end in open_with_opener, which copies the slot
 * under the lock and makes the call unlocked, so an opener may call set_opener.
 */
#include "velka-ti-ui/app/opener.h"

#include <mutex>

#include "platform/child.h"
#include "shared/core/error.h"
#include "shared/core/text.h"

namespace velka::ui {

namespace {

std::mutex opener_mutex;
// Use the returned reference only while holding opener_mutex.
std::function<void(const std::string&)>& opener_slot() {
  static std::function<void(const std::string&)> slot;
  return slot;
}

void open_with_opener(const std::string& target) {
  std::function<void(const std::string&)> opener;
  {
    std::lock_guard lock(opener_mutex);
    opener = opener_slot();
  }
  if (opener) opener(target);
  else platform::open_with_desktop(target);
}

}  // namespace

void open_url(std::string_view text) {
  std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) throw Error("empty URL");
  std::string address;
  if (trimmed.rfind("http://", 0) != 0 && trimmed.rfind("https://", 0) != 0) address = "https://";
  // Only spaces are encoded: "host/a b" ends as "host/a%20b" after the added scheme.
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

}  // namespace velka::ui
