// The SQL calls' optional `params` argument: read into JSON values, then turned into the
// values bound to a statement's parameters.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/json/json.h"

namespace zorvial::dist {

// The optional `params` argument: NULL, an empty text or one of Unicode white space only give
// no parameter; a JSON array gives its elements; any other value gives itself alone. A text
// that is not UTF-8 or not JSON sets code 5 ("`params` is not valid UTF-8", "`params` is not
// JSON: {description}") and answers nothing.
std::optional<std::vector<engine::JsonValue>> parse_params(const char* params);

// A bound SQL parameter; the variant index is the Kind.
class ParamValue {
 public:
  enum class Kind : uint8_t { Json, Null, Bool, Int, Float, Text, Vector };
  using Value = std::variant<engine::JsonValue, std::monostate, bool, int64_t, double, std::string,
                             std::vector<float>>;

  // Built from one alternative's value (a JsonValue, std::monostate for Null, bool, int64_t,
  // double, std::string or std::vector<float>).
  template <class T>
  requires std::constructible_from<Value, T&&>
  explicit ParamValue(T&& v) : value_(std::forward<T>(v)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  // REQUIRES: the kind named by the accessor.
  const engine::JsonValue& as_json() const { return std::get<0>(value_); }
  bool as_bool() const { return std::get<2>(value_); }
  int64_t as_int() const { return std::get<3>(value_); }
  double as_float() const { return std::get<4>(value_); }
  const std::string& as_text() const { return std::get<5>(value_); }
  const std::vector<float>& as_vector() const { return std::get<6>(value_); }

 private:
  Value value_;
};

// Each parameter as it binds: null, a boolean, an integer, a float (an unsigned integer
// beyond int64 too), a text, a vector for a non-empty array of numbers, the JSON value itself
// for any other array and for an object.
std::vector<ParamValue> params_to_values(const std::vector<engine::JsonValue>& params);

}  // namespace zorvial::dist
