// Predicates over byte keys: KeyBound, one end of a range, and ScalarKeyPredicate, the encoded
// predicate that prepared filters, drivers and walks hold over scalar value keys (the keys of
// keys/scalar_index_key.h) or over external key text. Keys compare bytewise as unsigned
// bytes, a proper prefix first.
//
// ScalarKeyPredicate kinds, in their fixed order: Empty admits no key; Eq one key; Range a
// lower and an upper bound, each Included, Excluded or Unbounded; IsNull and IsMissing both
// stand for the one-byte NULL key 0x00 in an index walk (only a row tells them apart).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// An owned end of a byte-key range. `key` is empty for Unbounded.
struct KeyBound {
  enum class Kind : uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  std::vector<uint8_t> key;

  static KeyBound included(std::vector<uint8_t> key) { return {Kind::Included, std::move(key)}; }
  static KeyBound excluded(std::vector<uint8_t> key) { return {Kind::Excluded, std::move(key)}; }
  static KeyBound unbounded() { return {}; }
  bool bounded() const { return kind != Kind::Unbounded; }
  bool operator==(const KeyBound&) const = default;
};

enum class KeyPosition : uint8_t { Before, Inside, After };

struct ScalarKeyPredicate {
  enum class Kind : uint8_t { Empty, Eq, Range, IsNull, IsMissing };
  Kind kind = Kind::Empty;
  std::vector<uint8_t> key;  // Eq only
  KeyBound lower;            // Range only
  KeyBound upper;            // Range only

  static ScalarKeyPredicate empty() { return {}; }
  static ScalarKeyPredicate eq(std::vector<uint8_t> key) {
    return {Kind::Eq, std::move(key), {}, {}};
  }
  static ScalarKeyPredicate range(KeyBound lower, KeyBound upper) {
    return {Kind::Range, {}, std::move(lower), std::move(upper)};
  }
  // The range with two Unbounded ends: every key.
  static ScalarKeyPredicate unbounded_range() { return range({}, {}); }
  static ScalarKeyPredicate is_null() { return {Kind::IsNull, {}, {}, {}}; }
  static ScalarKeyPredicate is_missing() { return {Kind::IsMissing, {}, {}, {}}; }

  // Where `key` lies against the predicate, in byte order. Empty answers After for every key;
  // Eq, IsNull and IsMissing compare with their one key (0x00 for the last two); Range answers
  // Before when the key is below an Included lower end or at or below an Excluded one, else
  // After when it is above an Included upper end or at or above an Excluded one, else Inside;
  // an Unbounded end never decides.
  KeyPosition position_of(kernel::Bytes key) const;
  bool operator==(const ScalarKeyPredicate&) const = default;
};

// The predicate of two bounds: Empty when both are bounded and the lower key compares above
// the upper one, or the keys are equal and either end is Excluded; otherwise the Range of the
// two ends unchanged.
ScalarKeyPredicate key_range_from_bounds(KeyBound lower, KeyBound upper);

// The bound that starts where `bound` stops, for complementing a range: Included and Excluded
// exchange, the bytes copied; nothing for Unbounded.
std::optional<KeyBound> flip_key_bound(const KeyBound& bound);

}  // namespace zorvial::engine
