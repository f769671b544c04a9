#include "velka-ti/store/schema.h"

#include "velka-ti/schema/tables.h"

namespace velka::store {

const std::string& schema_batch() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::string batch = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nPRAGMA foreign_keys = ON;\n" +
                                   schema::creating_sql(schema::Owner::kSchemaBatch);
  return batch;
}

void apply_schema(db::Connection& conn) { conn.execute_idempotent_batch(schema_batch()); }

db::Connection open_database(const std::string& path) { return db::Connection::open(path); }

}  // namespace velka::store
