/*
 * Checks how a walk over the postings of a scalar index, bounded by a key range, turns into a set
 * of row sequences held as a sorted list or a bitmap. Hand-written cases store postings and a span
 * first, because the span decides which form the set takes. leaf then runs the walk with a new
 * meter, and the assertions compare the set, the charged units and the polls of that run. Meter
 * and step counter are shared fixture state, so they describe the latest leaf call. One case goes
 * through index creation, row writes and build steps instead of raw postings.
 */
#include "core/engine/src/query/membership/scalar_range_membership.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {
namespace scalar_range_membership_test {

using Seqs = std::vector<uint64_t>;
using Form = MembershipSet::Form;

// A collection "things" (v: int). The raw verbs write postings of a main-tree index 900 of it
// and set its span directly, so each case chooses its sequences and its span.
class ScalarRangeMembershipTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    // The collection has to exist before raw_ is filled in, because raw_.collection copies the id
    // that create returns.
    things_ = create("things", {LayoutField{"v", Kind{Kind::Int}}});
    raw_.id = IndexId{900};
    raw_.collection = things_;
    raw_.kind = Kind{Kind::Int};
  }

  static std::vector<uint8_t> int_key(int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  }
  static KeyBound incl(int64_t v) { return KeyBound::included(int_key(v)); }
  static KeyBound excl(int64_t v) { return KeyBound::excluded(int_key(v)); }

  // The span sets both limits the cases rely on. The sorted limit is a 64th of it, rounded down:
  // 10 gives 0, 128 gives 2 and 1 << 20 gives 16384. The bitmap has one bit per sequence, rounded
  // up to whole bytes, so a span of 10 takes 2 bytes. Reading the span back confirms that the walk
  // will see this value.
  void set_span(uint64_t span) {
    ASSERT_TRUE(write_entity_sequence(db(), things_, span));
    ASSERT_EQ(*read_sequence_span(db(), things_), span);
  }
  void raw_put(const std::vector<uint8_t>& key, const std::vector<uint8_t>& value = {}) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(value)));
  }
  // The sequence is part of the key and the value stays empty, so one value can have many
  // postings, and one sequence can appear under several values.
  void posting(int64_t v, uint64_t sequence) {
    raw_put(posting_key(raw_.id, int_key(v), sequence));
  }
  void null_posting(uint64_t sequence) {
    const std::vector<uint8_t> null_key = {0x00};
    raw_put(posting_key(raw_.id, null_key, sequence));
  }

  QResult<MembershipSet> leaf(const ScalarKeyPredicate& range, const IndexDescriptor& index,
                              QueryBudget budget = {}) {
    // Replacing the meter and zeroing the polls makes each run count from nothing, so a case can
    // call leaf repeatedly and compare exact numbers. Read charged() before the next call, which
    // discards the old counters.
    meter_.emplace(budget, &steps_);
    steps_.polls = 0;
    return scalar_range_membership(db(), index, range, *meter_);
  }
  QResult<MembershipSet> leaf(const ScalarKeyPredicate& range, QueryBudget budget = {}) {
    return leaf(range, raw_, budget);
  }
  // Needs an earlier leaf call in the same test, since meter_ is empty until then.
  uint64_t charged() const { return meter_->work().scalar_postings; }

  // A failed ASSERT here returns from this helper alone, and the calling test carries on with its
  // next statement.
  static void expect_sorted(const QResult<MembershipSet>& r, const Seqs& expected) {
    ASSERT_TRUE(r.has_value()) << r.error().to_error().display();
    ASSERT_EQ(r->form(), Form::Sorted);
    EXPECT_EQ(Seqs(r->sequences().begin(), r->sequences().end()), expected);
  }
  static void expect_corrupt(const QResult<MembershipSet>& r, const std::string& message) {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), QueryError::Kind::Database);
    EXPECT_EQ(r.error().database().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(r.error().database().message(), message);
  }

  CollectionId things_;
  IndexDescriptor raw_;
  CountingInterrupt steps_;
  // Declared after steps_, whose address it is given, so it is destroyed before the counter it
  // points to.
  std::optional<BudgetMeter> meter_;
};

