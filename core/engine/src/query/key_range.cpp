/*
 * Places a byte key before, inside or after a range, so that an ordered walk knows whether to
 * skip, take or stop.
 */
#include "engine/query/key_range.h"

#include <algorithm>
#include <compare>

namespace zorvial::engine {

namespace {

std::strong_ordering compare(kernel::Bytes a, kernel::Bytes b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

KeyPosition against_one(kernel::Bytes key, kernel::Bytes only) {
  auto c = compare(key, only);
  if (c < 0) return KeyPosition::Before;
  if (c > 0) return KeyPosition::After;
  return KeyPosition::Inside;
}

}  // namespace

KeyPosition KeyRange::position_of(kernel::Bytes key) const {
  static constexpr uint8_t kNull[1] = {0x00};
  switch (kind) {
    case Kind::Empty:
      // After, not Before, lets an ascending walk stop at its first key.
      return KeyPosition::After;
    case Kind::Exact:
      return against_one(key, exact);
    case Kind::NullKey:
    case Kind::MissingKey:
      return against_one(key, kNull);
    case Kind::Between:
      break;
  }
  if (start.bounded()) {
    auto c = compare(key, start.key);
    // Excluding start 61 drops that key alone: the longer key 61 00 sorts above it and is still
    // inside.
    if (c < 0 || (c == 0 && start.kind == KeyBound::Kind::Excluded)) return KeyPosition::Before;
  }
  if (end.bounded()) {
    auto c = compare(key, end.key);
    // The start was tested first, so with start 05 and end 03 key 04 is Before and key 05 is
    // After; crossed bounds hold nothing.
    if (c > 0 || (c == 0 && end.kind == KeyBound::Kind::Excluded)) return KeyPosition::After;
  }
  return KeyPosition::Inside;
}

}  // namespace zorvial::engine
