// The answers a call hands to the host: compact JSON text, and the answer step that copies a
// text into a malloc'd C string the host owns and frees with zorvial_string_free.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/src/json/json.h"

namespace zorvial::dist {

// The JSON number of a double for an answer: null when it is NaN or an infinity.
engine::JsonValue json_float(double v);

// The compact JSON text of an answer: no white space, members in byte order of their keys,
// floats in their shortest round-trip form with a fraction or an exponent, controls escaped.
std::string answer_json(const engine::JsonValue& value);

// The answer step: a malloc'd copy of `text` with its NUL, owned by the host. A text holding
// a NUL byte sets code 5 and answers NULL; a failed allocation sets code 8 and answers NULL.
char* answer_text(std::string_view text);
// answer_json, then the answer step.
char* answer_json_text(const engine::JsonValue& value);

}  // namespace zorvial::dist
