/*
 * Turns the text of an SQL call's `params` argument into bindable values in two steps:
 * parse_params checks and reads the text into JSON values, then params_to_values maps each one by
 * its JSON kind. Refusals belong to the first step, which sets the thread's last error and answers
 * nullopt, while an empty vector means success with nothing to bind. The second step keeps the
 * order and number of the parameters.
 */
#include "dist/ffi/params.h"

#include <cstdint>
#include <utility>

#include "core/engine/src/unicode/utf8_check.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"
#include "dist/ffi/arguments.h"
#include "dist/ffi/last_error.h"

namespace zorvial::dist {

using engine::JsonValue;
using kernel::str_cat;

namespace {

ParamValue param_of(const JsonValue& v) {
  using K = JsonValue::Kind;
  using P = ParamValue;
  switch (v.kind()) {
    case K::Null:
      return P{P::Null{}};
    case K::Bool:
      return P{P::Bool{v.as_bool()}};
    case K::Int:
      return P{P::Int{v.as_int()}};
    case K::UInt:
      // The cast rounds to the nearest double: 18446744073709551615 binds as
      // 18446744073709551616.0.
      return P{P::Float{static_cast<double>(v.as_uint())}};
    case K::Float:
      return P{P::Float{v.as_float()}};
    case K::String:
      return P{P::Text{std::string(v.as_string())}};
    case K::Array: {
      const auto& items = v.as_array();
      // Starting from false for an empty array keeps [] as JSON; [1, 2.5] becomes a vector and [1,
      // "a"] stays JSON.
      bool numbers = !items.empty();
      for (const JsonValue& item : items) numbers = numbers && item.is_number();
      if (!numbers) return P{P::Json{v}};
      std::vector<float> vec;
      vec.reserve(items.size());
      // Dereferencing to_f64 relies on the is_number pass above. Narrowing to float loses digits:
      // 16777217 is stored as 16777216.
      for (const JsonValue& item : items) vec.push_back(static_cast<float>(*item.to_f64()));
      return P{P::Vector{std::move(vec)}};
    }
    case K::Object:
      return P{P::Json{v}};
  }
  return P{P::Json{v}};
}

}  // namespace

std::optional<std::vector<JsonValue>> parse_params(const char* params) {
  std::vector<JsonValue> out;
  if (params == nullptr) return out;
  std::string_view text(params);
  // A truthy result is the failure case here.
  if (engine::check_utf8(text)) {
    set_last_error("`params` is not valid UTF-8", Code::kInvalid);
    return std::nullopt;
  }
  // A blank `params` (nothing but Unicode White_Space) binds no parameter.
  if (engine::trim_unicode_white_space(text).empty()) return out;
  auto value = read_json_arg_text(text);
  if (!value) {
    set_last_error(str_cat("`params` is not JSON: ", value.error()), Code::kInvalid);
    return std::nullopt;
  }
  // Only the outer array is spread: [1, 2] binds two integers, so a single vector has to arrive as
  // [[1, 2]]. The text null binds one null parameter, unlike a blank text.
  if (value->is_array()) {
    out = std::move(value->as_array());
  } else {
    out.push_back(std::move(*value));
  }
  return out;
}

std::vector<ParamValue> params_to_values(const std::vector<JsonValue>& params) {
  std::vector<ParamValue> out;
  out.reserve(params.size());
  for (const JsonValue& p : params) out.push_back(param_of(p));
  return out;
}

}  // namespace zorvial::dist
