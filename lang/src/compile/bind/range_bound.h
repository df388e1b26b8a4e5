// Bound: one end of a range a plan holds, over slot values (ScalarBound) or external-key text
// (KeyBound). An Unbounded end carries no value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "lang/src/compile/bind/bind_context.h"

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

}  // namespace zorvial::lang
