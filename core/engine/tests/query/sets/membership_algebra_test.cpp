/*
 * Checks union, intersection and complement of membership sets together with the byte account they
 * are charged to. Inputs are usually charged first through Build::leaf; an operation then reserves
 * working space, gives back the reservation and the inputs' cost, and charges its result, so held
 * and peak show whether each step took place. Further tests cover refusals at the cap, overflow
 * operands and storage shared between sets. A randomised run compares results with std::set.
 */
#include "core/engine/src/query/sets/membership_algebra.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

#include "core/engine/src/query/sets/membership_account.h"

namespace zorvial::engine {
namespace membership_algebra_test {

using Bytes = std::vector<uint8_t>;
using Seqs = std::vector<uint64_t>;
using Form = MembershipSet::Form;
// In bytes. It is exactly a bitmap over 67108864 sequences (one bit each), and also 1048576 sorted
// entries of 8 bytes.
constexpr uint64_t kCap = 8388608;

MembershipSet sorted(Seqs s) { return MembershipSet::sorted(std::move(s)); }
MembershipSet bitmap(Bytes b) { return MembershipSet::bitmap(std::move(b)); }

// The form is asserted before the sequences are read, so a result in the wrong form stops this
// helper there.
void expect_sorted(const QResult<MembershipSet>& r, const Seqs& expected) {
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->form(), Form::Sorted);
  EXPECT_EQ(Seqs(r->sequences().begin(), r->sequences().end()), expected);
}

void expect_bitmap(const QResult<MembershipSet>& r, const Bytes& expected) {
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->form(), Form::Bitmap);
  EXPECT_EQ(Bytes(r->bitmap_bytes().begin(), r->bitmap_bytes().end()), expected);
}

// A template because a refusal can come from charge_set or an operation, which yield a set, as
// well as from reserve. The attempted figure includes what the account already held, not just the
// new request.
template <class T>
void expect_cap_refusal(const QResult<T>& r, uint64_t attempted) {
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(r.error().resource(), BudgetResource::MembershipBytes);
  EXPECT_EQ(r.error().limit(), kCap);
  EXPECT_EQ(r.error().attempted(), attempted);
}

// Inputs are charged as the walk charges every leaf before it combines them.
struct Build {
  MembershipSpan span;
  MembershipAccount account;

  explicit Build(uint64_t span_value) : span(MembershipSpan::of(span_value)) {}
  // The local result is destroyed on return, so the caller has the only reference to the set. The
  // in-place check in SharedInputsStayUnchanged depends on that.
  MembershipSet leaf(MembershipSet s) {
    auto charged = account.charge_set(std::move(s));
    EXPECT_TRUE(charged.has_value());
    return *charged;
  }
};

TEST(MembershipAlgebra, UnionFormsAndReservations) {
  {
    // span 10: sorted_limit 0, so two one-entry lists make a bitmap; reservation 16 + 2.
    Build b(10);
    // The two inputs cost 8 bytes each, so 16 is held when the 18 are reserved and the peak is 34.
    // Afterwards only the two-byte result stays charged. Sequence 3 is bit 2 and 5 is bit 4 of
    // byte 0, giving 0x14.
    auto r = membership_union(b.leaf(sorted({3})), b.leaf(sorted({5})), b.span, b.account);
    expect_bitmap(r, {0x14, 0x00});
    EXPECT_EQ(b.account.peak, 16u + 18u);
    EXPECT_EQ(b.account.held, 2u);
  }
  {
    // span 128: 200 lies outside the span; 4 entries exceed sorted_limit 2, so the
    // reservation is 32 + 16.
    Build b(128);
    auto r = membership_union(b.leaf(sorted({1, 3})), b.leaf(sorted({3, 200})), b.span, b.account);
    // The form follows the merged size, not the input size: once the repeated 3 and the outside
    // 200 are dropped, two entries remain, which is within sorted_limit, so the list stays sorted.
    expect_sorted(r, {1, 3});
    EXPECT_EQ(b.account.peak, 32u + 48u);
    EXPECT_EQ(b.account.held, 16u);
  }
  {
    // A sorted list into a bitmap: entries past the span or the bitmap are skipped.
    Build b(10);
    // The two bytes have room for 16 sequences but the span ends at 10, so 11 must be dropped
    // although it has a bit. 17 has no byte at all. 2 sets bit 1 of byte 0, and 10 sets bit 1 of
    // byte 1.
    auto r = membership_union(b.leaf(bitmap({0x01, 0x00})), b.leaf(sorted({2, 10, 11, 17})), b.span,
                              b.account);
    expect_bitmap(r, {0x03, 0x02});
    auto both = membership_union(b.leaf(bitmap({0x10, 0x01})), b.leaf(bitmap({0x01, 0x02})), b.span,
                                 b.account);
    expect_bitmap(both, {0x11, 0x03});
    // Both results are still charged at 2 bytes each; the inputs have been given back.
    EXPECT_EQ(b.account.held, 4u);
  }
}

