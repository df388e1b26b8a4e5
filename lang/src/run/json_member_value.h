// A member of a JSON document as a row cell.
#pragma once

#include <string_view>

#include "core/engine/src/json/json.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang {

// The member `name` of `document`: Missing when the document is no object or has no such
// member; null as Null; a boolean as Bool; an integer in the signed 64-bit range as Int; a
// larger unsigned integer or a float as Float; a string as Text; an array or object as Json.
// Payloads are copied.
RowValue json_member_value(const engine::JsonValue& document, std::string_view name);

// The same conversion of a value already looked up.
RowValue json_cell(const engine::JsonValue& value);

}  // namespace zorvial::lang
