// The complement universes: their bitmaps from point postings, text norm records and row keys,
// their charges, the records of neighbouring indexes and collections left out, and their
// Corrupt texts.
#include "core/engine/src/query/membership/membership_universes.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/tests/query/membership_leaf_fixture.h"

namespace zorvial::engine::testing {
namespace membership_universes_test {

using Form = MembershipSet::Form;

class PointUniverseTest : public MembershipLeafTest {
 protected:
  // The universe receives only the bitmap size and whether it fits, not a sorted limit, so its
  // result is a bitmap or Overflow even for a few sequences.
  QResult<MembershipSet> universe(uint64_t span, QueryBudget budget = {}) {
    MembershipSpan s = MembershipSpan::of(span);
    return point_posting_universe(db(), point_, s.bitmap_bytes, s.fits, fresh_meter(budget));
  }
};

TEST_F(PointUniverseTest, EveryPostingWhateverItsPoint) {
  point(1, 10, 10);
  point(2, -170, -80);
  point(9, 179, 89);
  point(3, 0, 0, IndexId{900});  // the indexes beside it never enter
  point(4, 0, 0, IndexId{902});
  // Sequences 1 and 2 fill the low bits of the first byte and 9 the lowest bit of the second.
  // Index 900's posting adds neither a bit nor a charge, so the walk begins at this index's own
  // postings.
  expect_bitmap(universe(9), {0x03, 0x01});
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 4u);  // three, and 902's posting
  EXPECT_EQ(steps_.polls, 8u);

  // The size is refused before the first read, hence no charge and no poll. A leaf with the same
  // span would first fill its list.
  auto wide = universe(67108865);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->form(), Form::Overflow);
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 0u);
  EXPECT_EQ(steps_.polls, 0u);
}

TEST_F(PointUniverseTest, EmptyIndexesDamageTheLimitAndAPoisonedHandle) {
  // Without postings the result is still two zero bytes, not an empty list, and looking for the
  // first posting costs one charge. An own tree with root 0 costs none.
  expect_bitmap(universe(9), {0x00, 0x00});
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 1u);
  point_.tree = PerIndexTree{7, 0};
  expect_bitmap(universe(9), {0x00, 0x00});
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 0u);
  point_.tree.reset();

  struct Case {
    std::vector<uint8_t> key, value;
    const char* message;
  };
  // Sequence 5 at (1, 1), used for two cases: one with a value too short, one with a value made
  // for (100, 1), which disagrees with the key. In the third case key and value agree and only
  // sequence 17 is too large for two bytes.
  const std::vector<uint8_t> key = point_index_key(point_.id, 5, 1, 1).key;
  const Case cases[] = {
      {key, {1, 2}, "spatial point posting length"},
      {key, point_posting_value(100, 1), "spatial point posting Hilbert mismatch"},
      {point_index_key(point_.id, 17, 1, 1).key, point_posting_value(1, 1),
       "membership posting sequence past the collection span"},
  };
  for (const Case& c : cases) {
    raw_put(c.key, c.value);
    expect_error(universe(9), Error::Kind::Corrupt, c.message);
    raw_remove(c.key);
  }

  for (uint64_t s = 1; s <= 3; ++s) point(s, 1, double(s));
  QueryBudget budget;
  // Three postings use up the limit; the fourth charge comes from the read that would find the end
  // of the index.
  budget.spatial_postings = 3;
  expect_budget(universe(9, budget), BudgetResource::SpatialPostings, 3, 4);
  db().set_poisoned();
  expect_error(universe(9), Error::Kind::Failed);
  db().clear_poisoned();
}

// A text index 950's norm records written by hand.
class TextNormUniverseTest : public MembershipLeafTest {
 protected:
  static constexpr IndexId kText{950};