TEST(MembershipAlgebra, UnionPastSortedLimitRefusedWhenTheBitmapDoesNotFit) {
  // One sequence more than the largest span whose bitmap fits: it needs 8388609 bytes, one over
  // the cap.
  MembershipSpan span = MembershipSpan::of(67108865);
  ASSERT_FALSE(span.fits);
  Seqs first(600000), second(448577);
  // Odd numbers here and even ones below, so the lists are disjoint and the union has 600000 +
  // 448577 = 1048577 entries, one past sorted_limit.
  for (uint64_t i = 0; i < first.size(); ++i) first[i] = 2 * i + 1;
  for (uint64_t i = 0; i < second.size(); ++i) second[i] = 2 * i + 2;
  MembershipAccount account{100, 200};
  auto r = membership_union(sorted(std::move(first)), sorted(std::move(second)), span, account);
  // The 100 already held, 8388616 for the merged list and 8388609 for the bitmap make 16777325.
  // The inputs themselves were not charged.
  expect_cap_refusal(r, 100 + 8 * 1048577 + 8388609);
  EXPECT_EQ(account.held, 100u);
  EXPECT_EQ(account.peak, 200u);
}

TEST(MembershipAlgebra, IntersectionForms) {
  Build b(16);
  expect_sorted(membership_intersection(b.leaf(sorted({2, 4, 9})), b.leaf(sorted({4, 9, 12})),
                                        b.span, b.account),
                {4, 9});
  // Bits of 2, 9 and 12; the sorted side keeps its order whichever side it is on.
  Bytes bits = {0x02, 0x09};
  expect_sorted(membership_intersection(b.leaf(sorted({1, 2, 9, 12, 16})), b.leaf(bitmap(bits)),
                                        b.span, b.account),
                {2, 9, 12});
  expect_sorted(membership_intersection(b.leaf(bitmap(bits)), b.leaf(sorted({0, 9, 13, 40})),
                                        b.span, b.account),
                {9});
  expect_bitmap(membership_intersection(b.leaf(bitmap({0x0F, 0xF0})), b.leaf(bitmap({0x3C, 0x3C})),
                                        b.span, b.account),
                {0x0C, 0x30});
  // Result charges add up because nothing gives them back: sorted results of 2, 3 and 1 entries at
  // 8 bytes each, plus one two-byte bitmap, make 50.
  EXPECT_EQ(b.account.held, 8u * (2 + 3 + 1) + 2);
}

TEST(MembershipAlgebra, ComplementClearsTheExcluded) {
  Build b(10);
  // The second operand is taken out of the first, so order matters. Removing 2 clears bit 1 of
  // 0xFF, and removing 10 clears bit 1 of 0x03.
  expect_bitmap(membership_complement(b.leaf(bitmap({0xFF, 0x03})), b.leaf(sorted({2, 10})), b.span,
                                      b.account),
                {0xFD, 0x01});
  // A sorted first operand also ends as a bitmap at this span, whose sorted_limit is 0. The
  // excluded bits are 1, 3 and 9, which leaves only 2.
  expect_bitmap(membership_complement(b.leaf(sorted({1, 2, 3, 9})), b.leaf(bitmap({0x05, 0x01})),
                                      b.span, b.account),
                {0x02, 0x00});
  EXPECT_EQ(b.account.held, 4u);
}

