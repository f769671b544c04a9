#pragma once
// Indicators of compromise in article text: public IPv4 addresses, MD5,
// SHA-1 and SHA-256 digests and URLs, found after undoing the common
// defanging (hxxp, [.], (.), [dot]), with private addresses and page
// furniture dropped. Here, below both, because the indicator store and the
// article text clean-ups (which keep a short line when it holds one) need
// the same answer.
//
// Thread-safety: the patterns are compiled once per process on first use
// and shared; every function may run on many threads at once.
#include <functional>
#include <string_view>
#include <vector>

#include "shared/core/ioc_filters.h"
#include "shared/core/ioc_types.h"

namespace velka::ioc {

// Receives one kept indicator: its type word and its value. The value views
// a buffer that lives only during the call.
using IocSink = std::function<void(std::string_view type, std::string_view value)>;

// Runs the five passes over the refanged text, each over the whole text and
// to completion before the next, so indicators arrive grouped by type in the
// order ip, md5, sha1, sha256, url, each group left to right. Every kept
// match is reported, repeats included; the same characters may feed several
// passes (an address inside a URL gives an ip and a url). Bytes that are not
// valid UTF-8 are read as U+FFFD, so one bad byte does not hide the rest of
// an article. Never fails.
void for_each_ioc(std::string_view text, const IocSink& sink,
                  const NoiseHosts& noise = default_noise_hosts());

// True when `text` holds an indicator that for_each_ioc would report, or a
// defanged form ("hxxp", "[.]", "(.)", "[dot]"), which marks a written-out
// indicator even when refanging leaves no URL (a bare evil-c2[.]com). Made
// for the short lines and blocks that text clean-ups would otherwise drop:
// the same passes, no copy of the text unless it needs UTF-8 repair.
bool holds_ioc(std::string_view text, const NoiseHosts& noise = default_noise_hosts());

// The same indicators collected as a list.
std::vector<IocCandidate> extract_iocs(std::string_view text,
                                       const NoiseHosts& noise = default_noise_hosts());

}  // namespace velka::ioc