  // A norm block presenting `offsets`, each of length 3.
  void block(uint64_t number, const std::vector<uint8_t>& offsets, IndexId index = kText) {
    // One leading byte, then 32 bytes of presence bits for 256 offsets, then one length byte for
    // each offset present. Three offsets give 36 bytes.
    std::vector<uint8_t> value(33, 0);
    value[0] = 1;
    // Offset 10 sets bit 2 of value[2]. The largest uint8_t offset, 255, lands in value[32], the
    // last presence byte.
    for (uint8_t offset : offsets) value[1 + offset / 8] |= uint8_t(1u << (offset % 8));
    for (size_t i = 0; i < offsets.size(); ++i) value.push_back(3);
    raw_put(norm_block_key(index, number), value);
  }
  // The value is passed as raw bytes so that a test can also write an empty or a malformed head.
  void head(uint64_t sequence, const std::vector<uint8_t>& value, IndexId index = kText) {
    raw_put(text_doc_length_key(index, sequence), value);
  }
  QResult<MembershipSet> universe(uint64_t span, QueryBudget budget = {}) {
    return text_norm_universe(db(), kText, MembershipSpan::of(span), fresh_meter(budget));
  }
  uint64_t charged() const { return counter(BudgetResource::TextPostings); }
};

TEST_F(TextNormUniverseTest, BlocksThenHeadsDecideEachSequence) {
  auto none = universe(300);
  // 300 bits round up to 38 bytes. Two charges with no record at all: one ends the walk over
  // blocks, one the walk over heads.
  expect_bitmap(none, Seqs(38, 0));
  EXPECT_EQ(charged(), 2u);
  EXPECT_EQ(steps_.polls, 4u);

  block(0, {0, 1, 2});  // sequence 0 is passed over
  // A block covers 256 sequences, so offset 0 of block 1 is sequence 256. That is bit 255, the top
  // bit of byte 31, expected below as 0x80.
  block(1, {0});
  block(0, {5}, IndexId{949});  // the indexes beside it never enter
  block(0, {6}, IndexId{951});
  auto set = universe(300);
  ASSERT_TRUE(set.has_value());
  Seqs expected(38, 0);
  expected[0] = 0x03;
  expected[31] = 0x80;
  expect_bitmap(set, expected);
  EXPECT_EQ(charged(), 4u);  // two blocks and two ends

  head(7, encode_text_doc_length(0));    // a length of 0 is present
  head(400, encode_text_doc_length(4));  // above the span: passed over
  head(0, encode_text_doc_length(4));
  EXPECT_EQ(members(*universe(300)), (Seqs{1, 2, 7, 256}));

  auto wide = universe(67108865 * 8);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->form(), Form::Overflow);
  EXPECT_EQ(charged(), 0u);
}

TEST_F(TextNormUniverseTest, AnEmptyHeadRemovesOnlyWherePackedTextIsAdmitted) {
  block(0, {1, 2});
  head(2, {});
  // Until the packed text feature is admitted, an empty head counts as damage and not as a
  // removal.
  expect_error(universe(300), Error::Kind::Corrupt, "text norm value length");
  head(3, {});
  raw_remove(text_doc_length_key(kText, 3));
  ASSERT_TRUE(admit_packed_text_feature(db()));
  head(9, {});  // removed, and no block presents it: absent
  // The block presents 1 and 2, and the empty head takes 2 out again, so a head overrides the
  // block for its own sequence.
  EXPECT_EQ(members(*universe(300)), (Seqs{1}));
}

