/*
 * Brings values from a row field and from an index key to the same GroupKey form. Both paths end
 * in from_json, so one set of rules decides the key's kind and which values are refused.
 */
#include "core/engine/src/query/aggregate/aggregate_input.h"

#include "core/engine/src/query/exec/page/scalar_order_value.h"

namespace zorvial::engine {

namespace {

Result<GroupKey> from_json(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return GroupKey::null();
    case JsonValue::Kind::Bool:
      return GroupKey::of_bool(value.as_bool());
    case JsonValue::Kind::Int:
      return GroupKey::of_int(value.as_int());
    // A double has 53 significant bits, so distinct integers of this size can fall into one group:
    // 2^63 + 1 converts to the same double as 2^63.
    case JsonValue::Kind::UInt:
      return GroupKey::of_real(static_cast<double>(value.as_uint()));
    case JsonValue::Kind::Float:
      return GroupKey::of_real(value.as_float());
    case JsonValue::Kind::String:
      return GroupKey::of_text(std::string(value.as_string()));
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object:
      break;
  }
  return std::unexpected(
      Error::invalid_input("an aggregate input must be a scalar field, not an array or an object"));
}

}  // namespace

Result<GroupKey> to_aggregate_input(const FieldRead& field) {
  switch (field.kind) {
    case FieldRead::Kind::Missing:
    case FieldRead::Kind::Null:
      return GroupKey::null();
    case FieldRead::Kind::Value:
      return from_json(field.value);
    // A vector has no scalar form to group or fold by, so it leaves the switch for the error
    // below.
    case FieldRead::Kind::Vector:
      break;
  }
  return std::unexpected(Error::invalid_input("an aggregate input is a vector, not a scalar"));
}

Result<GroupKey> group_key_from_key(const IndexDescriptor& index, kernel::Bytes bytes) {
  return from_json(ZV_TRY(order_value_from_key(index, bytes)));
}

}  // namespace zorvial::engine
