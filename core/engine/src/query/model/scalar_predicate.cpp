/*
 * Turns typed literals into index key bytes, and a requested filter into a predicate over such
 * keys. Literals of an equality and of both range ends go through encode_scalar_value, which
 * checks the kind against the field, wraps the value as JSON and hands it to the key encoder. One
 * bad literal therefore fails the entire filter.
 */
#include "core/engine/src/query/model/scalar_predicate.h"

#include <cmath>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

namespace {

// Kinds are matched exactly, with no numeric widening: an Int literal 3 against a Real field is
// refused, not read as 3.0.
bool kind_matches(Kind field, ScalarValue::Kind value) {
  switch (value) {
    case ScalarValue::Kind::Text:
      return field.code == Kind::Text;
    case ScalarValue::Kind::Int:
      return field.code == Kind::Int;
    case ScalarValue::Kind::Real:
      return field.code == Kind::Real;
    case ScalarValue::Kind::Bool:
      return field.code == Kind::Bool;
  }
  return false;
}

Result<KeyBound> encode_bound(Kind field, const ScalarValueBound& bound) {
  switch (bound.kind) {
    case ScalarValueBound::Kind::Included:
      return KeyBound::included(ZV_TRY(encode_scalar_value(field, bound.value)));
    case ScalarValueBound::Kind::Excluded:
      return KeyBound::excluded(ZV_TRY(encode_scalar_value(field, bound.value)));
    case ScalarValueBound::Kind::Unbounded:
      break;
  }
  // The literal of an open end is never looked at, so its default Bool kind cannot fail the kind
  // check on, say, a Text field.
  return KeyBound::unbounded();
}

}  // namespace

Result<std::vector<uint8_t>> encode_scalar_value(Kind field, const ScalarValue& value) {
  if (!kind_matches(field, value.kind))
    return std::unexpected(
        Error::invalid_input("scalar predicate value does not match the index kind"));
  JsonValue json;
  switch (value.kind) {
    case ScalarValue::Kind::Bool:
      json = JsonValue(value.boolean);
      break;
    case ScalarValue::Kind::Int:
      json = JsonValue(value.integer);
      break;
    case ScalarValue::Kind::Real:
      // JSON has no form for NaN or an infinity, so they are stopped before a JsonValue is made.
      if (!std::isfinite(value.real))
        return std::unexpected(Error::invalid_input("finite scalar Real value required"));
      json = JsonValue(value.real);
      break;
    case ScalarValue::Kind::Text:
      json = JsonValue(std::string_view(value.text));
      break;
  }
  return scalar_value_key(field, &json);
}

Result<ScalarKeyPredicate> encode_scalar_filter(Kind field, const ScalarFilter& filter) {
  switch (filter.kind) {
    case ScalarFilter::Kind::Eq:
      return ScalarKeyPredicate::eq(ZV_TRY(encode_scalar_value(field, filter.value)));
    case ScalarFilter::Kind::Range: {
      KeyBound lower = ZV_TRY(encode_bound(field, filter.lower));
      KeyBound upper = ZV_TRY(encode_bound(field, filter.upper));
      return key_range_from_bounds(std::move(lower), std::move(upper));
    }
    case ScalarFilter::Kind::IsNull:
      return ScalarKeyPredicate::is_null();
    case ScalarFilter::Kind::IsMissing:
      break;
  }
  return ScalarKeyPredicate::is_missing();
}

}  // namespace zorvial::engine
