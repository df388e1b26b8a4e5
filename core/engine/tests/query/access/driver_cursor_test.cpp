/*
 * Steps hand-built driver walks through DriverCursor::next_candidate and checks what comes out and
 * what the meter is charged. The helpers fill in an EntitiesWalk or MembershipWalk directly,
 * without the code that opens a driver from a plan, and move it into a cursor. A call answers with
 * an error, an empty value at the end of the walk, or a candidate, which is why the tests check
 * both step and *step. Polls counted by steps_ and the work in meter_ are compared exactly, so an
 * added step or charge fails here.
 */
#include "core/engine/src/query/access/driver_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/query/driver_walk_util.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {
namespace driver_cursor_test {

// steps_ comes before meter_ because members are built in that order and meter_ takes its address.
// Both belong to one test, so the counts asserted are sums over the cursors that test has walked
// with meter_.
class DriverCursorTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    items_ = create("items", {LayoutField{"n", Kind{Kind::Int}}});
    other_ = create("other", {LayoutField{"n", Kind{Kind::Int}}});
  }
  // Rows get sequences from 1 in the order they are put, so row i holds n = i at sequence i + 1.
  // The ASSERT leaves just this helper on failure, not the calling test.
  void put_rows(CollectionId collection, int count) {
    for (int i = 0; i < count; ++i) {
      auto put = put_entry(db(), collection, "k" + std::to_string(i),
                           JsonValue::object({{"n", JsonValue(i)}}));
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }
  void put_raw(const std::vector<uint8_t>& key) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key.data(), key.size()), {}));
  }
  DriverCursor entities(CollectionId collection, bool carry_rows = false) {
    EntitiesWalk walk;
    walk.prefix = collection_key_prefix(kRowKeyTag, collection);
    auto cursor = tx_cursor_seek(db(), kernel::Bytes(walk.prefix.data(), walk.prefix.size()));
    EXPECT_TRUE(cursor) << cursor.error().display();
    walk.cursor = std::move(*cursor);
    walk.collection = collection;
    walk.carry_rows = carry_rows;
    return DriverCursor(std::move(walk));
  }
  // The meaning of next depends on the form of the set: for sorted ids it is an index into the
  // list, so 0 starts it, and for a bitmap it is the first sequence to look at, so 1 starts it.
  // The filter position 4 comes back as satisfied_filter.
  DriverCursor membership(MembershipSet set, uint64_t next) {
    MembershipWalk walk;
    walk.set = std::move(set);
    walk.filter_position = 4;
    walk.next = next;
    walk.collection = items_;
    return DriverCursor(std::move(walk));
  }

  CollectionId items_;
  CollectionId other_;
  CountingInterrupt steps_;
  BudgetMeter meter_{QueryBudget{}, &steps_};
};

TEST_F(DriverCursorTest, EntitiesOverNoRowsEndsAfterOneChargedRead) {
  put_rows(other_, 2);
  DriverCursor cursor = entities(items_);
  EXPECT_EQ(walk_all(cursor, meter_), std::vector<std::string>{});
  // The one charged read is the look at the entry that turns out not to be a row of items_. The
  // walk then remembers that it is over, and the second call costs neither a poll nor a read.
  EXPECT_EQ(steps_.polls, 1u);
  EXPECT_EQ(meter_.work().primary_reads, 1u);
  auto again = cursor.next_candidate(meter_);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(steps_.polls, 1u);
  EXPECT_EQ(meter_.work().primary_reads, 1u);
}

TEST_F(DriverCursorTest, EntitiesYieldTheCollectionsRowsAndStopAtTheNextCollection) {
  put_rows(items_, 3);
  put_rows(other_, 2);
  // A key of the next collection that would not decode: the walk never reads it as a row.
  std::vector<uint8_t> next_collection = collection_key_prefix(kRowKeyTag, other_);
  next_collection.push_back(0x00);
  put_raw(next_collection);
  DriverCursor cursor = entities(items_, true);
  auto first = cursor.next_candidate(meter_);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->entity, (EntityId{items_, 1}));
  ASSERT_TRUE((*first)->stored_row.has_value());
  EXPECT_EQ(*(*first)->stored_row, *raw(entity_key(EntityId{items_, 1})));
  EXPECT_FALSE((*first)->satisfied_filter || (*first)->walk_data || (*first)->edge_document);
  EXPECT_EQ(walk_all(cursor, meter_), (std::vector<std::string>{"2", "3"}));
  // Three rows plus the read that meets the next collection's key and ends the walk.
  EXPECT_EQ(meter_.work().primary_reads, 4u);
  // Without carry_rows no row is copied.
  DriverCursor plain = entities(items_);
  auto row = plain.next_candidate(meter_);
  ASSERT_TRUE(row && *row);
  EXPECT_FALSE((*row)->stored_row.has_value());
}

