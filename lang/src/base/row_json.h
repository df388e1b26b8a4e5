// The JSON form of answer rows: one object per row, as the row answers of queries give it.
//
// A value's form: Missing has none (the member is left out), Null null, Bool a boolean, Int a
// JSON integer, Float a JSON number when finite and null for NaN and the infinities, Text a
// string, Json a copy of the held value, Id the string "{collection}:{sequence}" in decimal.
// A row pairs values with column names up to the shorter of the two lists; the object keeps
// its members in byte order of their names, and when two columns share a name the later
// column's value replaces the earlier one. Written as text, a float keeps a fraction or an
// exponent (1.0, not 1).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/engine/src/json/json.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang {

// The JSON form of `value`; none for Missing.
std::optional<engine::JsonValue> row_value_json(const RowValue& value);

// The JSON object of one row whose values are `values` under `columns`.
engine::JsonValue row_json(std::span<const std::string> columns, std::span<const RowValue> values);

}  // namespace zorvial::lang
