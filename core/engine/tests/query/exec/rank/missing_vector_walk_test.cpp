// The walk over a collection's rows that have no vector in an exact index: order, bounds,
// resume, the collection boundary, its charges and every damaged row key.
#include "core/engine/src/query/exec/rank/missing_vector_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/exact_vector_fixture.h"

namespace zorvial::engine {
namespace missing_vector_walk_test {

// Rows r01..r10 of "vecs" with a vector on r02, r05 and r09 (sequences 1..10).
class MissingVectorWalkTest : public testing::ExactVectorFixture {
 protected:
  // The zero padding names the keys r01 to r10, and a later test deletes "r06" by that name. The
  // rows are committed before the index is requested.
  void SetUp() override {
    ExactVectorFixture::SetUp();
    create_vectors();
    for (int i = 1; i <= 10; ++i) {
      const bool vector = i == 2 || i == 5 || i == 9;
      sequences_.push_back(put("r" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                               vector ? R"({"emb":[1,2,3,4,5]})" : R"({"n":1})"));
    }
    commit();
    index_ = exact_index();
  }

  // The resume point is given as a bare sequence and placed in vecs_. Charges go to the shared
  // meter_, so they add up over the calls of one test until the test assigns a new meter.
  QResult<std::vector<EntityId>> walk(std::optional<uint64_t> resume, uint64_t k) {
    std::optional<EntityId> from;
    if (resume) from = EntityId{vecs_, *resume};
    return walk_missing_vectors(db(), index_, vecs_, from, k, meter_);
  }
  static std::vector<uint64_t> sequences_of(const std::vector<EntityId>& entities) {
    std::vector<uint64_t> out;
    for (const EntityId& e : entities) out.push_back(e.sequence);
    return out;
  }

