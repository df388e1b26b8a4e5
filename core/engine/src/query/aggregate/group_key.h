// GroupKey: the scalar value of a group key, of an accumulator input and of the best value a
// min or max keeps, with the one order that min and max, the group tables and the ties of the
// group order share.
//
// Variants in their fixed order: Null, Bool, Int (i64), Real (f64), Text (owned UTF-8 bytes).
//
// The order (GroupKey::cmp) ranks Null < Bool < numbers < Text; false < true; Int and Real share
// one rank and compare by their exact mathematical value, so that Int 2 equals Real 2.0 and Int
// 2^53 + 1 lies above Real 2^53 (an f64 conversion would call them equal, and the order would
// stop being transitive); two Reals compare in IEEE 754 total order. An Int stands where the
// f64 +0.0 stands: Real -0.0 lies just below Int 0, which equals Real +0.0; a NaN lies beyond
// every number of its sign. Text compares bytewise over the common length, the shorter first.
// Invariant: cmp is a strict weak order (irreflexive, transitive, equivalence transitive), as
// std::sort and ordered maps require.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace zorvial::engine {

struct GroupKey {
  enum class Kind : uint8_t { Null, Bool, Int, Real, Text };

  std::variant<std::monostate, bool, int64_t, double, std::string> value;

  static GroupKey null() { return {}; }
  static GroupKey of_bool(bool v) { return {v}; }
  static GroupKey of_int(int64_t v) { return {v}; }
  static GroupKey of_real(double v) { return {v}; }
  static GroupKey of_text(std::string v) { return {std::move(v)}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  // REQUIRES: the matching kind.
  bool as_bool() const { return std::get<bool>(value); }
  int64_t as_int() const { return std::get<int64_t>(value); }
  double as_real() const { return std::get<double>(value); }
  const std::string& as_text() const { return std::get<std::string>(value); }

  // The three-way order of the header. Equivalent values (Int 1, Real 1.0) answer equivalent.
  static std::weak_ordering cmp(const GroupKey& a, const GroupKey& b);

  // Same variant and same value, a Real bit for bit (Int 1 and Real 1.0 differ, as do -0.0
  // and +0.0).
  bool operator==(const GroupKey& other) const;
};

}  // namespace zorvial::engine
