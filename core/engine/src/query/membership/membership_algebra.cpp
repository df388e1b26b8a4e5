/*
 * Combines two membership sets by union, intersection or complement under a memory account. Each
 * operation first works out the most bytes its result and working space may need, then hands
 * combine a callback that does the set work. combine reserves those bytes, runs the callback
 * unless an input is Overflow, gives back the reservation with the inputs' costs, and charges the
 * result at its own cost. Sorted lists are merged or filtered entry by entry, while bitmaps are
 * combined bytewise.
 */
#include "engine/query/membership/membership_algebra.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zorvial::engine {

namespace {

using Form = MembershipSet::Form;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Saturates so that an oversized total stays huge; a wrapped sum would look like a small
// reservation.
uint64_t saturating_add(uint64_t x, uint64_t y) { return y > kMax - x ? kMax : x + y; }
// Each sequence takes 8 bytes, so 500 entries need 4,000.
uint64_t entry_bytes(uint64_t entries) { return entries > kMax / 8 ? kMax : entries * 8; }

// Bitmaps are combined 16 bytes at a time through the compiler's vector type (one register of
// the baseline target), two per step; the tail goes byte by byte.
using Lanes = uint64_t __attribute__((vector_size(16)));

// The operator is called with vectors in the main loop and with single bytes in the tail, so
// callers pass generic lambdas. Only the length common to both buffers is combined. A 70-byte pair
// takes two 32-byte steps and then 6 single bytes.
template <class Op>
void combine_bytes(std::vector<uint8_t>& target, std::span<const uint8_t> source, Op op) {
  size_t length = std::min(target.size(), source.size());
  uint8_t* out = target.data();
  const uint8_t* in = source.data();
  size_t at = 0;
  for (; at + 2 * sizeof(Lanes) <= length; at += 2 * sizeof(Lanes)) {
    Lanes x[2], y[2];
    // memcpy loads and stores the lanes because the byte buffers need not be aligned for the
    // vector type.
    std::memcpy(x, out + at, sizeof x);
    std::memcpy(y, in + at, sizeof y);
    x[0] = op(x[0], y[0]);
    x[1] = op(x[1], y[1]);
    std::memcpy(out + at, x, sizeof x);
  }
  // Byte operands are promoted to int, so the cast drops the high bits that an operator such as ~
  // sets.
  for (; at < length; ++at) out[at] = static_cast<uint8_t>(op(out[at], in[at]));
}

// The bit of sequence s (1 <= s, byte inside the bitmap).
void set_bit(std::vector<uint8_t>& bitmap, uint64_t s) {
  // Sequences start at 1, so sequence 1 is bit 0 of byte 0 and sequence 10 is bit 1 of byte 1.
  bitmap[(s - 1) / 8] |= static_cast<uint8_t>(1u << ((s - 1) % 8));
}
void clear_bit(std::vector<uint8_t>& bitmap, uint64_t s) {
  bitmap[(s - 1) / 8] &= static_cast<uint8_t>(~(1u << ((s - 1) % 8)));
}
// Zero must be refused before the subtraction, which would wrap. set_bit and clear_bit check
// nothing themselves, so callers ask here first when a sequence may lie outside.
bool inside(const std::vector<uint8_t>& bitmap, uint64_t s) {
  return s != 0 && (s - 1) / 8 < bitmap.size();
}
// Sequence 0 needs no test of its own: s - 1 wraps to the maximum, whose byte index lies past the
// bitmap, and the answer is false.
bool test_bit(std::span<const uint8_t> bitmap, uint64_t s) {
  uint64_t k = s - 1;
  return k / 8 < bitmap.size() && (bitmap[k / 8] >> (k % 8) & 1) != 0;
}

// Steps (1), (2), (4) and (5) of every combination around `compute`, which runs only when
// neither input is Overflow.
template <class Compute>
QResult<MembershipSet> combine(MembershipSet a, MembershipSet b, uint64_t reservation,
                               MembershipAccount& account, Compute compute) {
  // The reservation comes before any allocation by the callback, so a refusal costs no working
  // memory.
  ZV_TRY(account.reserve(reservation));
  // The costs are read now because the inputs are moved from below.
  uint64_t given_back = saturating_add(saturating_add(reservation, a.cost()), b.cost());
  MembershipSet result = MembershipSet::overflow();
  if (a.form() != Form::Overflow && b.form() != Form::Overflow) {
    result = compute(std::move(a), std::move(b));
  } else {
    // Overwriting the inputs drops their contents before their bytes are given back. An Overflow
    // input lists no rows to compute with, so the result stays Overflow, even for an intersection.
    a = MembershipSet::overflow();
    b = MembershipSet::overflow();
  }
  // The inputs' cost and the reservation leave the account before the result is charged, so the
  // result is not counted on top of them.
  account.give_back(given_back);
  return account.charge_set(std::move(result));
}

MembershipSet union_sorted(std::span<const uint64_t> a, std::span<const uint64_t> b,
                           const MembershipSpan& span) {
  std::vector<uint64_t> entries(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), entries.begin());
  // Zero and sequences past the span are removed before the size is judged, so they cannot push
  // the result out of the Sorted form.
  std::erase_if(entries, [&](uint64_t s) { return s == 0 || s > span.span; });
  // Every producer keeps its list ascending, so the merge is sorted; sort only if one did not.
  if (!std::is_sorted(entries.begin(), entries.end())) std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  // The limit applies to distinct entries: lists of 300 and 200 that share 150 give 350, which
  // stays Sorted under a limit of 400.
  if (entries.size() <= span.sorted_limit) return MembershipSet::sorted(std::move(entries));
  if (!span.fits) return MembershipSet::overflow();
  std::vector<uint8_t> bitmap(span.bitmap_bytes, 0);
  for (uint64_t s : entries) set_bit(bitmap, s);
  return MembershipSet::bitmap(std::move(bitmap));
}

