#include "core/engine/src/query/sets/membership_algebra.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

namespace {

using Form = MembershipSet::Form;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t entry_bytes(uint64_t entries) { return entries > kMax / 8 ? kMax : entries * 8; }

// Bitmaps are combined 16 bytes at a time through the compiler's vector type (one register of
// the baseline target); the tail goes byte by byte.
using Lanes = uint64_t __attribute__((vector_size(16)));

// out[i] = op(a[i], b[i]) for i below `length`; `out` may be `a`.
template <class Op>
void combine_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t length, Op op) {
  size_t at = 0;
  for (; at + sizeof(Lanes) <= length; at += sizeof(Lanes)) {
    Lanes x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    x = op(x, y);
    std::memcpy(out + at, &x, sizeof x);
  }
  for (; at < length; ++at) out[at] = static_cast<uint8_t>(op(a[at], b[at]));
}

// The bitmap of `target` with `other`'s bytes combined into it by `op` over the shorter length:
// in place when no other set holds the target's bytes, else in one pass into new bytes, so a
// shared bitmap is read once rather than copied and then read again. Overflow when the span's
// bitmap does not fit. REQUIRES: both Bitmap.
template <class Op>
MembershipSet combine_bitmaps(MembershipSet target, const MembershipSet& other,
                              const MembershipSpan& span, Op op) {
  if (!span.fits) return MembershipSet::overflow();
  std::span<const uint8_t> in = other.bitmap_bytes();
  if (target.bitmap_unshared()) {
    std::vector<uint8_t> bytes = *MembershipSet::into_bitmap(std::move(target), span);
    combine_bytes(bytes.data(), bytes.data(), in.data(), std::min(bytes.size(), in.size()), op);
    return MembershipSet::bitmap(std::move(bytes));
  }
  std::span<const uint8_t> own = target.bitmap_bytes();
  size_t length = std::min(own.size(), in.size());
  std::vector<uint8_t> bytes(own.size());
  combine_bytes(bytes.data(), own.data(), in.data(), length, op);
  std::copy(own.begin() + length, own.end(), bytes.begin() + length);
  return MembershipSet::bitmap(std::move(bytes));
}

// Puts the one of two bitmaps of equal length that no other set holds first, so the
// combination of a commutative operation can run in place.
void unshared_first(MembershipSet& x, MembershipSet& y) {
  if (!x.bitmap_unshared() && y.bitmap_unshared() &&
      x.bitmap_bytes().size() == y.bitmap_bytes().size()) {
    std::swap(x, y);
  }
}

// The bit of sequence s (1 <= s, byte inside the bitmap).
void set_bit(std::vector<uint8_t>& bitmap, uint64_t s) {
  bitmap[(s - 1) / 8] |= static_cast<uint8_t>(1u << ((s - 1) % 8));
}
void clear_bit(std::vector<uint8_t>& bitmap, uint64_t s) {
  bitmap[(s - 1) / 8] &= static_cast<uint8_t>(~(1u << ((s - 1) % 8)));
}
bool inside(const std::vector<uint8_t>& bitmap, uint64_t s) {
  return s != 0 && (s - 1) / 8 < bitmap.size();
}
bool test_bit(std::span<const uint8_t> bitmap, uint64_t s) {
  uint64_t k = s - 1;
  return k / 8 < bitmap.size() && (bitmap[k / 8] >> (k % 8) & 1) != 0;
}

// Steps (1), (2), (4) and (5) of every combination around `compute`, which runs only when
// neither input is Overflow.
template <class Compute>
QResult<MembershipSet> combine(MembershipSet a, MembershipSet b, uint64_t reservation,
                               MembershipAccount& account, Compute compute) {
  ZV_TRY(account.reserve(reservation));
  uint64_t given_back =
      kernel::saturating_add(kernel::saturating_add(reservation, a.cost()), b.cost());
  MembershipSet result = MembershipSet::overflow();
  if (a.form() != Form::Overflow && b.form() != Form::Overflow) {
    result = compute(std::move(a), std::move(b));
  } else {
    a = MembershipSet::overflow();
    b = MembershipSet::overflow();
  }
  account.give_back(given_back);
  return account.charge_set(std::move(result));
}

// The entries of an ascending list that lie in 1..span.
std::span<const uint64_t> inside_span(std::span<const uint64_t> list, uint64_t span) {
  auto first = std::lower_bound(list.begin(), list.end(), uint64_t{1});
  auto last = std::upper_bound(first, list.end(), span);
  return {first, last};
}

// The merge walks below step through two ascending lists without a branch on the comparison of
// their front entries, which random lists make unpredictable. The empty asm keeps the compiler
// from turning the 0-or-1 step values back into branches.
template <class T>
inline void keep_as_value(T& v) {
  __asm__("" : "+r"(v));
}

