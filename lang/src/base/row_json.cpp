/*
 * Converts row values to JSON one at a time and gathers them into one object per row. A value
 * without a JSON form leaves its column out, which keeps Missing distinct from an explicit null.
 */
#include "lang/src/base/row_json.h"

#include <algorithm>

namespace zorvial::lang {

std::optional<engine::JsonValue> row_value_json(const RowValue& value) {
  switch (value.kind()) {
    case RowValue::Kind::Missing:
      return std::nullopt;
    case RowValue::Kind::Null:
      return engine::JsonValue();
    case RowValue::Kind::Bool:
      return engine::JsonValue(value.as_bool());
    case RowValue::Kind::Int:
      return engine::JsonValue(value.as_int());
    case RowValue::Kind::Float:
      // finite yields nothing for NaN and the infinities, so the default JsonValue, which is null,
      // takes their place.
      return engine::JsonValue::finite(value.as_float()).value_or(engine::JsonValue());
    case RowValue::Kind::Text:
      return engine::JsonValue(value.as_text());
    case RowValue::Kind::Json:
      return value.as_json();
    case RowValue::Kind::Id: {
      const engine::EntityId id = value.as_id();
      // Collection 3 with sequence 7 becomes the string "3:7".
      return engine::JsonValue(std::to_string(id.collection.value) + ":" +
                               std::to_string(id.sequence));
    }
  }
  return std::nullopt;
}

engine::JsonValue row_json(std::span<const std::string> columns, std::span<const RowValue> values) {
  engine::JsonObject object;
  // Stopping at the shorter list keeps both subscripts in range; three columns with two values
  // give at most two members.
  const size_t paired = std::min(columns.size(), values.size());
  for (size_t position = 0; position < paired; ++position) {
    auto member = row_value_json(values[position]);
    if (member) object.insert_or_assign(columns[position], std::move(*member));
  }
  return engine::JsonValue(std::move(object));
}

}  // namespace zorvial::lang