TEST(MembershipAccount, CapIsInclusiveAndARefusalChangesNothing) {
  MembershipAccount account{kCap - 16, kCap - 16};
  auto at_cap = account.charge_set(bitmap(Bytes(16, 0)));
  ASSERT_TRUE(at_cap.has_value());
  EXPECT_EQ(account.held, kCap);
  EXPECT_EQ(account.peak, kCap);

  MembershipAccount one_more{kCap - 16, kCap - 16};
  expect_cap_refusal(one_more.charge_set(bitmap(Bytes(17, 0))), kCap + 1);
  EXPECT_EQ(one_more.held, kCap - 16);
  EXPECT_EQ(one_more.peak, kCap - 16);

  // An error passes through untouched; a saturating sum is refused with the largest u64.
  auto passed = one_more.charge_set(std::unexpected(QueryError::cancelled()));
  ASSERT_FALSE(passed.has_value());
  EXPECT_EQ(passed.error().kind(), QueryError::Kind::Cancelled);
  MembershipAccount full{kCap, kCap};
  // The sum with what is held would wrap around to a small number and pass the cap if it did not
  // saturate.
  expect_cap_refusal(full.reserve(std::numeric_limits<uint64_t>::max()),
                     std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(full.held, kCap);
}

TEST(MembershipAlgebra, ReservationRefusedLeavesTheAccount) {
  Build b(128);  // bitmap_bytes 16
  // Fifteen bytes of room against a 16-byte reservation, so each operation misses by one byte.
  b.account = MembershipAccount{kCap - 15, kCap - 15};
  using Op = std::function<QResult<MembershipSet>(MembershipSet, MembershipSet)>;
  const Op ops[] = {
      [&](MembershipSet x, MembershipSet y) {
        return membership_union(std::move(x), std::move(y), b.span, b.account);
      },
      [&](MembershipSet x, MembershipSet y) {
        return membership_intersection(std::move(x), std::move(y), b.span, b.account);
      },
      [&](MembershipSet x, MembershipSet y) {
        return membership_complement(std::move(x), std::move(y), b.span, b.account);
      },
  };
  for (const Op& op : ops) {
    // The overflow operand would otherwise make the result Overflow. Getting the refusal instead
    // shows that the reservation is decided first.
    expect_cap_refusal(op(bitmap(Bytes(16, 1)), MembershipSet::overflow()), kCap + 1);
    EXPECT_EQ(b.account.held, kCap - 15);
    EXPECT_EQ(b.account.peak, kCap - 15);
  }
}

TEST(MembershipAlgebra, OverflowAbsorbsAndGivesTheOtherInputBack) {
  Build b(128);
  for (int op = 0; op < 3; ++op) {
    for (bool overflow_first : {true, false}) {
      MembershipSet other = b.leaf(bitmap(Bytes(16, 0xFF)));
      // Also confirms that the previous pass left nothing held, since the six passes share one
      // account.
      ASSERT_EQ(b.account.held, 16u);
      MembershipSet a = overflow_first ? MembershipSet::overflow() : other;
      MembershipSet c = overflow_first ? other : MembershipSet::overflow();
      // Drops the extra reference, so the operand passed in is the only holder of its bytes.
      other = MembershipSet::overflow();
      QResult<MembershipSet> r =
          op == 0   ? membership_union(std::move(a), std::move(c), b.span, b.account)
          : op == 1 ? membership_intersection(std::move(a), std::move(c), b.span, b.account)
                    : membership_complement(std::move(a), std::move(c), b.span, b.account);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->form(), Form::Overflow);
      // An overflow set costs nothing, so with the other input's 16 bytes given back the account
      // is empty. This holds for complement on either side too.
      EXPECT_EQ(b.account.held, 0u);
    }
  }
}

TEST(MembershipAlgebra, RefusedFinalChargeKeepsTheGivenBackAccount) {
  // An outsized, uncharged bitmap input: the reservation passes, the result does not fit.
  MembershipSpan span = MembershipSpan::of(8);
  MembershipAccount account{5, 5};
  // Span 8 reserves one byte, which takes the peak from 5 to 6. Giving back the input's 8388609
  // bytes, which were never charged, stops at zero instead of wrapping, so the result is then
  // refused at exactly its own size.
  auto r = membership_union(bitmap(Bytes(kCap + 1, 0)), sorted({}), span, account);
  expect_cap_refusal(r, kCap + 1);
  EXPECT_EQ(account.held, 0u);
  EXPECT_EQ(account.peak, 6u);
}

TEST(MembershipAlgebra, SharedInputsStayUnchanged) {
  Build b(16);
  MembershipSet held_by_slot = b.leaf(bitmap({0x01, 0x00}));
  // A copy shares the bytes of held_by_slot, so moving it into the union still must not let 16 be
  // written into them.
  MembershipSet walk_copy = held_by_slot;
  expect_bitmap(membership_union(std::move(walk_copy), b.leaf(sorted({16})), b.span, b.account),
                {0x01, 0x80});
  expect_bitmap(membership_complement(held_by_slot, b.leaf(sorted({1})), b.span, b.account),
                {0x00, 0x00});
  EXPECT_EQ(held_by_slot.bitmap_bytes()[0], 0x01);
  EXPECT_EQ(held_by_slot.bitmap_bytes()[1], 0x00);

  // Two bitmaps: a shared one is read into new bytes whichever side it is on; an unshared one
  // is combined in place.
  MembershipSet other = b.leaf(bitmap({0x0F, 0x0F}));
  MembershipSet other_holder = other;
  expect_bitmap(membership_intersection(held_by_slot, other, b.span, b.account), {0x01, 0x00});
  expect_bitmap(membership_union(other, held_by_slot, b.span, b.account), {0x0F, 0x0F});
  expect_bitmap(membership_complement(other, held_by_slot, b.span, b.account), {0x0E, 0x0F});
  EXPECT_EQ(Bytes(other_holder.bitmap_bytes().begin(), other_holder.bitmap_bytes().end()),
            (Bytes{0x0F, 0x0F}));
  EXPECT_EQ(held_by_slot.bitmap_bytes()[0], 0x01);

  MembershipSet fresh = b.leaf(bitmap({0xF0, 0x01}));
  // Remembered before the move; finding the same address in the result proves that the bytes were
  // reused, here from the second operand.
  const uint8_t* storage = fresh.bitmap_bytes().data();
  auto in_place = membership_union(held_by_slot, std::move(fresh), b.span, b.account);
  expect_bitmap(in_place, {0xF1, 0x01});
  EXPECT_EQ(in_place->bitmap_bytes().data(), storage);
}

