/*
 * Tests how indicators found in a text are stored for one item: what is counted, what becomes a
 * row and how a failed insert is reported. The fixture makes its own small `items` and `iocs`
 * tables with two items, and rows() turns the stored rows into text for comparison.
 */
#include "velka-ti/ioc/store_iocs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/db.h"

namespace velka::ioc {
namespace {

const std::string kMd5 = "d41d8cd98f00b204e9800998ecf8427e";

class StoreIocs : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_.execute_batch(R"(
      PRAGMA foreign_keys = ON;
      CREATE TABLE items (
        id INTEGER PRIMARY KEY, source TEXT NOT NULL, source_url TEXT NOT NULL,
        item_url TEXT NOT NULL UNIQUE, title TEXT, author TEXT, ingested_at TEXT,
        published_at TEXT, first_seen_at TEXT, is_junk INTEGER DEFAULT 0, country TEXT,
        confidence TEXT, content TEXT, summary TEXT);
      CREATE TABLE iocs (
        id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, type TEXT NOT NULL,
        value TEXT NOT NULL, first_seen_at TEXT, ingested_at TEXT,
        UNIQUE(item_id, type, value), FOREIGN KEY(item_id) REFERENCES items(id));
      INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'https://a/1');
      INSERT INTO items(id, source, source_url, item_url) VALUES (2, 's', 'u', 'https://a/2');
    )");
  }

  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // The last field is 1 where ingested_at is NULL, so the expected rows also state that this
    // column is left unset.
    auto st = conn_.prepare(
        "SELECT item_id, type, value, first_seen_at, ingested_at IS NULL FROM iocs ORDER BY id");
    while (st.step()) {
      out.push_back(std::to_string(st.column_int64(0)) + " " + st.column_text(1) + " " +
                    st.column_text(2) + " " + st.column_text(3) + " " +
                    std::to_string(st.column_int64(4)));
    }
    return out;
  }

  db::Connection conn_ = db::Connection::open(":memory:");
};

TEST_F(StoreIocs, InsertsOncePerItemAndCountsEveryIndicator) {
  const std::string text = kMd5 + " 8.8.8.8 " + kMd5 + " 10.0.0.1 https://evil.example/x";
  const char* ts = "2025-01-15T10:00:00+00:00";
  EXPECT_EQ(extract_and_store_iocs(conn_, 1, text, ts), 4u);
  const std::vector<std::string> want = {
      "1 ip 8.8.8.8 2025-01-15T10:00:00+00:00 1",
      "1 md5 " + kMd5 + " 2025-01-15T10:00:00+00:00 1",
      "1 url https://evil.example/x 2025-01-15T10:00:00+00:00 1",
  };
  EXPECT_EQ(rows(), want);
  // Again on the same item: same count, no new rows, first time kept.
  EXPECT_EQ(extract_and_store_iocs(conn_, 1, text, "2026-01-01T00:00:00+00:00"), 4u);
  EXPECT_EQ(rows(), want);
  // Another item, and the same digest in another case, are new values.
  EXPECT_EQ(extract_and_store_iocs(conn_, 2, "D41D8CD98F00B204E9800998ECF8427E", ts), 1u);
  // Three rows of item 1 and the upper-case digest of item 2, which is stored under its own
  // spelling.
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(extract_and_store_iocs(conn_, 2, "", ts), 0u);
}

TEST_F(StoreIocs, FailedInsertIsAnErrorNotASilentCount) {
  // An item id that is not in `items` breaks the foreign key even under
  // INSERT OR IGNORE; the caller must learn that nothing was stored.
  EXPECT_THROW(extract_and_store_iocs(conn_, 99, "8.8.8.8", "t"), Error);
  conn_.execute_batch("DROP TABLE iocs;");
  // Without indicators nothing is inserted, so the dropped table does no harm.
  EXPECT_EQ(extract_and_store_iocs(conn_, 1, "no indicators here", "t"), 0u);
  try {
    extract_and_store_iocs(conn_, 1, "8.8.8.8", "t");
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Cannot store the indicators of item 1");
    // Ends the test on an empty list, as the next line reads the first cause, where SQLite's own
    // message is expected.
    ASSERT_FALSE(e.causes().empty());
    EXPECT_NE(e.causes()[0].find("no such table"), std::string::npos) << e.causes()[0];
  }
}

}  // namespace
}  // namespace velka::ioc