TEST_F(ScalarRangeMembershipTest, RangeInValueOrderReturnsSortedWithItsCharges) {
  set_span(1000);
  posting(3, 40);
  posting(5, 12);
  posting(7, 25);
  posting(8, 1);
  // Three inside, then the posting of 8 ends the walk: 4 units, 8 steps.
  expect_sorted(leaf(ScalarKeyPredicate::range(incl(3), incl(7))), {12, 25, 40});
  EXPECT_EQ(charged(), 4u);
  EXPECT_EQ(steps_.polls, 8u);

  // Empty ends at the first posting it reads.
  expect_sorted(leaf(ScalarKeyPredicate::empty()), {});
  EXPECT_EQ(charged(), 1u);
  EXPECT_EQ(steps_.polls, 2u);

  // An excluded start visits and charges the postings equal to it.
  expect_sorted(leaf(ScalarKeyPredicate::range(excl(3), KeyBound::unbounded())), {1, 12, 25});
  EXPECT_EQ(charged(), 5u);

  // Two units: the posting of 5 that matches, and the posting of 7 that shows the range is over.
  expect_sorted(leaf(ScalarKeyPredicate::eq(int_key(5))), {12});
  EXPECT_EQ(charged(), 2u);
}

TEST_F(ScalarRangeMembershipTest, NullPostingsAreChargedAndSkipped) {
  set_span(100);
  null_posting(3);
  null_posting(9);
  posting(4, 7);
  expect_sorted(leaf(ScalarKeyPredicate::unbounded_range()), {7});
  // Two null postings, the posting of 4 and the end of the index make 4. Running off the end costs
  // a unit just as reading a posting beyond the range does.
  EXPECT_EQ(charged(), 4u);
}

// A row with two postings inside the range is one member.
TEST_F(ScalarRangeMembershipTest, ARowWithTwoPostingsInTheRangeIsListedOnce) {
  set_span(1000);
  posting(3, 12);
  posting(5, 12);
  posting(6, 30);
  posting(7, 12);
  auto set = leaf(ScalarKeyPredicate::range(incl(3), incl(7)));
  expect_sorted(set, {12, 30});
  EXPECT_EQ(explain_membership_state(MembershipState::built(*set)), "2 ids");
}

// Sequences found in value order come out ascending, each once, for lists long enough to take
// the radix sort as well as short ones.
TEST_F(ScalarRangeMembershipTest, LongListsInValueOrderComeOutAscending) {
  set_span(1u << 20);  // sorted_limit 16384
  std::mt19937_64 rng(103);
  std::set<uint64_t> expected;
  for (int64_t v = 0; v < 1500; ++v) {
    // Draws fall in 1 to 1 << 20, within the span and never 0, which is not a valid sequence. Two
    // values may draw the same sequence, and the std::set then keeps one, as the result must.
    uint64_t sequence = 1 + rng() % (1u << 20);
    posting(v, sequence);
    // Values below 100 are stored but lie before the range, so they must add neither members nor
    // charges.
    if (v >= 100) expected.insert(sequence);
  }
  expect_sorted(leaf(ScalarKeyPredicate::range(incl(100), KeyBound::unbounded())),
                Seqs(expected.begin(), expected.end()));
  // 1400 postings for the values 100 to 1499, plus one unit for reaching the end.
  EXPECT_EQ(charged(), 1401u);
}

TEST_F(ScalarRangeMembershipTest, SwitchesToTheBitmapPastTheSortedLimit) {
  set_span(10);  // sorted_limit 0: the first member switches
  posting(2, 3);
  posting(4, 5);
  auto set = leaf(ScalarKeyPredicate::unbounded_range());
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->form(), Form::Bitmap);
  // Sequence s sets bit s - 1, lowest bit first: 3 sets 0x04 and 5 sets 0x10, together 0x14. The
  // second byte covers sequences from 9 on and stays zero.
  EXPECT_EQ(Seqs(set->bitmap_bytes().begin(), set->bitmap_bytes().end()), (Seqs{0x14, 0x00}));

  // A sequence past the span: caught in bitmap form (17's byte lies past 2 bytes).
  posting(6, 17);
  expect_corrupt(leaf(ScalarKeyPredicate::unbounded_range()),
                 "membership posting sequence past the collection span");
}

TEST_F(ScalarRangeMembershipTest, ASequencePastTheSpanStaysInAList) {
  set_span(128);  // sorted_limit 2
  posting(1, 200);
  // One member is within the limit of 2, so no bitmap is made and 200 is not held against the span
  // of 128.
  expect_sorted(leaf(ScalarKeyPredicate::unbounded_range()), {200});
  // Value order puts 200 first, so it is already listed when the switch comes. Its bit 199 belongs
  // to byte 24, while a span of 128 has 16 bytes.
  posting(2, 5);
  posting(3, 6);
  // The third member switches to the bitmap, where 200 does not fit.
  expect_corrupt(leaf(ScalarKeyPredicate::unbounded_range()),
                 "membership posting sequence past the collection span");
}

