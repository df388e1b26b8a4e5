/*
 * Turns parameter text into the values a statement binds: `params_from_text` parses the whole text
 * once, then hands the top-level elements, or the single value, to `param_from_json`, which picks
 * the type by JSON kind. Only parsing can give an error; a parsed value that fits no narrower type
 * falls back to Json.
 */
#include "lang/tests/statement/sql_params.h"

#include "core/engine/src/json/json_text.h"

namespace zorvial::lang::testing {

ParamValue param_from_json(const engine::JsonValue& value) {
  using Kind = engine::JsonValue::Kind;
  switch (value.kind()) {
    case Kind::Null:
      return {ParamValue::Null{}};
    case Kind::Bool:
      return {ParamValue::Bool{value.as_bool()}};
    case Kind::Int:
      return {ParamValue::Int{value.as_int()}};
    case Kind::UInt:
    case Kind::Float:
      return {ParamValue::Float{*value.to_f64()}};
    case Kind::String:
      return {ParamValue::Text{std::string(value.as_string())}};
    case Kind::Array: {
      const auto& items = value.as_array();
      std::vector<float> components;
      for (const auto& item : items) {
        // One element that is not a number turns the whole array to Json: `[1, "a"]` drops the 1
        // already collected.
        if (!item.is_number()) return {ParamValue::Json{value}};
        components.push_back(static_cast<float>(*item.to_f64()));
      }
      if (components.empty()) return {ParamValue::Json{value}};
      return {ParamValue::Vector{std::move(components)}};
    }
    case Kind::Object:
      break;
  }
  return {ParamValue::Json{value}};
}

std::expected<std::vector<ParamValue>, std::string> params_from_text(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return std::vector<ParamValue>{};
  }
  auto parsed = engine::parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error().display());
  std::vector<ParamValue> params;
  // Only the outer array is unwrapped: `[1, 2]` gives two Ints, `[[1, 2]]` one Vector.
  if (parsed->is_array()) {
    for (const auto& item : parsed->as_array()) params.push_back(param_from_json(item));
  } else {
    params.push_back(param_from_json(*parsed));
  }
  return params;
}

}  // namespace zorvial::lang::testing
