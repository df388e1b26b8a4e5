// The row cursor over the "items" collection of the DML fixture: when a read steps the forward
// cursor and when it is a point lookup (the 256-sequence and 3-leaf limits), what it finds,
// and the poisoned handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/query/dml_fixture.h"

namespace zorvial::engine::testing {
namespace row_cursor_test {

class RowReads : public DmlFixture {
 protected:
  // Rows k000.. with n = i and a tag of `tag_bytes` bytes; committed.
  void fill_tagged(int count, size_t tag_bytes) {
    for (int i = 0; i < count; ++i) {
      JsonValue doc =
          JsonValue::object({{"n", JsonValue(i)}, {"tag", std::string(tag_bytes, 'x')}});
      auto put = put_entry(db(), items_, row_key(i), doc);
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }
  void remove(int first, int last) {
    for (int i = first; i <= last; ++i)
      ASSERT_TRUE(*delete_row(db(), items_, key_bytes(row_key(i))));
    commit();
  }
  // The n of a row read, -1 for no row, -2 for an error.
  int64_t n_of(RowCursor& rows, uint64_t sequence) {
    auto record = read_candidate_row(rows, sequence, items_);
    if (!record) return -2;
    if (!*record) return -1;
    auto row = decode_row(db(), **record);
    EXPECT_TRUE(row);
    auto n = read_declared_field(*row->layout, row->record, "n");
    EXPECT_TRUE(n);
    return n->value.as_int();
  }

  struct Step {
    uint64_t sequence;
    int64_t n;  // -1: no row
    bool sequential;
    bool open;
    uint64_t anchor;
  };
  void walk(RowCursor& rows, std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      EXPECT_EQ(n_of(rows, step.sequence), step.n) << "sequence " << step.sequence;
      EXPECT_EQ(rows.sequential(), step.sequential) << "sequence " << step.sequence;
      EXPECT_EQ(rows.cursor_open(), step.open) << "sequence " << step.sequence;
      EXPECT_EQ(rows.anchor(), step.anchor) << "sequence " << step.sequence;
    }
  }
};

// Row s holds n = s - 1. With rows 2..256 deleted, the cursor goes from row 1 to row 257
// within a leaf or two, so the sequence limit alone decides.
TEST_F(RowReads, SequenceLimitOf256) {
  fill_tagged(1000, 0);
  remove(1, 255);
  RowCursor rows(db());
  walk(rows, {
                 {1, 0, true, true, 1},        // the first read opens the cursor
                 {100, -1, true, true, 100},   // no row: the cursor rests on row 257
                 {356, 355, true, true, 356},  // exactly 256 ahead: a cursor step
                 {356, 355, true, true, 356},  // at the anchor: a point lookup, cursor kept
                 {300, 299, true, true, 356},  // behind it: the same
                 {357, 356, true, true, 357},
                 {614, 613, false, false, 357},  // 257 ahead: point lookups from here on
                 {615, 614, false, false, 357},
                 {20, -1, false, false, 357},
             });
  rows.reset();
  walk(rows, {
                 {995, 994, true, true, 995},
                 {1000, 999, true, true, 1000},
                 {1001, -1, true, true, 1001},  // past the last row
             });
}

// Rows of about 1500 bytes, two or so to a leaf: a step over eight rows loads at least three
// leaves; it still answers the row, and the reads after it are point lookups.
TEST_F(RowReads, LeafLimitOf3) {
  fill_tagged(40, 1500);
  RowCursor rows(db());
  walk(rows, {
                 {1, 0, true, true, 1},
                 {2, 1, true, true, 2},
                 {10, 9, false, false, 10},
                 {11, 10, false, false, 10},
                 {3, 2, false, false, 10},
             });
  // A cursor opened afresh after a reset starts sequential again.
  rows.reset();
  walk(rows, {{12, 11, true, true, 12}, {13, 12, true, true, 13}});
}

// A cursor constructed out of sequential mode makes point lookups only.
TEST_F(RowReads, PointLookupsOnly) {
  fill(5);
  RowCursor rows(db(), false);
  walk(rows, {{1, 0, false, false, 0}, {2, 1, false, false, 0}, {9, -1, false, false, 0}});
  EXPECT_TRUE(*candidate_row_exists(rows, 3, items_));
  EXPECT_FALSE(*candidate_row_exists(rows, 6, items_));
}

// read_before opens no cursor for a read whose next read lies more than 256 sequences ahead,
// behind it, at it, or is none; it answers what a point lookup answers, and a next read close
// enough opens the cursor as read() does. Every step answers as a second, lookup-only reader.
TEST_F(RowReads, ReadBeforeOpensACursorOnlyForANearNextRead) {
  fill_tagged(1000, 0);
  remove(400, 420);
  RowCursor rows(db());
  RowCursor lookups(db(), false);
  struct Case {
    uint64_t sequence;
    std::optional<uint64_t> next;
    bool open;  // after the read
    uint64_t anchor;
  };
  const Case cases[] = {
      {5, 262, false, 0},              // 257 ahead: alone
      {262, 300, true, 262},           // near: the cursor opens here
      {300, 900, true, 300},           // an open cursor is stepped whatever comes next
      {410, std::nullopt, true, 410},  // no row; still through the cursor
      {1000, 1000, false, 410},        // 590 ahead of the anchor: point lookups from here on
  };
  for (const Case& c : cases) {
    auto found = rows.read_before(c.sequence, items_, c.next);
    ASSERT_TRUE(found) << c.sequence;
    auto expected = lookups.read(c.sequence, items_);
    ASSERT_TRUE(expected) << c.sequence;
    ASSERT_EQ(found->has_value(), expected->has_value()) << c.sequence;
    if (*found) {
      EXPECT_TRUE(std::ranges::equal((*found)->bytes(), (*expected)->bytes())) << c.sequence;
    }
    EXPECT_EQ(rows.cursor_open(), c.open) << c.sequence;
    EXPECT_EQ(rows.anchor(), c.anchor) << c.sequence;
  }
  // Alone reads keep sequential mode and the closed cursor: the last of a sweep, one behind
  // its successor, one at it.
  for (const auto& [sequence, next] :
       {std::pair<uint64_t, std::optional<uint64_t>>{7, {}}, {9, 8}, {11, 11}}) {
    RowCursor fresh(db());
    auto found = fresh.read_before(sequence, items_, next);
    ASSERT_TRUE(found && *found) << sequence;
    EXPECT_FALSE(fresh.cursor_open()) << sequence;
    EXPECT_TRUE(fresh.sequential()) << sequence;
    EXPECT_EQ(n_of(fresh, sequence + 1), int64_t(sequence)) << sequence;
    EXPECT_TRUE(fresh.cursor_open()) << sequence;
  }
}

// candidate_row_exists answers as read_candidate_row finds, on both paths.
TEST_F(RowReads, ExistsAgreesWithTheRead) {
  fill_tagged(30, 0);
  remove(10, 19);
  RowCursor rows(db());
  for (uint64_t sequence : {1, 2, 5, 11, 15, 21, 30, 31, 600, 3, 40}) {
    RowCursor reader(db());
    auto record = read_candidate_row(reader, sequence, items_);
    ASSERT_TRUE(record);
    auto exists = candidate_row_exists(rows, sequence, items_);
    ASSERT_TRUE(exists);
    EXPECT_EQ(*exists, record->has_value()) << sequence;
  }
}

// A poisoned handle refuses every point lookup and every cursor opening; a read through a
// cursor already open still answers.
TEST_F(RowReads, PoisonedHandle) {
  fill(5);
  RowCursor rows(db());
  EXPECT_EQ(n_of(rows, 1), 0);
  db().set_poisoned();
  auto stepped = read_candidate_row(rows, 2, items_);
  ASSERT_TRUE(stepped) << stepped.error().display();
  EXPECT_TRUE(stepped->has_value());
  auto lookup = read_candidate_row(rows, 2, items_);
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().display(), "Failed");
  rows.reset();
  auto opening = candidate_row_exists(rows, 3, items_);
  ASSERT_FALSE(opening);
  EXPECT_EQ(opening.error().display(), "Failed");
  db().clear_poisoned();
  EXPECT_EQ(n_of(rows, 3), 2);
}

// Reads of two collections through one cursor: each finds its own rows, also a row of the
// first collection that lies behind the cursor's place in the other one.
TEST_F(RowReads, AnotherCollectionStartsTheCursorAgain) {
  CollectionId other = create("other", {LayoutField{"n", Kind{Kind::Int}}});
  ASSERT_GT(other.value, items_.value);
  fill(10);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(put_entry(db(), other, row_key(i), JsonValue::object({{"n", JsonValue(70 + i)}})));
  commit();
  RowCursor rows(db());
  EXPECT_EQ(n_of(rows, 3), 2);
  auto record = read_candidate_row(rows, 5, other);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ(rows.anchor(), 5u);
  EXPECT_EQ(n_of(rows, 6), 5);
  EXPECT_EQ(n_of(rows, 7), 6);
  EXPECT_TRUE(rows.cursor_open());
}

}  // namespace row_cursor_test
}  // namespace zorvial::engine::testing