// Walks both ascending lists once, advancing the side with the smaller head. For 2, 5, 9 and 5, 7,
// 9 it skips 2, takes 5, skips 7 and takes 9.
std::vector<uint64_t> intersect_sorted(std::span<const uint64_t> a, std::span<const uint64_t> b) {
  std::vector<uint64_t> out;
  out.reserve(std::min(a.size(), b.size()));
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      out.push_back(a[i]);
      ++i;
      ++j;
    } else if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// The entries of `list` that `other` (a Bitmap or Sorted set) contains, in the list's order.
std::vector<uint64_t> filter_sorted(std::span<const uint64_t> list, const MembershipSet& other) {
  // Either way the output is no longer than the list, which keeps it within the intersection's
  // reservation.
  if (other.form() == Form::Sorted) return intersect_sorted(list, other.sequences());
  std::span<const uint8_t> bitmap = other.bitmap_bytes();
  std::vector<uint64_t> out;
  out.reserve(list.size());
  for (uint64_t s : list) {
    if (test_bit(bitmap, s)) out.push_back(s);
  }
  return out;
}

}  // namespace

QResult<MembershipSet> membership_union(MembershipSet a, MembershipSet b,
                                        const MembershipSpan& span, MembershipAccount& account) {
  uint64_t reservation = span.bitmap_bytes;
  if (a.form() == Form::Sorted && b.form() == Form::Sorted) {
    // Counted before duplicates are removed, as the merge buffer holds both lists in full. Lists
    // of 300 and 200 reserve 4,000 bytes, and with a sorted limit of 400 the bitmap's bytes as
    // well, since the result may need that form.
    uint64_t entries = a.sequences().size() + b.sequences().size();
    reservation = entry_bytes(entries);
    if (entries > span.sorted_limit) reservation = saturating_add(reservation, span.bitmap_bytes);
  }
  return combine(
      std::move(a), std::move(b), reservation, account, [&](MembershipSet x, MembershipSet y) {
        if (x.form() == Form::Sorted && y.form() == Form::Sorted) {
          return union_sorted(x.sequences(), y.sequences(), span);
        }
        // Union is symmetric, so the swap puts a Bitmap in x, leaving y as either form. Two Sorted
        // inputs have already returned.
        if (x.form() != Form::Bitmap) std::swap(x, y);
        std::optional<std::vector<uint8_t>> bitmap = MembershipSet::into_bitmap(std::move(x), span);
        // The reservation of bitmap_bytes refuses every span whose bitmap does not
        // fit, so this holds; Overflow stays a correct answer if it ever did not.
        if (!bitmap) return MembershipSet::overflow();
        if (y.form() == Form::Bitmap) {
          combine_bytes(*bitmap, y.bitmap_bytes(), [](auto p, auto q) { return p | q; });
        } else {
          for (uint64_t s : y.sequences()) {
            // Both tests are needed: with a span of 10 in a two-byte bitmap, sequence 12 has a bit
            // there but lies past the span.
            if (s <= span.span && inside(*bitmap, s)) set_bit(*bitmap, s);
          }
        }
        return MembershipSet::bitmap(std::move(*bitmap));
      });
}