TEST_F(TextNormUniverseTest, DamagedRecordsTheLimitAndAPoisonedHandle) {
  struct Case {
    std::vector<uint8_t> key, value;
    const char* message;
  };
  std::vector<uint8_t> block_key = norm_block_key(kText, 0);
  block_key.push_back(0);
  std::vector<uint8_t> head_key = text_doc_length_key(kText, 4);
  head_key.push_back(0);
  std::vector<uint8_t> crowded(33, 0);
  crowded[0] = 1;
  // Presence bit 1 is set, but the value ends after the presence bytes, so the length that bit
  // promises is not there.
  crowded[1] = 0x02;
  const Case cases[] = {
      {block_key, {}, "text norm block key"},
      {head_key, encode_text_doc_length(1), "text norm head key"},
      {norm_block_key(kText, 0), crowded, "text norm block presence exceeds its bytes"},
      {text_doc_length_key(kText, 4), {1, 2}, "text document length"},
  };
  for (const Case& c : cases) {
    raw_put(c.key, c.value);
    expect_error(universe(300), Error::Kind::Corrupt, c.message);
    raw_remove(c.key);
  }

  block(0, {1});
  head(1, encode_text_doc_length(2));
  head(2, encode_text_doc_length(2));
  QueryBudget budget;
  // The block, the end of the blocks and head 1 make three charges; head 2 is the fourth and is
  // refused. Blocks and heads draw on the same limit.
  budget.text_postings = 3;  // one block and its end, then the first head
  expect_budget(universe(300, budget), BudgetResource::TextPostings, 3, 4);
  EXPECT_EQ(charged(), 3u);
  db().set_poisoned();
  expect_error(universe(300), Error::Kind::Failed);
  EXPECT_EQ(charged(), 0u);
  db().clear_poisoned();
}

class RowUniverseTest : public MembershipLeafTest {
 protected:
  QResult<MembershipSet> universe(uint64_t span, QueryBudget budget = {}) {
    MembershipSpan s = MembershipSpan::of(span);
    return collection_row_universe(db(), things_, s.bitmap_bytes, s.fits, fresh_meter(budget));
  }
  // Row keys are charged as primary reads, one for each key met, including the one that ends the
  // walk.
  uint64_t charged() const { return counter(BudgetResource::PrimaryReads); }
};

TEST_F(RowUniverseTest, OneBitPerRowOfTheCollection) {
  expect_bitmap(universe(9), {0x00, 0x00});
  EXPECT_EQ(charged(), 1u);
  EXPECT_EQ(steps_.polls, 2u);

  row_key(things_, 1);
  row_key(things_, 2);
  row_key(things_, 9);
  row_key(CollectionId{things_.value - 1}, 3);
  row_key(CollectionId{things_.value + 1}, 4);
  expect_bitmap(universe(9), {0x03, 0x01});
  EXPECT_EQ(charged(), 4u);  // three rows, and the next collection's first row

  // As with points, a span that does not fit gives Overflow without reading a row.
  auto wide = universe(67108865);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->form(), Form::Overflow);
  EXPECT_EQ(charged(), 0u);
}

TEST_F(RowUniverseTest, DamagedKeysTheLimitAndAPoisonedHandle) {
  std::vector<uint8_t> trailing = row_key_of(things_, 5);
  trailing.push_back(0);
  struct Case {
    std::vector<uint8_t> key;
    const char* message;
  };
  // Sequence 0 and a trailing byte both fail as an identity. Sequence 17 is a valid identity that
  // needs a third bitmap byte where a span of 9 has two.
  const Case cases[] = {
      {row_key_of(things_, 0), "entity identity"},
      {trailing, "entity identity"},
      {row_key_of(things_, 17), "membership posting sequence past the collection span"},
  };
  for (const Case& c : cases) {
    raw_put(c.key);
    expect_error(universe(9), Error::Kind::Corrupt, c.message);
    raw_remove(c.key);
  }
  for (uint64_t s = 1; s <= 3; ++s) row_key(things_, s);
  QueryBudget budget;
  // The rows use three reads, and the read that finds the end of the collection is the fourth.
  budget.primary_reads = 3;
  expect_budget(universe(9, budget), BudgetResource::PrimaryReads, 3, 4);
  db().set_poisoned();
  expect_error(universe(9), Error::Kind::Failed);
  db().clear_poisoned();
}

}  // namespace membership_universes_test
}  // namespace zorvial::engine::testing