TEST_F(DriverCursorTest, CarriedRowsAreWholeWhenTheirRecordLiesOutsideTheLeaf) {
  CollectionId texts = create("texts", {LayoutField{"body", Kind{Kind::Text}}});
  const std::string body(20000, 'x');  // stored in overflow pages
  ASSERT_TRUE(put_entry(db(), texts, "big", JsonValue::object({{"body", JsonValue(body)}})));
  ASSERT_TRUE(put_entry(db(), texts, "small", JsonValue::object({{"body", JsonValue("y")}})));
  commit();
  DriverCursor cursor = entities(texts, true);
  for (uint64_t sequence : {1, 2}) {
    auto step = cursor.next_candidate(meter_);
    ASSERT_TRUE(step && *step);
    EXPECT_EQ((*step)->entity.sequence, sequence);
    ASSERT_TRUE((*step)->stored_row.has_value());
    EXPECT_EQ(*(*step)->stored_row, *raw(entity_key(EntityId{texts, sequence})));
  }
  EXPECT_GT(raw(entity_key(EntityId{texts, 1}))->size(), body.size());
}

TEST_F(DriverCursorTest, EntitiesRefuseMalformedRowKeys) {
  struct Case {
    std::vector<uint8_t> sequence_part;
    std::string error;
  };
  const Case cases[] = {
      {{0x82, 0x00, 0x05}, "Corrupt(\"noncanonical integer key\")"},
      {{0x81, 0x05, 0x00}, "Corrupt(\"entity identity\")"},
      {{0x81, 0x00}, "Corrupt(\"entity identity\")"},
      {{0x83, 0x01}, "Corrupt(\"truncated integer key\")"},
      {{0x7F}, "Corrupt(\"integer key tag\")"},
  };
  // Each bad tail follows the valid prefix of items_, so the walk takes the key for one of its
  // rows and has to decode it. The key is removed at the end of a round, or the next round could
  // meet it first.
  for (const Case& c : cases) {
    std::vector<uint8_t> key = collection_key_prefix(kRowKeyTag, items_);
    key.insert(key.end(), c.sequence_part.begin(), c.sequence_part.end());
    put_raw(key);
    {
      // The cursor pins its leaf until it is destroyed, before the next write.
      DriverCursor cursor = entities(items_);
      auto step = cursor.next_candidate(meter_);
      ASSERT_FALSE(step);
      EXPECT_EQ(shown(step.error()), c.error);
      // Not over, and the entry was not passed: the same error again.
      auto again = cursor.next_candidate(meter_);
      ASSERT_FALSE(again);
      EXPECT_EQ(shown(again.error()), c.error);
    }
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(key.data(), key.size())));
  }
}

TEST_F(DriverCursorTest, EntitiesStopAtThePrimaryReadLimitBeforeReading) {
  put_rows(items_, 5);
  QueryBudget budget;
  budget.primary_reads = 3;
  BudgetMeter meter(budget);
  DriverCursor cursor = entities(items_);
  EXPECT_EQ(
      walk_all(cursor, meter),
      (std::vector<std::string>{
          "1", "2", "3", "BudgetExceeded { resource: PrimaryReads, limit: 3, attempted: 4 }"}));
  // A refused read is not counted: the error speaks of 4 attempted, the work stays at 3.
  EXPECT_EQ(meter.work().primary_reads, 3u);
}

TEST_F(DriverCursorTest, MembershipWalksSortedIdsOneStepPerCall) {
  DriverCursor cursor = membership(MembershipSet::sorted(std::vector<uint64_t>{3, 7, 9}), 0);
  auto first = cursor.next_candidate(meter_);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->entity, (EntityId{items_, 3}));
  EXPECT_EQ((*first)->satisfied_filter, 4u);
  EXPECT_FALSE((*first)->walk_data.has_value());
  EXPECT_EQ(walk_all(cursor, meter_), (std::vector<std::string>{"7", "9"}));
  // Three ids and the step that finds the end make four polls. Walking a set in memory reads no
  // rows, so the work stays at zero.
  EXPECT_EQ(steps_.polls, 4u);
  EXPECT_FALSE(*cursor.next_candidate(meter_));
  EXPECT_EQ(steps_.polls, 4u);
  EXPECT_EQ(meter_.work(), QueryWork{});
}