TEST_F(ScalarRangeMembershipTest, DamagedPostingsAreCorrupt) {
  set_span(100);
  struct Case {
    std::vector<uint8_t> key, value;
    const char* message;
  };
  // A well-formed key with one extra byte after the sequence. The other cases give a posting a
  // value, use sequence 0, and cut the key short inside the number.
  std::vector<uint8_t> trailing = posting_key(raw_.id, int_key(1), 5);
  trailing.push_back(0x00);
  std::vector<uint8_t> truncated = scalar_posting_prefix(raw_.id);
  truncated.push_back(int_key(1)[0]);  // the Int tag without its bytes
  const Case cases[] = {
      {trailing, {}, "scalar index entry"},
      {posting_key(raw_.id, int_key(1), 5), {0x01}, "scalar index entry"},
      {posting_key(raw_.id, int_key(1), 0), {}, "scalar index entry"},
      {truncated, {}, "truncated scalar numeric key"},
  };
  for (const Case& c : cases) {
    raw_put(c.key, c.value);
    expect_corrupt(leaf(ScalarKeyPredicate::unbounded_range()), c.message);
    // Each damaged posting is removed again, otherwise the next walk could stop at it and report
    // the wrong message.
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(c.key)));
  }
}

TEST_F(ScalarRangeMembershipTest, ThePostingLimitRefusesWithTheCounterKept) {
  set_span(100);
  for (uint64_t s = 1; s <= 8; ++s) posting(int64_t(s), s);
  QueryBudget budget;
  budget.scalar_postings = 3;
  auto refused = leaf(ScalarKeyPredicate::unbounded_range(), budget);
  ASSERT_FALSE(refused.has_value());
  ASSERT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::ScalarPostings);
  EXPECT_EQ(refused.error().limit(), 3u);
  // The fourth posting is refused before it is counted: attempted is 4, while the counter stays at
  // the 3 units already granted.
  EXPECT_EQ(refused.error().attempted(), 4u);
  EXPECT_EQ(charged(), 3u);
}

TEST_F(ScalarRangeMembershipTest, AnIndexWithoutItsTreeYetIsEmptyWithoutWork) {
  IndexDescriptor unrooted = raw_;
  // The descriptor names a tree of its own with 0 in the second field, and the walk returns before
  // it charges or polls.
  unrooted.tree = PerIndexTree{7, 0};
  expect_sorted(leaf(ScalarKeyPredicate::unbounded_range(), unrooted), {});
  EXPECT_EQ(charged(), 0u);
  EXPECT_EQ(steps_.polls, 0u);
}

TEST_F(ScalarRangeMembershipTest, ABuiltIndexAnswersFromItsOwnTree) {
  auto id = create_index(db(), scalar_request(things_, "v_idx", "v", Kind{Kind::Int}));
  ASSERT_TRUE(id) << id.error().display();
  commit();
  std::vector<uint64_t> sequences;
  for (int64_t v : {5, 1, 9, 5, 3}) {
    JsonValue doc = JsonValue::object({{"v", JsonValue(v)}});
    auto put = put_entry(db(), things_, "k" + std::to_string(sequences.size()), doc);
    ASSERT_TRUE(put) << put.error().display();
    sequences.push_back(put->sequence);
  }
  commit();
  // Building goes in steps with a commit after each, and the loop stops as soon as the stored
  // state is Ready.
  for (int step = 0; step < 10; ++step) {
    ASSERT_TRUE(build_index_step(db(), *id, 256));
    commit();
    if (read_index_descriptor(db(), *id)->state == IndexState::Ready) break;
  }
  // Read again after the build, because this copy must carry the tree that the walk will open.
  IndexDescriptor index = *read_index_descriptor(db(), *id);
  ASSERT_TRUE(index.tree.has_value());
  // Values 3..5: the rows of 5, 5 and 3. A span this small (sorted_limit 0) gives a bitmap.
  auto set = leaf(ScalarKeyPredicate::range(incl(3), incl(5)), index);
  ASSERT_TRUE(set.has_value()) << set.error().to_error().display();
  EXPECT_EQ(set->form(), Form::Bitmap);
  for (size_t row = 0; row < sequences.size(); ++row) {
    // Rows 0 and 3 hold 5 and row 4 holds 3. Rows 1 and 2 hold 1 and 9, outside the range.
    EXPECT_EQ(*set->contains(sequences[row]), row == 0 || row == 3 || row == 4) << row;
  }
  // The postings of 3, 5 and 5, then the posting of 9 that ends the walk.
  EXPECT_EQ(charged(), 4u);
}

TEST_F(ScalarRangeMembershipTest, NullAndMissingRangesNeverBuildASet) {
  // These two predicates break a precondition of the walk, so it panics instead of returning an
  // error in the QResult.
  EXPECT_THROW((void)leaf(ScalarKeyPredicate::is_null()), kernel::Panic);
  EXPECT_THROW((void)leaf(ScalarKeyPredicate::is_missing()), kernel::Panic);
}

}  // namespace scalar_range_membership_test
}  // namespace zorvial::engine::testing