  std::vector<uint64_t> sequences_;
  IndexId index_;
  // The order of these three members matters: meter_ is built from budget_ and the address of
  // interrupt_, and members are initialized in the order they are declared.
  testing::CountingInterrupt interrupt_;
  QueryBudget budget_;
  BudgetMeter meter_{budget_, &interrupt_};
};

// With k at 0 the walk must return before its first poll of the interrupt, not just with an empty
// list.
TEST_F(MissingVectorWalkTest, ZeroRowsReadsAndChargesNothing) {
  auto none = walk(std::nullopt, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(interrupt_.polls, 0u);
  EXPECT_EQ(meter_.work(), QueryWork{});
}

TEST_F(MissingVectorWalkTest, ListsRowsWithoutAVectorInSequenceOrderUpToK) {
  // The tests use the row numbers as sequences, so this stops the test if the store numbered the
  // rows otherwise.
  ASSERT_EQ(sequences_, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  auto all = walk(std::nullopt, 100);
  ASSERT_TRUE(all) << all.error().to_error().display();
  EXPECT_EQ(sequences_of(*all), (std::vector<uint64_t>{1, 3, 4, 6, 7, 8, 10}));
  for (const EntityId& e : *all) EXPECT_EQ(e.collection, vecs_);
  // Every row examined, those with a vector too, costs one of each.
  EXPECT_EQ(meter_.work().primary_reads, 10u);
  EXPECT_EQ(meter_.work().vector_locators, 10u);

  // A new meter starts the counts again from zero, so the 10 reads above do not blur the next
  // check.
  meter_ = BudgetMeter(budget_, &interrupt_);
  // Rows 1, 3 and 4 fill the three places and row 2 is examined in between, which makes four
  // reads.
  auto first = walk(std::nullopt, 3);
  ASSERT_TRUE(first);
  EXPECT_EQ(sequences_of(*first), (std::vector<uint64_t>{1, 3, 4}));
  EXPECT_EQ(meter_.work().primary_reads, 4u);  // stops at the third one found
}

TEST_F(MissingVectorWalkTest, ResumesStrictlyAfterTheResumeRowWithoutChargingIt) {
  auto after = walk(4, 2);
  ASSERT_TRUE(after);
  EXPECT_EQ(sequences_of(*after), (std::vector<uint64_t>{6, 7}));
  EXPECT_EQ(meter_.work().primary_reads, 3u);  // 5, 6, 7: row 4 is passed over uncharged
  EXPECT_EQ(meter_.work().vector_locators, 3u);

  // The resume point is a position, not a row that must exist: after r06 is deleted, resuming at 6
  // still continues with 7, and 9 is left out because it has a vector.
  ASSERT_TRUE(delete_row(db(), vecs_, kernel::bytes_of("r06")));
  auto deleted = walk(6, 10);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(sequences_of(*deleted), (std::vector<uint64_t>{7, 8, 10}));
}

TEST_F(MissingVectorWalkTest, StopsAtTheNextCollectionsRows) {
  auto next = db().create_collection("public", "next", {LayoutField{"n", Kind{Kind::Int}}}, {}, {});
  ASSERT_TRUE(next);
  // The second collection needs the greater id for its row to lie just past the last row of vecs_.
  // A walk that ran over the boundary would list an eighth row and charge an eleventh read.
  ASSERT_GT(next->value, vecs_.value);
  ASSERT_TRUE(put_entry(db(), *next, "x", testing::json(R"({"n":1})")));
  commit();
  auto all = walk(std::nullopt, 100);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 7u);
  EXPECT_EQ(meter_.work().primary_reads, 10u);
}

TEST_F(MissingVectorWalkTest, BudgetRefusalsKeepTheCounter) {
  // Rows 1 and 2 use up the two locators. Row 3 is charged its primary read first and is then
  // refused its locator, so the reads stand at 3 and the locators stay at 2, while the error
  // reports the attempted 3.
  budget_.vector_locators = 2;
  meter_ = BudgetMeter(budget_, &interrupt_);
  auto refused = walk(std::nullopt, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::VectorLocators);
  EXPECT_EQ(refused.error().attempted(), 3u);
  EXPECT_EQ(meter_.work().vector_locators, 2u);
  EXPECT_EQ(meter_.work().primary_reads, 3u);

  // The meter is still at its locator limit, so another locator charge would be refused. The
  // raised interrupt must be reported ahead of that.
  interrupt_.raised = true;
  auto cancelled = walk(std::nullopt, 1);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), QueryError::Kind::Cancelled);
}

// Each tail is appended to a valid collection prefix, so only the part that names the row within
// the collection is damaged.
TEST_F(MissingVectorWalkTest, DamagedRowKeysAreCorrupt) {
  struct Case {
    std::vector<uint8_t> tail;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "truncated integer key"},
      {{0x7F}, "integer key tag"},
      {{0x80}, "integer key width"},
      {{0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "integer key width"},
      {{0x83, 0x01}, "truncated integer key"},
      {{0x82, 0x00, 0x05}, "noncanonical integer key"},
      {{0x81, 0x00}, "entity identity"},
      {{0x81, 0x05, 0x00}, "entity identity"},
  };
  const Key prefix = collection_key_prefix(kRowKeyTag, vecs_);
  for (const Case& c : cases) {
    Key key = prefix;
    key.insert(key.end(), c.tail.begin(), c.tail.end());
    raw_put(key, {0});
    // The ten good rows are still present, and k is large enough that the walk cannot stop before
    // it meets the damaged key. One bad key must fail the whole walk, not be skipped.
    auto damaged = walk(std::nullopt, 100);
    ASSERT_FALSE(damaged) << c.reason;
    EXPECT_EQ(damaged.error().to_error().display(), Error::corrupt(c.reason).display());
    // Removed again so that the next case meets its own damaged key and no earlier one. The local
    // copy in key is still needed for the direct decode below.
    raw_remove(key);

    // The decoder alone must give the same reason, which shows that the walk passes its error on
    // unchanged.
    auto tail = decode_entity_key_tail(kernel::Bytes(key), prefix.size(), vecs_);
    ASSERT_FALSE(tail);
    EXPECT_EQ(tail.error().message(), c.reason);
  }
  // The counterpart to the refusals: a key from the regular encoder decodes to the same entity,
  // with a sequence too large for one byte.
  auto good = decode_entity_key_tail(kernel::Bytes(entity_key({vecs_, 300})), prefix.size(), vecs_);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (EntityId{vecs_, 300}));
}

}  // namespace missing_vector_walk_test
}  // namespace zorvial::engine
