/*
 * Places byte keys against encoded predicates and builds or flips the bounds of ranges. Both the
 * emptiness test made when a range is built and the later position tests use one lexicographic
 * comparison, so they agree on key order. The functions keep no state.
 */
#include "core/engine/src/query/model/key_range.h"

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

KeyPosition ScalarKeyPredicate::position_of(kernel::Bytes at) const {
  static constexpr uint8_t kNull[1] = {0x00};
  switch (kind) {
    case Kind::Empty:
      return KeyPosition::After;
    case Kind::Eq:
      return against_one(at, key);
    case Kind::IsNull:
    case Kind::IsMissing:
      return against_one(at, kNull);
    case Kind::Range:
      break;
  }
  // An equal key is out only at an Excluded end: for the range (05, 09], key 05 is Before, 05 00
  // and 09 are Inside, and 09 00 is After.
  if (lower.bounded()) {
    auto c = compare(at, lower.key);
    if (c < 0 || (c == 0 && lower.kind == KeyBound::Kind::Excluded)) return KeyPosition::Before;
  }
  if (upper.bounded()) {
    auto c = compare(at, upper.key);
    if (c > 0 || (c == 0 && upper.kind == KeyBound::Kind::Excluded)) return KeyPosition::After;
  }
  return KeyPosition::Inside;
}

ScalarKeyPredicate key_range_from_bounds(KeyBound lower, KeyBound upper) {
  if (lower.bounded() && upper.bounded()) {
    auto c = compare(lower.key, upper.key);
    if (c > 0) return ScalarKeyPredicate::empty();
    // Equal keys leave a range only when both ends are Included: [05, 05] holds the one key 05,
    // while [05, 05) holds none.
    if (c == 0 &&
        (lower.kind == KeyBound::Kind::Excluded || upper.kind == KeyBound::Kind::Excluded))
      return ScalarKeyPredicate::empty();
  }
  return ScalarKeyPredicate::range(std::move(lower), std::move(upper));
}

std::optional<KeyBound> flip_key_bound(const KeyBound& bound) {
  switch (bound.kind) {
    case KeyBound::Kind::Included:
      return KeyBound::excluded(bound.key);
    case KeyBound::Kind::Excluded:
      return KeyBound::included(bound.key);
    case KeyBound::Kind::Unbounded:
      break;
  }
  return std::nullopt;
}

}  // namespace zorvial::engine
