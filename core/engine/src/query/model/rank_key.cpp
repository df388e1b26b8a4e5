/*
 * Orders ranked rows for sorting, early stopping and page resumption, with compare_keys as the one
 * judge of keys beneath all three. compare_rank breaks key ties by entity, key_ranks_after leaves
 * them tied, and ranks_after_resume breaks them the same way against a saved position. A change to
 * key order therefore moves page contents and page boundaries together.
 */
#include "core/engine/src/query/model/rank_key.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {
namespace {

using KeyKind = RankKey::Kind;

[[noreturn]] void mixed_kinds() {
  kernel::panic(
      "internal error: entered unreachable code: prepared order creates one rank-key kind");
}

// IEEE 754 totalOrder: flipping the lower 63 bits of a negative value makes its pattern order
// as a signed integer.
int64_t total_order_bits(double value) {
  // The signed shift spreads the sign bit, and the unsigned shift then clears the top bit of the
  // mask, so non-negative values pass unchanged. For -0.0 the mask is 0x7FFFFFFFFFFFFFFF and the
  // result is -1, just below the 0 of +0.0.
  const auto bits = std::bit_cast<uint64_t>(value);
  return static_cast<int64_t>(bits ^
                              (static_cast<uint64_t>(static_cast<int64_t>(bits) >> 63) >> 1));
}

template <class T>
std::weak_ordering directed(const T& a, const T& b, bool descending) {
  return descending ? std::weak_ordering(b <=> a) : std::weak_ordering(a <=> b);
}

std::weak_ordering compare_key_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                     bool descending) {
  const auto order = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
  };
  return descending ? std::weak_ordering(order(b, a)) : std::weak_ordering(order(a, b));
}

// Two Distance numbers: NaN last in both directions, else totalOrder in the direction.
std::weak_ordering compare_numbers(double a, double b, bool descending) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // False sorts before true, so a number precedes NaN without consulting the direction. Left to
  // the bit order, a positive NaN would come first when descending.
  if (a_nan || b_nan) return a_nan <=> b_nan;
  return directed(total_order_bits(a), total_order_bits(b), descending);
}

}  // namespace

std::weak_ordering compare_keys(const RankKey& a, const RankKey& b, bool descending) {
  const bool a_scored = a.kind == KeyKind::Distance || a.kind == KeyKind::Missing;
  const bool b_scored = b.kind == KeyKind::Distance || b.kind == KeyKind::Missing;
  // The switch looks at a's kind alone, so this check must come first: otherwise b could be
  // compared through fields its kind does not use.
  if (a.kind != b.kind && !(a_scored && b_scored)) mixed_kinds();
  switch (a.kind) {
    case KeyKind::EntityId:
      // Entity-id order rests wholly on the collection and sequence tie-break in the callers,
      // which ignores the direction.
      return std::weak_ordering::equivalent;
    case KeyKind::Scalar:
    case KeyKind::ExternalKey:
      return compare_key_bytes(a.bytes, b.bytes, descending);
    case KeyKind::Distance:
    case KeyKind::Missing: {
      const bool a_missing = a.kind == KeyKind::Missing;
      const bool b_missing = b.kind == KeyKind::Missing;
      if (a_missing || b_missing) return a_missing <=> b_missing;
      return compare_numbers(a.number, b.number, descending);
    }
    case KeyKind::Cell:
      return directed(a.hilbert, b.hilbert, descending);
    case KeyKind::GeomCell:
      // Descending swaps whole pairs, so the level reverses too: ascending, (3, 900) precedes (4,
      // 2); descending, it follows.
      return directed(std::pair(a.level, a.hilbert), std::pair(b.level, b.hilbert), descending);
    case KeyKind::Edge:
      // The operands are swapped on purpose: with a present and b absent, false <=> true is less,
      // so a ranks first.
      if (!a.present || !b.present) return b.present <=> a.present;
      return directed(total_order_bits(a.number), total_order_bits(b.number), descending);
  }
  mixed_kinds();
}

std::weak_ordering compare_rank(const Winner& a, const Winner& b, bool descending) {
  if (auto order = compare_keys(a.key, b.key, descending); order != 0) return order;
  return std::pair(a.collection, a.sequence) <=> std::pair(b.collection, b.sequence);
}

std::weak_ordering RankKey::cmp(const Winner& a, const Winner& b) {
  return compare_rank(a, b, a.descending);
}

bool key_ranks_after(const RankKey& key, bool descending, const Winner& worst) {
  // A key that ties the worst answers false, since its entity may still win the tie-break.
  return compare_keys(key, worst.key, descending) > 0;
}

ResumeKey resume_key_of(const Winner& winner) {
  return ResumeKey{winner.key, winner.sequence, winner.collection};
}

bool ranks_after_resume(const Winner& candidate, const ResumeKey& resume) {
  if (auto order = compare_keys(candidate.key, resume.key, candidate.descending); order != 0)
    return order > 0;
  // Strictly greater, so the row the last page ended on is not admitted again.
  return std::pair(candidate.collection, candidate.sequence) >
         std::pair(resume.collection, resume.sequence);
}

}  // namespace zorvial::engine