TEST_F(DriverCursorTest, MembershipWalksBitmapBits) {
  // Bit i of byte b stands for sequence 8 * b + i + 1: 0x05 has bits 0 and 2 and gives 1 and 3,
  // and 0x80 in the second byte has bit 7 and gives 8 + 7 + 1 = 16.
  DriverCursor cursor = membership(MembershipSet::bitmap({0x05, 0x80}), 1);
  EXPECT_EQ(walk_all(cursor, meter_), (std::vector<std::string>{"1", "3", "16"}));
  EXPECT_EQ(steps_.polls, 4u);
  // Resumed at 4: the walk starts there.
  DriverCursor resumed = membership(MembershipSet::bitmap({0x05, 0x80}), 4);
  EXPECT_EQ(walk_all(resumed, meter_), (std::vector<std::string>{"16"}));
  // Past the bitmap's last position: the end at once.
  DriverCursor past = membership(MembershipSet::bitmap({0x05, 0x80}), 17);
  EXPECT_EQ(walk_all(past, meter_), (std::vector<std::string>{}));
}

TEST_F(DriverCursorTest, SparseBitmapChargesByDistanceScanned) {
  std::vector<uint8_t> bitmap(12500, 0);
  bitmap.back() = 0x80;  // sequence 100000 only
  DriverCursor cursor = membership(MembershipSet::bitmap(bitmap), 1);
  auto found = cursor.next_candidate(meter_);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->entity.sequence, 100000u);
  // One step at the start, then a step and a charged step after 32768, 65536 and 98304.
  EXPECT_EQ(steps_.polls, 7u);
  EXPECT_EQ(meter_.work().candidates, 3u);
  EXPECT_EQ(walk_all(cursor, meter_), std::vector<std::string>{});

  QueryBudget budget;
  // The first charge, after 32768 empty positions, uses up the limit of 1; the one after 65536 is
  // refused before the set bit at 100000 is reached.
  budget.candidates = 1;
  BudgetMeter tight(budget);
  DriverCursor limited = membership(MembershipSet::bitmap(bitmap), 1);
  auto refused = limited.next_candidate(tight);
  ASSERT_FALSE(refused);
  EXPECT_EQ(shown(refused.error()),
            "BudgetExceeded { resource: Candidates, limit: 1, attempted: 2 }");
}

TEST_F(DriverCursorTest, MembershipOverASetNeverBuiltFailsOnceThenEnds) {
  // An overflow set carries no ids to walk. Unlike a malformed row key, whose error repeats, this
  // one ends the walk, so a second call reports a plain end.
  DriverCursor cursor = membership(MembershipSet::overflow(), 0);
  auto step = cursor.next_candidate(meter_);
  ASSERT_FALSE(step);
  EXPECT_EQ(shown(step.error()),
            "Corrupt(\"a boolean driver walked a membership set that was never built\")");
  auto again = cursor.next_candidate(meter_);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(DriverCursorTest, GraphHandsOutReachedRowsWithoutTouchingTheMeter) {
  auto document = std::make_shared<const JsonValue>(JsonValue::object({{"w", JsonValue(2)}}));
  GraphWalk walk;
  walk.results = {GraphResult{5, items_, nullptr}, GraphResult{2, items_, document},
                  GraphResult{9, items_, nullptr}};
  DriverCursor cursor(std::move(walk));
  QueryBudget budget;
  // The deadline has already passed, so a poll or charge on this meter would be refused. The walk
  // must hand out its ready results in their given order, 5, 2, 9, without asking it.
  budget.deadline = MonoClock::now() - std::chrono::seconds(1);
  BudgetMeter expired(budget, &steps_);
  auto first = cursor.next_candidate(expired);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->entity, (EntityId{items_, 5}));
  auto second = cursor.next_candidate(expired);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->edge_document, document);
  EXPECT_EQ(walk_all(cursor, expired), (std::vector<std::string>{"9"}));
  EXPECT_FALSE(*cursor.next_candidate(expired));
  EXPECT_EQ(steps_.polls, 0u);
}

TEST_F(DriverCursorTest, WalkNamesFollowTheAlternativeOrder) {
  // Built by position and not by type, so moving an alternative of the variant without its name
  // fails here.
  EXPECT_STREQ(driver_walk_name(DriverWalk(std::in_place_index<0>)), "Entities");
  EXPECT_STREQ(driver_walk_name(DriverWalk(std::in_place_index<1>)), "Membership");
  EXPECT_STREQ(driver_walk_name(DriverWalk(GraphWalk{})), "Graph");
  EXPECT_STREQ(driver_walk_name(DriverWalk(KeysWalk{})), "Keys");
}

}  // namespace driver_cursor_test
}  // namespace zorvial::engine::testing