// Lists with repeats (a scalar range leaf's may have them): the union keeps one of each, the
// merge walk of the intersection pairs them off.
TEST(MembershipAlgebra, RepeatedEntries) {
  Build b(1024);  // sorted_limit 16
  expect_sorted(
      membership_union(b.leaf(sorted({3, 3, 5})), b.leaf(sorted({1, 3, 5, 5})), b.span, b.account),
      {1, 3, 5});
  // Each 2 on the left pairs with one on the right and the third 2 on the right finds no partner,
  // so the result keeps two of them.
  expect_sorted(membership_intersection(b.leaf(sorted({2, 2, 7})), b.leaf(sorted({2, 2, 2, 7})),
                                        b.span, b.account),
                {2, 2, 7});
}

// Random sets in both forms against the same sets held as std::set, across the switch between
// the forms: every result holds exactly the expected sequences of 1..span.
TEST(MembershipAlgebra, ModelAgainstOrderedSets) {
  // A fixed seed gives the same rounds on each run, so a failure can be repeated.
  std::mt19937_64 rng(27);
  for (int round = 0; round < 300; ++round) {
    uint64_t span_value = 1 + rng() % 700;
    MembershipSpan span = MembershipSpan::of(span_value);
    auto random_set = [&](std::set<uint64_t>& model) {
      // Up to two entries past sorted_limit, so that both forms and the switch between them are
      // reached.
      size_t count = rng() % (span.sorted_limit + 3);
      // Capped at the span, because only span_value distinct sequences exist: with span 1 and a
      // count of 2 the loop would never end.
      while (model.size() < std::min<uint64_t>(count, span_value))
        model.insert(1 + rng() % span_value);
      if (rng() % 2 == 0 && model.size() <= span.sorted_limit) {
        return sorted(Seqs(model.begin(), model.end()));
      }
      Bytes bits(span.bitmap_bytes, 0);
      for (uint64_t s : model) EXPECT_TRUE(MembershipSet::insert_sequence(bits, s).has_value());
      return bitmap(std::move(bits));
    };
    std::set<uint64_t> ma, mb, expected;
    MembershipSet a = random_set(ma);
    MembershipSet b = random_set(mb);
    int op = static_cast<int>(rng() % 3);
    MembershipAccount account;
    QResult<MembershipSet> r = MembershipSet::overflow();
    if (op == 0) {
      std::set_union(ma.begin(), ma.end(), mb.begin(), mb.end(),
                     std::inserter(expected, expected.end()));
      r = membership_union(a, b, span, account);
    } else if (op == 1) {
      std::set_intersection(ma.begin(), ma.end(), mb.begin(), mb.end(),
                            std::inserter(expected, expected.end()));
      r = membership_intersection(a, b, span, account);
    } else {
      std::set_difference(ma.begin(), ma.end(), mb.begin(), mb.end(),
                          std::inserter(expected, expected.end()));
      r = membership_complement(a, b, span, account);
    }
    ASSERT_TRUE(r.has_value());
    // Overflow is ruled out first because its contains() returns an error, and the loop below
    // dereferences the answer unchecked.
    ASSERT_NE(r->form(), Form::Overflow);
    // Starts at 0 and runs past the span to catch stray bits in the unused end of the last byte.
    for (uint64_t s = 0; s <= span_value + 8; ++s) {
      EXPECT_EQ(*r->contains(s), expected.count(s) == 1) << "op " << op << " seq " << s;
    }
    // The inputs were not charged, so what remains held must be the result's cost alone.
    EXPECT_EQ(account.held, r->cost());
  }
}

}  // namespace membership_algebra_test
}  // namespace zorvial::engine
