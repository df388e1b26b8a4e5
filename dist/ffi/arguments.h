// The reading of a call's string and JSON arguments: a required C string checked for NULL and
// UTF-8, and a JSON text read as one value with a fault described by its position.
//
// Invariants: a failure sets code 5 with a message naming the argument, and answers nothing;
// a success allocates nothing for a string argument (the view points into the caller's text).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/src/json/json.h"
#include "core/kernel/src/base/result.h"

namespace zorvial::dist {

// A required NUL-terminated UTF-8 argument; on failure sets code 5 ("`{name}` is NULL; it is
// required" or "`{name}` is not valid UTF-8") and answers nothing. The view points into `arg`.
std::optional<std::string_view> c_str_arg(const char* arg, std::string_view name);

// Arrays and objects nest at most this deep in JSON arguments.
inline constexpr size_t kArgMaxDepth = 127;

// The JSON reader of the arguments: the whole text is one value (JSON white space around it),
// nesting at most kArgMaxDepth; a fault is described by its reason and, where it has one,
// its position "{reason} at line {l} column {c}" (both from 1; columns count characters).
kernel::Result<engine::JsonValue, std::string> read_json_arg_text(std::string_view text);

// c_str_arg, then the text as one JSON value of any type; a parse failure sets code 5 with
// "`{name}` is not JSON: {description}".
std::optional<engine::JsonValue> parse_json_arg(const char* arg, std::string_view name);

}  // namespace zorvial::dist
