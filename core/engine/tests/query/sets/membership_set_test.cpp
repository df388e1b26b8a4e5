/*
 * Pins down how one membership set is sized, stored, queried and turned into a bitmap, and how
 * MembershipState wraps it. MembershipSpan decides which forms fit; a set is then a sorted list, a
 * bitmap or an overflow marker without members. Reads answer false for sequences that cannot be
 * present, whereas inserting such a sequence is an error. Storage addresses are compared to tell a
 * moved bitmap from a copied one.
 */
#include "core/engine/src/query/sets/membership_set.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zorvial::engine {
namespace membership_set_test {

using Bytes = std::vector<uint8_t>;
using Tag = MembershipState::Tag;
constexpr const char* kUnbuilt = "a boolean filter was tested before its membership set was built";

void expect_corrupt(const Result<bool>& answer, const std::string& message) {
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(answer.error().message(), message);
}

// The bitmap takes span / 8 bytes rounded up, and sorted_limit is an eighth of that rounded down,
// up to 1048576, so a list within the limit costs no more than the bitmap. Span 129 needs 17 bytes
// and still allows 2 entries. The largest span checks that rounding up does not wrap.
TEST(MembershipSpan, SizesTable) {
  struct Case {
    uint64_t span, bitmap_bytes, sorted_limit;
    bool fits;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {1, 1, 0, true},
      {10, 2, 0, true},
      {128, 16, 2, true},
      {129, 17, 2, true},
      {67108864, 8388608, 1048576, true},
      {67108865, 8388609, 1048576, false},
      {std::numeric_limits<uint64_t>::max(), 2305843009213693952, 1048576, false},
  };
  for (const Case& c : cases) {
    MembershipSpan s = MembershipSpan::of(c.span);
    EXPECT_EQ(s.span, c.span);
    EXPECT_EQ(s.bitmap_bytes, c.bitmap_bytes) << c.span;
    EXPECT_EQ(s.sorted_limit, c.sorted_limit) << c.span;
    EXPECT_EQ(s.fits, c.fits) << c.span;
  }
}

TEST(MembershipSet, ContainsSortedAndBitmap) {
  MembershipSet sorted = MembershipSet::sorted(std::vector<uint64_t>{2, 4, 9, 200});
  for (uint64_t s : {2, 4, 9, 200}) EXPECT_EQ(sorted.contains(s), true) << s;
  for (uint64_t s : {0, 1, 3, 10, 199, 201}) EXPECT_EQ(sorted.contains(s), false) << s;
  EXPECT_EQ(MembershipSet::sorted(std::vector<uint64_t>{}).contains(1), false);

  // Sequences 3 and 5 are bits 2 and 4 of byte 0; 16 is bit 7 of byte 1.
  MembershipSet bitmap = MembershipSet::bitmap(Bytes{0x14, 0x80});
  for (uint64_t s : {3, 5, 16}) EXPECT_EQ(bitmap.contains(s), true) << s;
  // 0 has no bit, and 17 and 1000 lie past the two bytes; these are plain false answers, not
  // errors.
  for (uint64_t s : {0, 1, 4, 15, 17, 1000}) EXPECT_EQ(bitmap.contains(s), false) << s;
  EXPECT_EQ(bitmap.contains(std::numeric_limits<uint64_t>::max()), false);

  expect_corrupt(MembershipSet::overflow().contains(1), kUnbuilt);
}

// A sorted list costs 8 bytes per entry and a bitmap its length. Overflow costs nothing, as it
// keeps no members.
TEST(MembershipSet, CostsAndForms) {
  EXPECT_EQ(MembershipSet::overflow().cost(), 0u);
  EXPECT_EQ(MembershipSet::sorted(std::vector<uint64_t>{1, 2, 3}).cost(), 24u);
  EXPECT_EQ(MembershipSet::bitmap(Bytes(16, 0)).cost(), 16u);
  EXPECT_EQ(MembershipSet::bitmap(Bytes(16, 0)).form(), MembershipSet::Form::Bitmap);
  EXPECT_EQ(MembershipSet::sorted(std::vector<uint64_t>{}).form(), MembershipSet::Form::Sorted);
}

TEST(MembershipSet, InsertSequenceTestsTheByte) {
  Bytes bitmap(2, 0);
  ASSERT_TRUE(MembershipSet::insert_sequence(bitmap, 16).has_value());
  // Inserting a sequence twice succeeds and leaves the bit set.
  ASSERT_TRUE(MembershipSet::insert_sequence(bitmap, 16).has_value());
  ASSERT_TRUE(MembershipSet::insert_sequence(bitmap, 1).has_value());
  EXPECT_EQ(bitmap, (Bytes{0x01, 0x80}));
  // Two bytes end at sequence 16, so 17 is refused instead of growing the vector.
  auto past = MembershipSet::insert_sequence(bitmap, 17);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message(), "membership posting sequence past the collection span");
  auto zero = MembershipSet::insert_sequence(bitmap, 0);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(zero.error().message(), "membership posting sequence is zero");
  // Neither refused insert has changed the bytes.
  EXPECT_EQ(bitmap, (Bytes{0x01, 0x80}));
}

