// KeyBound and KeyRange: ranges over byte keys (scalar value keys, external keys), compared
// bytewise as unsigned bytes with a proper prefix first.
//
// KeyRange kinds: Empty holds no key; Exact one key; Between a start and an end bound, each
// Included, Excluded or Unbounded; NullKey and MissingKey both hold exactly the NULL key 0x00
// in an index walk (they differ only when a row's field is tested).
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/base/bytes.h"

namespace zorvial::engine {

struct KeyBound {
  enum class Kind : uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  std::vector<uint8_t> key;  // empty for Unbounded

  static KeyBound included(std::vector<uint8_t> key) { return {Kind::Included, std::move(key)}; }
  static KeyBound excluded(std::vector<uint8_t> key) { return {Kind::Excluded, std::move(key)}; }
  static KeyBound unbounded() { return {}; }
  bool bounded() const { return kind != Kind::Unbounded; }
};

enum class KeyPosition : uint8_t { Before, Inside, After };

struct KeyRange {
  enum class Kind : uint8_t { Empty, Exact, Between, NullKey, MissingKey };
  Kind kind = Kind::Empty;
  std::vector<uint8_t> exact;  // Exact only
  KeyBound start;              // Between only
  KeyBound end;                // Between only

  static KeyRange empty() { return {}; }
  static KeyRange exact_key(std::vector<uint8_t> key) {
    return {Kind::Exact, std::move(key), {}, {}};
  }
  static KeyRange between(KeyBound start, KeyBound end) {
    return {Kind::Between, {}, std::move(start), std::move(end)};
  }
  static KeyRange null_key() { return {Kind::NullKey, {}, {}, {}}; }
  static KeyRange missing_key() { return {Kind::MissingKey, {}, {}, {}}; }

  // Where `key` lies against the range. Empty answers After for every key; Exact, NullKey and
  // MissingKey compare with their one key; Between answers Before when the key is below an
  // Included start or at or below an Excluded start, else After when it is above an Included
  // end or at or above an Excluded end, else Inside; an Unbounded side never decides.
  KeyPosition position_of(kernel::Bytes key) const;
};

}  // namespace zorvial::engine
