/*
 * Defines two relations on GroupKey that must not be interchanged. The three-way cmp first
 * compares type ranks, then values within a rank, and treats Int 1 and Real 1.0 as equivalent. The
 * equality operator asks for the same variant and, for a Real, the same bits. An ordered container
 * built on cmp therefore merges keys that the operator tells apart.
 */
#include "core/engine/src/query/aggregate/group_key.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/engine/src/index/vector/vector_metric.h"

namespace zorvial::engine {

namespace {

// Int and Real must share a rank, or cmp would order them by type and never reach the exact
// comparison of their values.
uint8_t rank_of(GroupKey::Kind kind) {
  switch (kind) {
    case GroupKey::Kind::Null:
      return 0;
    case GroupKey::Kind::Bool:
      return 1;
    case GroupKey::Kind::Int:
    case GroupKey::Kind::Real:
      return 2;
    case GroupKey::Kind::Text:
      return 3;
  }
  return 3;
}

std::weak_ordering real_cmp(double a, double b) {
  return total_order_key(a) <=> total_order_key(b);
}

// The exact order of an integer and an f64. Every f64 in [-2^63, 2^63) truncates to an integer
// that fits an i64 exactly; the fraction left over then decides between equal integer parts.
// The integer stands at +0.0, so -0.0 lies below the integer 0.
std::weak_ordering int_real_cmp(int64_t integer, double real) {
  // Goes first because a NaN fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(real)) {
    return std::signbit(real) ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  // Both bounds are exact f64 values, and -2^63 itself passes on, since it fits an i64.
  if (real >= 0x1p63) return std::weak_ordering::less;
  if (real < -0x1p63) return std::weak_ordering::greater;
  double whole = std::trunc(real);
  int64_t whole_int = static_cast<int64_t>(whole);
  if (integer != whole_int) return integer <=> whole_int;
  if (real > whole) return std::weak_ordering::less;
  // Truncation goes toward zero, so this is the negative side: Int -2 against Real -2.5 gives
  // whole = -2, and the integer is greater.
  if (real < whole) return std::weak_ordering::greater;
  if (integer == 0 && std::signbit(real)) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering reversed(std::weak_ordering order) { return 0 <=> order; }

std::weak_ordering text_cmp(const std::string& a, const std::string& b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares unsigned bytes, so the bytes of non-ASCII UTF-8 text sort above ASCII.
  int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.size() <=> b.size();
}

}  // namespace

std::weak_ordering GroupKey::cmp(const GroupKey& a, const GroupKey& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (rank_of(ka) != rank_of(kb)) return rank_of(ka) <=> rank_of(kb);
  switch (ka) {
    case Kind::Null:
      return std::weak_ordering::equivalent;
    case Kind::Bool:
      return a.as_bool() <=> b.as_bool();
    case Kind::Int:
      if (kb == Kind::Int) return a.as_int() <=> b.as_int();
      return int_real_cmp(a.as_int(), b.as_real());
    case Kind::Real:
      if (kb == Kind::Real) return real_cmp(a.as_real(), b.as_real());
      // int_real_cmp takes the integer first, so the operands are swapped and the answer turned
      // round to keep cmp antisymmetric.
      return reversed(int_real_cmp(b.as_int(), a.as_real()));
    case Kind::Text:
      return text_cmp(a.as_text(), b.as_text());
  }
  return std::weak_ordering::equivalent;
}

bool GroupKey::operator==(const GroupKey& other) const {
  if (kind() != other.kind()) return false;
  if (kind() == Kind::Real) {
    // A plain f64 comparison would make a NaN differ from itself and -0.0 equal +0.0.
    return std::bit_cast<uint64_t>(as_real()) == std::bit_cast<uint64_t>(other.as_real());
  }
  return value == other.value;
}

}  // namespace zorvial::engine
