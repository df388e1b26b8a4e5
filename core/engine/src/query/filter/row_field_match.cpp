/*
 * Each test first sorts the field by its read kind, so that a missing, NULL or vector field is
 * settled before the value is touched. Only then is the value converted to the form the filter
 * compares: an encoded scalar key, a position, a geometry, or the raw bytes of an external key. A
 * value that does not fit becomes an error and not a false, so damaged rows are not silently
 * filtered out.
 */
#include "core/engine/src/query/filter/row_field_match.h"

#include <cmath>
#include <utility>

#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/filter/json_equality.h"

namespace zorvial::engine {

namespace {

// A coordinate of a point column, finite and within `bound` degrees. REQUIRES: a number (an
// integer becomes the nearest f64).
Result<double> point_coordinate(const JsonValue& value, const char* not_finite, const char* outside,
                                double bound) {
  const double number = *value.to_f64();
  // The finite test comes first because a NaN would pass the bound test, every comparison with it
  // being false. The bound itself is allowed: 180.0 is a valid longitude, 180.5 is not.
  if (!std::isfinite(number)) return std::unexpected(Error::corrupt(not_finite));
  if (std::fabs(number) > bound) return std::unexpected(Error::corrupt(outside));
  return number;
}

}  // namespace

Result<bool> scalar_field_matches(const IndexDescriptor& index,
                                  const ScalarKeyPredicate& comparison, const FieldRead& field,
                                  std::vector<uint8_t>& key) {
  using K = ScalarKeyPredicate::Kind;
  // These kinds are answered without encoding a value, so a vector field is an error only for Eq
  // and Range, and `key` is left untouched here.
  switch (comparison.kind) {
    case K::Empty:
      return false;
    case K::IsNull:
      return field.kind == FieldRead::Kind::Null;
    case K::IsMissing:
      return field.kind == FieldRead::Kind::Missing;
    case K::Eq:
    case K::Range:
      break;
  }
  switch (field.kind) {
    case FieldRead::Kind::Missing:
    case FieldRead::Kind::Null:
      return false;
    case FieldRead::Kind::Vector:
      return std::unexpected(Error::corrupt("scalar index field is a historical vector"));
    case FieldRead::Kind::Value:
      break;
  }
  // Declared outside the condition because `value` refers to it until the key is encoded.
  std::optional<JsonValue> rendered;
  if (index.expression) rendered = render_value_text(*index.expression, &field.value);
  const JsonValue& value = rendered ? *rendered : field.value;
  // The row's value goes through the key encoder so that it is compared in the same byte form as
  // the filter's key, not as JSON.
  auto encoded = encode_scalar_key(scalar_kind_of(index.kind), &value, key);
  if (!encoded)
    return std::unexpected(
        Error::corrupt("indexed scalar row value: " + encoded.error().display()));
  // A view into the caller's buffer, valid only until `key` is next overwritten.
  const kernel::Bytes bytes(key.data(), key.size());
  // The sizes are compared first because this form of std::equal takes no end for its second range
  // and would read past a shorter filter key.
  if (comparison.kind == K::Eq)
    return bytes.size() == comparison.key.size() &&
           std::equal(bytes.begin(), bytes.end(), comparison.key.begin());
  return comparison.position_of(bytes) == KeyPosition::Inside;
}

Result<bool> json_field_equals(const FieldRead& field, const JsonValue& expected) {
  switch (field.kind) {
    case FieldRead::Kind::Missing:
      return false;
    case FieldRead::Kind::Null:
      return expected.is_null();
    case FieldRead::Kind::Vector:
      return std::unexpected(Error::corrupt("JSON equality field is a historical vector"));
    case FieldRead::Kind::Value:
      break;
  }
  return json_value_eq(field.value, expected);
}

Result<std::optional<Position>> read_indexed_point(const FieldRead& field) {
  switch (field.kind) {
    case FieldRead::Kind::Missing:
    case FieldRead::Kind::Null:
      return std::nullopt;
    case FieldRead::Kind::Vector:
      return std::unexpected(Error::corrupt("spatial point field is a historical vector"));
    case FieldRead::Kind::Value:
      break;
  }
  const JsonValue& value = field.value;
  if (!value.is_object()) return std::unexpected(Error::corrupt("indexed point is not an object"));
  const JsonValue* type = value.find("type");
  // The member count is part of the test: a Point with an extra "bbox" has three members and is
  // refused, even when its coordinates are good.
  if (value.as_object().size() != 2 || type == nullptr || !type->is_string() ||
      type->as_string() != "Point")
    return std::unexpected(Error::corrupt("indexed point is not a GeoJSON Point"));
  const JsonValue* coordinates = value.find("coordinates");
  if (coordinates == nullptr || !coordinates->is_array() || coordinates->as_array().size() != 2)
    return std::unexpected(Error::corrupt("indexed point coordinate count"));
  const JsonArray& pair = coordinates->as_array();
  // Both elements are checked to be numbers before either is converted, as point_coordinate
  // dereferences the conversion unchecked. So [200, "x"] reports the latitude's type, not the
  // longitude's range.
  if (!pair[0].is_number()) return std::unexpected(Error::corrupt("indexed point longitude"));
  if (!pair[1].is_number()) return std::unexpected(Error::corrupt("indexed point latitude"));
  double lon = ZV_TRY(point_coordinate(pair[0], "longitude must be finite",
                                       "longitude is outside [-180, 180]", 180.0));
  double lat = ZV_TRY(
      point_coordinate(pair[1], "latitude must be finite", "latitude is outside [-90, 90]", 90.0));
  return Position{lon, lat};
}

Result<std::optional<Geometry>> read_geometry_field(const FieldRead& field) {
  switch (field.kind) {
    case FieldRead::Kind::Missing:
    case FieldRead::Kind::Null:
      return std::nullopt;
    case FieldRead::Kind::Vector:
      return std::unexpected(Error::corrupt("indexed geometry field is a historical vector"));
    case FieldRead::Kind::Value:
      break;
  }
  return ZV_TRY(read_indexed_geometry(field.value));
}

Result<bool> key_field_matches(const ScalarKeyPredicate& range, const FieldRead& field) {
  // Unlike the other tests, a missing or NULL field is an error here and not a non-match. The
  // string's own bytes are placed in the range, with no scalar key encoding.
  if (field.kind != FieldRead::Kind::Value || !field.value.is_string())
    return std::unexpected(Error::corrupt("row carries no external key"));
  return range.position_of(kernel::bytes_of(field.value.as_string())) == KeyPosition::Inside;
}

}  // namespace zorvial::engine