// The ascending, repeat-free merge of two ascending lists: the smaller front entry is kept when
// it differs from the last one kept; 0 is never kept, as no entry inside a span is 0.
std::vector<uint64_t> merge_distinct(std::span<const uint64_t> a, std::span<const uint64_t> b) {
  std::vector<uint64_t> out(a.size() + b.size());
  size_t i = 0, j = 0, kept = 0;
  uint64_t last = 0;
  auto keep = [&](uint64_t v) {
    uint64_t fresh = v != last;
    keep_as_value(fresh);
    out[kept] = v;
    kept += fresh;
    last = v;
  };
  while (i < a.size() && j < b.size()) {
    uint64_t x = a[i], y = b[j];
    uint64_t step_a = x <= y, step_b = y <= x;
    keep_as_value(step_a);
    keep_as_value(step_b);
    keep(step_a ? x : y);
    i += step_a;
    j += step_b;
  }
  for (; i < a.size(); ++i) keep(a[i]);
  for (; j < b.size(); ++j) keep(b[j]);
  out.resize(kept);
  return out;
}

// REQUIRES: both lists ascending (every producer keeps them so).
MembershipSet union_sorted(std::span<const uint64_t> a, std::span<const uint64_t> b,
                           const MembershipSpan& span) {
  std::vector<uint64_t> entries =
      merge_distinct(inside_span(a, span.span), inside_span(b, span.span));
  if (entries.size() <= span.sorted_limit) return MembershipSet::sorted(std::move(entries));
  if (!span.fits) return MembershipSet::overflow();
  std::vector<uint8_t> bitmap(span.bitmap_bytes, 0);
  for (uint64_t s : entries) set_bit(bitmap, s);
  return MembershipSet::bitmap(std::move(bitmap));
}

// The merge walk: equal front entries are kept and both advance, else the smaller advances.
std::vector<uint64_t> intersect_sorted(std::span<const uint64_t> a, std::span<const uint64_t> b) {
  std::vector<uint64_t> out(std::min(a.size(), b.size()));
  size_t i = 0, j = 0, kept = 0;
  while (i < a.size() && j < b.size()) {
    uint64_t x = a[i], y = b[j];
    uint64_t below = x < y, above = y < x;
    keep_as_value(below);
    keep_as_value(above);
    out[kept] = x;
    kept += 1 - below - above;
    i += 1 - above;
    j += 1 - below;
  }
  out.resize(kept);
  return out;
}

// The entries of `list` that `other` (a Bitmap or Sorted set) contains, in the list's order.
std::vector<uint64_t> filter_sorted(std::span<const uint64_t> list, const MembershipSet& other) {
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
    uint64_t entries = a.sequences().size() + b.sequences().size();
    reservation = entry_bytes(entries);
    if (entries > span.sorted_limit)
      reservation = kernel::saturating_add(reservation, span.bitmap_bytes);
  }
  return combine(
      std::move(a), std::move(b), reservation, account, [&](MembershipSet x, MembershipSet y) {
        if (x.form() == Form::Sorted && y.form() == Form::Sorted) {
          return union_sorted(x.sequences(), y.sequences(), span);
        }
        if (x.form() != Form::Bitmap) std::swap(x, y);
        if (y.form() == Form::Bitmap) {
          unshared_first(x, y);
          return combine_bitmaps(std::move(x), y, span, [](auto p, auto q) { return p | q; });
        }
        // The reservation of bitmap_bytes refuses every span whose bitmap does not fit, so
        // there is a bitmap; Overflow stays a correct answer if there ever were none.
        std::optional<std::vector<uint8_t>> bitmap = MembershipSet::into_bitmap(std::move(x), span);
        if (!bitmap) return MembershipSet::overflow();
        for (uint64_t s : y.sequences()) {
          if (s <= span.span && inside(*bitmap, s)) set_bit(*bitmap, s);
        }
        return MembershipSet::bitmap(std::move(*bitmap));
      });
}

QResult<MembershipSet> membership_intersection(MembershipSet a, MembershipSet b,
                                               const MembershipSpan& span,
                                               MembershipAccount& account) {
  uint64_t reservation = span.bitmap_bytes;
  bool a_sorted = a.form() == Form::Sorted;
  bool b_sorted = b.form() == Form::Sorted;
  if (a_sorted && b_sorted) {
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
        unshared_first(x, y);
        return combine_bitmaps(std::move(x), y, span, [](auto p, auto q) { return p & q; });
      });
}

QResult<MembershipSet> membership_complement(MembershipSet universe, MembershipSet excluded,
                                             const MembershipSpan& span,
                                             MembershipAccount& account) {
  return combine(
      std::move(universe), std::move(excluded), span.bitmap_bytes, account,
      [&](MembershipSet u, MembershipSet e) {
        if (u.form() == Form::Bitmap && e.form() == Form::Bitmap) {
          return combine_bitmaps(std::move(u), e, span, [](auto p, auto q) { return p & ~q; });
        }
        std::optional<std::vector<uint8_t>> bitmap = MembershipSet::into_bitmap(std::move(u), span);
        if (!bitmap) return MembershipSet::overflow();
        if (e.form() == Form::Bitmap) {
          std::span<const uint8_t> in = e.bitmap_bytes();
          combine_bytes(bitmap->data(), bitmap->data(), in.data(),
                        std::min(bitmap->size(), in.size()), [](auto p, auto q) { return p & ~q; });
        } else {
          for (uint64_t s : e.sequences()) {
            if (inside(*bitmap, s)) clear_bit(*bitmap, s);
          }
        }
        return MembershipSet::bitmap(std::move(*bitmap));
      });
}

}  // namespace zorvial::engine