// The result takes the form of the smaller description: a Sorted input gives a Sorted result, and
// only two Bitmaps give a Bitmap.
QResult<MembershipSet> membership_intersection(MembershipSet a, MembershipSet b,
                                               const MembershipSpan& span,
                                               MembershipAccount& account) {
  uint64_t reservation = span.bitmap_bytes;
  bool a_sorted = a.form() == Form::Sorted;
  bool b_sorted = b.form() == Form::Sorted;
  if (a_sorted && b_sorted) {
    // An intersection cannot outgrow its shorter list, so lists of 1,000 and 20 entries reserve
    // only 160 bytes.
    reservation = entry_bytes(std::min(a.sequences().size(), b.sequences().size()));
  } else if (a_sorted || b_sorted) {
    reservation = entry_bytes(a_sorted ? a.sequences().size() : b.sequences().size());
  }
  return combine(
      std::move(a), std::move(b), reservation, account, [&](MembershipSet x, MembershipSet y) {
        if (x.form() == Form::Sorted) {
          return MembershipSet::sorted(filter_sorted(x.sequences(), y));
        }
        if (y.form() == Form::Sorted) {
          return MembershipSet::sorted(filter_sorted(y.sequences(), x));
        }
        std::optional<std::vector<uint8_t>> bitmap = MembershipSet::into_bitmap(std::move(x), span);
        if (!bitmap) return MembershipSet::overflow();
        combine_bytes(*bitmap, y.bitmap_bytes(), [](auto p, auto q) { return p & q; });
        return MembershipSet::bitmap(std::move(*bitmap));
      });
}

// Keeps the rows of the universe that are not excluded. The universe is turned into a bitmap
// whatever its form, so the result is a Bitmap, however few rows remain, or Overflow.
QResult<MembershipSet> membership_complement(MembershipSet universe, MembershipSet excluded,
                                             const MembershipSpan& span,
                                             MembershipAccount& account) {
  return combine(
      std::move(universe), std::move(excluded), span.bitmap_bytes, account,
      [&](MembershipSet u, MembershipSet e) {
        std::optional<std::vector<uint8_t>> bitmap = MembershipSet::into_bitmap(std::move(u), span);
        if (!bitmap) return MembershipSet::overflow();
        if (e.form() == Form::Bitmap) {
          // Universe bits 1111 with excluded bits 0101 leave 1010.
          combine_bytes(*bitmap, e.bitmap_bytes(), [](auto p, auto q) { return p & ~q; });
        } else {
          for (uint64_t s : e.sequences()) {
            // An excluded sequence without a byte in the bitmap is ignored, as it has no bit to
            // clear.
            if (inside(*bitmap, s)) clear_bit(*bitmap, s);
          }
        }
        return MembershipSet::bitmap(std::move(*bitmap));
      });
}

}  // namespace zorvial::engine
