#pragma once
// The `iocs` rows of an item, written from the indicators of its text
// (shared/core/ioc_extract.h finds them).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/ioc_extract.h"

namespace velka::ioc {

// Stores the indicators of `text` as `iocs` rows of the item (INSERT OR
// IGNORE, so an indicator already stored for the item is left alone), with
// `first_seen_at` (RFC 3339 UTC text, stored unchanged) in every row. Returns
// the number of indicators written, repeats included (a digest written three
// times counts three, but makes one row). Throws velka::Error when an insert
// fails (no `iocs` table, an item id not in `items`, a locked database);
// rows written before the failure stay unless the caller's transaction
// rolls them back.
std::size_t extract_and_store_iocs(db::Connection& conn, std::int64_t item_id, std::string_view text,
                                   std::string_view first_seen_at,
                                   const NoiseHosts& noise = default_noise_hosts());

// The same for indicators found beforehand (extract_iocs), so that a writer
// can find them before it takes the database's write lock.
std::size_t store_iocs(db::Connection& conn, std::int64_t item_id, const std::vector<IocCandidate>& iocs,
                       std::string_view first_seen_at);

}  // namespace velka::ioc
