/*
 * Turns the result of a row expression into the JSON value a column stores, or into an engine
 * error. ComputedSet::evaluate gathers the stored row's members, runs the expression over them and
 * hands the result to check_set_value, which converts by the column's declared kind. Nothing is
 * written here.
 */
#include "lang/src/run/writes/check_set_value.h"

#include <cmath>
#include <cstdint>

#include "lang/src/run/json_member_value.h"
#include "lang/src/sql/bind/eval_row_expr.h"

namespace zorvial::lang {

namespace {

using engine::JsonValue;
using engine::Kind;

// 2^63: a double at or past it, or below -2^63, has no signed 64-bit integer.
constexpr double kInt64Bound = 9223372036854775808.0;

// Missing and Null return early in check_set_value and so never need a phrase; they share the
// fallback with Id to keep the switch complete.
const char* refusal_phrase(RowValue::Kind kind) {
  switch (kind) {
    case RowValue::Kind::Bool:
      return "not BOOLEAN";
    case RowValue::Kind::Int:
    case RowValue::Kind::Float:
      return "not a number";
    case RowValue::Kind::Text:
      return "not TEXT";
    case RowValue::Kind::Json:
      return "not JSONB";
    case RowValue::Kind::Id:
    case RowValue::Kind::Missing:
    case RowValue::Kind::Null:
      break;
  }
  return "a declared column, and `_id` is the row identity";
}

// The upper bound is exclusive because 2^63 is one past the largest int64_t and casting it would
// be undefined, while -2^63 fits exactly. So 3.0 passes, and 3.5, NaN and infinity do not.
bool is_whole_int64(double value) {
  return std::isfinite(value) && std::trunc(value) == value && value >= -kInt64Bound &&
         value < kInt64Bound;
}

}  // namespace

engine::Result<JsonValue> check_set_value(std::string_view column, Kind kind,
                                          const RowValue& value) {
  const Kind::Code code = kind.code;
  switch (value.kind()) {
    case RowValue::Kind::Missing:
    case RowValue::Kind::Null:
      return JsonValue();
    case RowValue::Kind::Bool:
      if (code == Kind::Bool || code == Kind::Json) return JsonValue(value.as_bool());
      break;
    case RowValue::Kind::Int:
      if (code == Kind::Int || code == Kind::Json) return JsonValue(value.as_int());
      // A double holds integers exactly up to 2^53; past that the value may round, as
      // 9007199254740993 becomes 9007199254740992.
      if (code == Kind::Real) return JsonValue(static_cast<double>(value.as_int()));
      break;
    case RowValue::Kind::Float: {
      const double number = value.as_float();
      if (code == Kind::Int && is_whole_int64(number))
        return JsonValue(static_cast<int64_t>(number));
      // JSON has no number for NaN or infinity, so these fall to the refusal, as does 2.5 for an
      // int column.
      if ((code == Kind::Real || code == Kind::Json) && std::isfinite(number))
        return JsonValue(number);
      break;
    }
    case RowValue::Kind::Text:
      if (code == Kind::Text || code == Kind::Json) return JsonValue(value.as_text());
      break;
    case RowValue::Kind::Json:
      if (code == Kind::Json || code == Kind::Geo || code == Kind::Point) return value.as_json();
      break;
    case RowValue::Kind::Id:
      break;
  }
  return std::unexpected(engine::Error::invalid_input(
      "UPDATE ... SET `" + std::string(column) + "`: the column is " +
      refusal_phrase(value.kind()) + " and the row expression produced a value that is not"));
}

engine::Result<JsonValue> ComputedSet::evaluate(const JsonValue& document) const {
  std::vector<RowValue> inputs;
  inputs.reserve(read_columns.size());
  // Inputs are positional: the expression finds a column by its place in read_columns, so the
  // order must be kept and an absent member still takes its slot.
  for (const std::string& name : read_columns) inputs.push_back(json_member_value(document, name));
  auto value = eval_row_expr(expression, inputs);
  // A SQLSTATE-coded failure ("bigint out of range", 22003) travels as the engine's coded
  // error, so the statement reports it as itself.
  if (!value && value.error().kind() == QlError::Kind::Sqlstate)
    return std::unexpected(
        engine::Error::constraint(value.error().code(), value.error().message()));
  if (!value) return std::unexpected(engine::Error::invalid_input(value.error().display()));
  return check_set_value(column, kind, *value);
}

}  // namespace zorvial::lang
