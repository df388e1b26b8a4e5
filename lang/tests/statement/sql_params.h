// The parameters of a data-file record, read as the C calls read theirs: the `params` text is
// one JSON value (an array gives its elements in order, any other value is one parameter; empty
// text gives none), and each JSON value becomes a ParamValue: null Null, a boolean Bool, an
// integer in the signed 64-bit range Int, any other number Float (the nearest f64), a string
// Text, a non-empty array of numbers Vector (each rounded to the nearest f32), anything else
// Json holding the value unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/json/json.h"
#include "lang/src/base/param_value.h"

namespace zorvial::lang::testing {

ParamValue param_from_json(const engine::JsonValue& value);

// The parameters of `text`, or the JSON reader's message.
std::expected<std::vector<ParamValue>, std::string> params_from_text(std::string_view text);

}  // namespace zorvial::lang::testing