TEST(MembershipSet, IntoBitmapTakesTheLastReferenceAndCopiesAShared) {
  MembershipSpan span = MembershipSpan::of(16);
  MembershipSet owned = MembershipSet::bitmap(Bytes{0x01, 0x02});
  const uint8_t* storage = owned.bitmap_bytes().data();
  std::optional<Bytes> taken = MembershipSet::into_bitmap(std::move(owned), span);
  ASSERT_TRUE(taken.has_value());
  // With a single reference the vector is moved out, so the address stays the same.
  EXPECT_EQ(taken->data(), storage);

  MembershipSet shared = MembershipSet::bitmap(Bytes{0x01, 0x02});
  // The second holder forces a copy; handing out the shared bytes would let a later write change
  // this set.
  MembershipSet holder = shared;
  std::optional<Bytes> copied = MembershipSet::into_bitmap(std::move(shared), span);
  ASSERT_TRUE(copied.has_value());
  EXPECT_NE(copied->data(), holder.bitmap_bytes().data());
  EXPECT_EQ(*copied, (Bytes{0x01, 0x02}));
  EXPECT_EQ(holder.bitmap_bytes()[1], 0x02);

  // A sorted list expands; entries outside 1..span are skipped.
  EXPECT_EQ(MembershipSet::into_bitmap(MembershipSet::sorted(std::vector<uint64_t>{0, 3, 10, 11}),
                                       MembershipSpan::of(10)),
            (Bytes{0x04, 0x02}));
  EXPECT_EQ(MembershipSet::into_bitmap(MembershipSet::overflow(), span), std::nullopt);
  // The span decides, not the one-byte input: its full bitmap would exceed the cap, so there is no
  // result.
  EXPECT_EQ(
      MembershipSet::into_bitmap(MembershipSet::bitmap(Bytes{0x01}), MembershipSpan::of(67108865)),
      std::nullopt);
}

TEST(MembershipState, TagsContainsAndExplainWords) {
  struct Case {
    MembershipState state;
    Tag tag;
    const char* words;
  };
  // An overflow set passed to built() gets a tag of its own and refuses contains() with the same
  // message as a state that was never built.
  const Case cases[] = {
      {MembershipState::ineligible(), Tag::Ineligible, "ineligible"},
      {MembershipState::unbuilt(), Tag::Unbuilt, "unbuilt"},
      {MembershipState::built(MembershipSet::overflow()), Tag::Overflow, "overflow"},
      {MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{1, 5, 7})), Tag::Sorted,
       "3 ids"},
      {MembershipState::built(MembershipSet::bitmap(Bytes(16, 0x01))), Tag::Bitmap,
       "bitmap, 16 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.state.tag(), c.tag);
    EXPECT_EQ(explain_membership_state(c.state), c.words);
    if (c.tag == Tag::Sorted || c.tag == Tag::Bitmap) {
      // Both member sets contain 1 and lack 0 and 2, so one set of probes serves the two forms:
      // each 0x01 byte holds only its first sequence.
      EXPECT_EQ(c.state.contains(1), true) << c.words;
      EXPECT_EQ(c.state.contains(0), false) << c.words;
      EXPECT_EQ(c.state.contains(2), false) << c.words;
    } else {
      expect_corrupt(c.state.contains(1), kUnbuilt);
    }
  }
  EXPECT_EQ(static_cast<int>(Tag::Bitmap), 4);
}

}  // namespace membership_set_test
}  // namespace zorvial::engine
