// The scalar predicates a query states and their encoding into the key bytes of the scalar
// index they name (the scalar key codec of keys/scalar_index_key.h): a typed literal,
// ScalarValue; the requested predicate, ScalarFilter; and the encoders that turn them into
// key bytes and a ScalarKeyPredicate.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/key_range.h"

namespace zorvial::engine {

// A typed literal of a scalar predicate, in the fixed order Bool, Int, Real, Text.
struct ScalarValue {
  enum class Kind : uint8_t { Bool, Int, Real, Text };
  Kind kind = Kind::Bool;
  bool boolean = false;  // Bool
  int64_t integer = 0;   // Int
  double real = 0.0;     // Real
  std::string text;      // Text: UTF-8

  static ScalarValue of_bool(bool v) { return {Kind::Bool, v, 0, 0.0, {}}; }
  static ScalarValue of_int(int64_t v) { return {Kind::Int, false, v, 0.0, {}}; }
  static ScalarValue of_real(double v) { return {Kind::Real, false, 0, v, {}}; }
  static ScalarValue of_text(std::string v) { return {Kind::Text, false, 0, 0.0, std::move(v)}; }
  bool operator==(const ScalarValue&) const = default;
};

// One end of a requested range over literals.
struct ScalarValueBound {
  enum class Kind : uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  ScalarValue value;  // Included and Excluded only

  static ScalarValueBound included(ScalarValue v) { return {Kind::Included, std::move(v)}; }
  static ScalarValueBound excluded(ScalarValue v) { return {Kind::Excluded, std::move(v)}; }
  static ScalarValueBound unbounded() { return {}; }
};

// The requested scalar predicate, in the fixed order Eq, Range, IsNull, IsMissing.
struct ScalarFilter {
  enum class Kind : uint8_t { Eq, Range, IsNull, IsMissing };
  Kind kind = Kind::Eq;
  ScalarValue value;       // Eq
  ScalarValueBound lower;  // Range
  ScalarValueBound upper;  // Range

  static ScalarFilter eq(ScalarValue v) { return {Kind::Eq, std::move(v), {}, {}}; }
  static ScalarFilter range(ScalarValueBound lower, ScalarValueBound upper) {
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
