// Bound: one end of a range a plan holds, over slot values (ScalarBound) or external-key text
// (KeyBound). An Unbounded end carries no value. ScalarEq and ScalarRange: the value shapes of a
// scalar atomic.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "lang/src/sql/bind/bind_context.h"

namespace zorvial::lang {

// One end of a range: Included(v), Excluded(v) or Unbounded.
template <class V>
struct Bound {
  enum class Kind : uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  V value{};

  static Bound included(V v) { return {Kind::Included, std::move(v)}; }
  static Bound excluded(V v) { return {Kind::Excluded, std::move(v)}; }
  static Bound unbounded() { return {}; }
  bool operator==(const Bound&) const = default;
};
using ScalarBound = Bound<SlotValue>;
using KeyBound = Bound<std::string>;

// The two value shapes of a scalar atomic: one value, or a range between two ends.
struct ScalarEq {
  SlotValue value;
  bool operator==(const ScalarEq&) const = default;
};
struct ScalarRange {
  ScalarBound lower;
  ScalarBound upper;
  bool operator==(const ScalarRange&) const = default;
};

}  // namespace zorvial::lang
