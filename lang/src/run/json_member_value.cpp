/*
 * Turns JSON values into row cells. json_member_value looks a member up and passes it to
 * json_cell, so an absent member gives Missing while a member holding JSON null gives Null.
 */
#include "lang/src/run/json_member_value.h"

#include <string>

namespace zorvial::lang {

RowValue json_cell(const engine::JsonValue& value) {
  using JsonKind = engine::JsonValue::Kind;
  switch (value.kind()) {
    case JsonKind::Null:
      return RowValue::null();
    case JsonKind::Bool:
      return RowValue::boolean(value.as_bool());
    case JsonKind::Int:
      return RowValue::integer(value.as_int());
    case JsonKind::UInt:
      // A double holds 53 significant bits, so large values may round: 9223372036854775809 becomes
      // 9223372036854775808.
      return RowValue::real(static_cast<double>(value.as_uint()));
    case JsonKind::Float:
      return RowValue::real(value.as_float());
    case JsonKind::String:
      return RowValue::text(std::string(value.as_string()));
    case JsonKind::Array:
    case JsonKind::Object:
      return RowValue::json(value);
  }
  // Reached only by a kind outside the cases above.
  return RowValue::missing();
}

RowValue json_member_value(const engine::JsonValue& document, std::string_view name) {
  if (!document.is_object()) return RowValue::missing();
  const engine::JsonValue* member = document.find(name);
  return member == nullptr ? RowValue::missing() : json_cell(*member);
}

}  // namespace zorvial::lang
