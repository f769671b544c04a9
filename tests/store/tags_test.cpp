// Tag lookups on damaged databases.
#include <gtest/gtest.h>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/store/tags.h"

namespace velka::test {
namespace {

TEST(AddTag, AFailingTagLookupIsTheErrorAndCreatesNoTag) {
  TempDir dir;
  db::Connection conn = open_seeded((dir / "ti.db").string());
  insert_item(conn, {.url = "https://a.example/1"});
  // A tags table the lookup cannot read (no id column) but an insert could
  // still fill: only a name without a row may lead to a new tag.
  conn.execute_batch("PRAGMA foreign_keys=OFF; DROP TABLE item_tags; DROP TABLE tags;"
                     "CREATE TABLE tags(name TEXT, kind TEXT);"
                     "CREATE TABLE item_tags(item_id INTEGER, tag_id INTEGER);");
  EXPECT_EQ(error_of([&] { store::add_tag(conn, "https://a.example/1", "APT29", "actor"); }),
            "no such column: id");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM tags"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM item_tags"), 0);
}

}  // namespace
}  // namespace velka::test
