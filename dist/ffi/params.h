// The SQL calls' optional `params` argument: read into JSON values, then turned into the
// values bound to a statement's parameters.
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/json/json.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// The optional `params` argument: NULL, an empty text or one of Unicode white space only give
// no parameter; a JSON array gives its elements; any other value gives itself alone. A text
// that is not UTF-8 or not JSON sets code 5 ("`params` is not valid UTF-8", "`params` is not
// JSON: {description}") and answers nothing.
std::optional<std::vector<engine::JsonValue>> parse_params(const char* params);

// A bound SQL parameter: the compiler's own parameter value.
using ParamValue = lang::ParamValue;

// Each parameter as it binds: null, a boolean, an integer, a float (an unsigned integer
// beyond int64 too), a text, a vector for a non-empty array of numbers, the JSON value itself
// for any other array and for an object.
std::vector<ParamValue> params_to_values(const std::vector<engine::JsonValue>& params);

}  // namespace zorvial::dist
