/*
 * Checks the paged scan of one collection: a cursor hands out one JSON array of rows per call
 * until it answers with no page. It keeps its place but no snapshot, so rows changed between two
 * calls show up if they lie ahead. It counts as done once a refill comes back short or empty, or
 * fails; a full page leaves that open. The tests fill `items` with numbered keys and mostly
 * compare pages as lists of keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/writes/row_delete.h"
#include "dist/src/calls/collections.h"
#include "dist/src/calls/scan.h"
#include "dist/tests/support/database_fixture.h"

namespace zorvial::dist {
namespace scan_cursor_test {

using engine::JsonValue;

class ScanCursorTest : public testing::DatabaseTest {
 protected:
  // `empty` never gets a row. A failed ASSERT here makes GoogleTest skip the test body, so no test
  // runs without its collections.
  void SetUp() override {
    testing::DatabaseTest::SetUp();
    ASSERT_EQ(create_collection_body(db(), "items", {}), 1);
    ASSERT_EQ(create_collection_body(db(), "empty", {}), 1);
    commit();
  }
  // Rows are put in number order, so the scan's entity order is also the order of the keys.
  void fill(int rows) {
    for (int i = 0; i < rows; ++i) {
      put("items", key(i), R"({"n":)" + std::to_string(i) + "}");
    }
    commit();
  }
  static std::string key(int i) {
    std::string digits = std::to_string(i);
    // Pads to four digits: 57 gives "k0057". The count is unsigned and would wrap for five digits,
    // so `i` must stay within 0..9999.
    return "k" + std::string(4 - digits.size(), '0') + digits;
  }
  ScanCursor open(std::string_view collection, uint64_t page_size) {
    auto cursor = open_scan_cursor(db(), collection, page_size);
    EXPECT_TRUE(cursor) << engine_text(cursor.error());
    return std::move(*cursor);
  }
  // The keys of the next page; empty at the end.
  std::vector<std::string> page_keys(ScanCursor& cursor) {
    auto page = cursor.next_page(db());
    EXPECT_TRUE(page) << engine_text(page.error());
    std::vector<std::string> keys;
    // An error and the end of the scan both give an empty list, but an error has already failed
    // the test above.
    if (!page || !*page) return keys;
    auto rows = engine::parse_json_text(**page);
    EXPECT_TRUE(rows && rows->is_array()) << **page;
    if (!rows || !rows->is_array()) return keys;
    // The end is told by the absence of a page, never by an empty array.
    EXPECT_FALSE(rows->as_array().empty());
    for (const JsonValue& row : rows->as_array()) keys.emplace_back(row.find("_key")->as_string());
    return keys;
  }
};

TEST_F(ScanCursorTest, PagesOfPageSizeThenTheRestThenTheEnd) {
  fill(257);
  // Page size 0 selects the default of 256, so 257 rows make one full page and a page of one.
  ScanCursor cursor = open("items", 0);
  EXPECT_EQ(cursor.page_size(), 256u);
  std::vector<std::string> first = page_keys(cursor);
  ASSERT_EQ(first.size(), 256u);
  EXPECT_EQ(first.front(), key(0));
  EXPECT_EQ(first.back(), key(255));
  // A full page cannot tell whether more rows follow. The next one, with 1 row of 256, can.
  EXPECT_FALSE(cursor.done());
  EXPECT_EQ(page_keys(cursor), std::vector<std::string>{key(256)});
  EXPECT_TRUE(cursor.done());
  EXPECT_TRUE(page_keys(cursor).empty());
  // Asking again after the end is allowed and keeps giving the same answer.
  EXPECT_TRUE(page_keys(cursor).empty());

  // Page size 1: one row per page, in entity order.
  ScanCursor single = open("items", 1);
  for (int i = 0; i < 257; ++i) ASSERT_EQ(page_keys(single), std::vector<std::string>{key(i)});
  EXPECT_TRUE(page_keys(single).empty());
}

TEST_F(ScanCursorTest, ExactlyOnePageEmptyCollectionAndDocuments) {
  fill(4);
  ScanCursor cursor = open("items", 4);
  auto page = cursor.next_page(db());
  ASSERT_TRUE(page && *page);
  EXPECT_EQ(**page, R"([{"_key":"k0000","n":0},{"_key":"k0001","n":1},{"_key":"k0002","n":2},)"
                    R"({"_key":"k0003","n":3}])");
  // Four rows at page size 4 fill the page exactly, so it takes one more, empty refill to find the
  // end.
  EXPECT_FALSE(cursor.done());
  EXPECT_TRUE(page_keys(cursor).empty());
  EXPECT_TRUE(cursor.done());

  ScanCursor empty = open("empty", 10);
  EXPECT_TRUE(page_keys(empty).empty());
  EXPECT_TRUE(empty.done());

  // A huge page size reserves nothing up front: the rows there are, then the end.
  ScanCursor huge = open("items", UINT64_MAX);
  EXPECT_EQ(page_keys(huge).size(), 4u);
  EXPECT_TRUE(page_keys(huge).empty());
}

TEST_F(ScanCursorTest, DocumentWithKeyReplacesAStoredMemberAndLeavesNonObjects) {
  EXPECT_EQ(engine::to_json_text(
                document_with_key(*engine::parse_json_text(R"({"_key":"stored","z":1})"), "real")),
            R"({"_key":"real","z":1})");
  EXPECT_EQ(document_with_key(JsonValue(3), "k"), JsonValue(3));
}

TEST_F(ScanCursorTest, EachPageReadsTheDatabaseAsItIsThen) {
  fill(6);
  ScanCursor cursor = open("items", 2);
  EXPECT_EQ(page_keys(cursor), (std::vector<std::string>{key(0), key(1)}));
  // Between pages: a passed row changes, a row ahead goes away, a new row comes.
  put("items", key(0), R"({"n":100})");
  std::string gone = key(3);
  auto deleted =
      engine::delete_row(db(), id_of("items"),
                         kernel::Bytes(reinterpret_cast<const uint8_t*>(gone.data()), gone.size()));
  ASSERT_TRUE(deleted && *deleted);
  put("items", "new", R"({"n":7})");
  commit();
  // The page is still filled to two rows: k0003 is gone and k0004 moves up. The rewritten k0000
  // keeps its place behind the cursor and is not seen again.
  EXPECT_EQ(page_keys(cursor), (std::vector<std::string>{key(2), key(4)}));
  // `new` was added last and so comes last in entity order, though the cursor was opened before it
  // existed.
  EXPECT_EQ(page_keys(cursor), (std::vector<std::string>{key(5), "new"}));
  EXPECT_TRUE(page_keys(cursor).empty());
}

TEST_F(ScanCursorTest, AFailedRefillReportsOnceThenTheCursorIsDone) {
  fill(3);
  // Three rows at page size 2: the first page is full, so the cursor is not done and the call
  // after the drop must go back to the database.
  CursorHandle handle{open("items", 2)};
  auto first = cursor_next(handle, db());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, R"([{"_key":"k0000","n":0},{"_key":"k0001","n":1}])");
  ASSERT_EQ(drop_collection_body(db(), "items"), 1);
  commit();
  auto failed = cursor_next(handle, db());
  ASSERT_FALSE(failed);
  // Gone from the catalog, not damaged: the host learns the collection is no more.
  EXPECT_EQ(unknown_collection(failed.error()), std::optional<std::string>("items"));
  EXPECT_TRUE(std::get<ScanCursor>(handle.cursor).done());
  // The error is given once; later calls answer with a plain end, so a host that loops until the
  // end still stops.
  auto after = cursor_next(handle, db());
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST_F(ScanCursorTest, OpenRefusesAnUnknownNameAndReadsNothing) {
  // An unknown name fails at the open, not at the first page.
  auto unknown = open_scan_cursor(db(), "nope", 5);
  ASSERT_FALSE(unknown);
  ASSERT_NE(std::get_if<UnknownCollection>(&unknown.error().payload()), nullptr);
  EXPECT_EQ(std::get<UnknownCollection>(unknown.error().payload()).collection, "nope");
  fill(1);
  ScanCursor cursor = open("items", 5);
  // `items` holds a row by now, yet a cursor that has handed out no page has nothing in resume().
  EXPECT_FALSE(cursor.resume());
  EXPECT_EQ(cursor.collection(), "items");
}

}  // namespace scan_cursor_test
}  // namespace zorvial::dist
