#pragma once
// Shared by the pack imports. Internal to velka_ref_intel.
#include <string>

#include "shared/core/db.h"

namespace velka::ref_intel::detail {

// Runs `body` (which writes the pack's rows) inside one transaction, so the
// thousands of rows of a pack cost one commit instead of one each. The
// outcome is that of committing statement by statement: when `body` throws,
// the rows written before the failing statement are committed all the same
// and the failure is passed on. (Only when SQLite has itself abandoned the
// transaction, after an I/O or memory failure, is nothing kept.)
template <class Body>
auto run_in_one_transaction(db::Connection& conn, Body&& body) -> decltype(body()) {
  db::Transaction tx(conn);
  try {
    auto result = body();
    tx.commit();
    return result;
  } catch (const Error&) {
    try {
      tx.commit();
    } catch (const Error&) {
      // Nothing more can be kept; the first failure is the one to report.
    }
    throw;
  }
}

}  // namespace velka::ref_intel::detail
