// The scalar predicates a query states and their encoding into the key bytes of the scalar
// index they name (the scalar key codec of index/scalar/key/scalar_key.h): a typed literal,
// ScalarValue; the requested predicate, ScalarFilter; and the encoders that turn them into
// key bytes and a ScalarKeyPredicate.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/query/key_range.h"

namespace zorvial::engine {

// A typed literal of a scalar predicate, kinds in their fixed order.
struct ScalarValue {
  std::variant<bool, int64_t, double, std::string> value;

  enum class Kind : uint8_t { Bool, Int, Real, Text };
  Kind kind() const { return static_cast<Kind>(value.index()); }
  static ScalarValue boolean(bool b) { return {b}; }
  static ScalarValue integer(int64_t i) { return {i}; }
  static ScalarValue real(double d) { return {d}; }
  static ScalarValue text(std::string t) { return {std::move(t)}; }
};

// One end of a requested scalar range.
struct ScalarBound {
  enum class Kind : uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  ScalarValue value;  // Included and Excluded only

  static ScalarBound included(ScalarValue v) { return {Kind::Included, std::move(v)}; }
  static ScalarBound excluded(ScalarValue v) { return {Kind::Excluded, std::move(v)}; }
  static ScalarBound unbounded() { return {}; }
};

// The requested scalar predicate.
struct ScalarFilter {
  enum class Kind : uint8_t { Eq, Range, IsNull, IsMissing };
  Kind kind = Kind::Eq;
  ScalarValue value;  // Eq only
  ScalarBound lower;  // Range only
  ScalarBound upper;  // Range only

  static ScalarFilter eq(ScalarValue v) { return {Kind::Eq, std::move(v), {}, {}}; }
  static ScalarFilter range(ScalarBound lower, ScalarBound upper) {
    return {Kind::Range, {}, std::move(lower), std::move(upper)};
  }
  static ScalarFilter is_null() { return {Kind::IsNull, {}, {}, {}}; }
  static ScalarFilter is_missing() { return {Kind::IsMissing, {}, {}, {}}; }
};

// The scalar key of `value` for an index over a field of kind `field`. Errors (InvalidInput):
// "scalar predicate value does not match the index kind" unless text goes with Text, int with
// Int, real with Real and bool with Bool; "finite scalar Real value required" for a NaN or an
// infinity; the key encoder's (a text over 1024 bytes).
[[nodiscard]] Result<std::vector<uint8_t>> encode_scalar_value(Kind field,
                                                               const ScalarValue& value);

// The encoded predicate: Eq of the value's key; Range with each bounded end encoded (lower
// first, the first error stops) and then key_range_from_bounds; IsNull and IsMissing kept.
// Errors: encode_scalar_value's.
[[nodiscard]] Result<ScalarKeyPredicate> encode_scalar_filter(Kind field,
                                                              const ScalarFilter& filter);

}  // namespace zorvial::engine
