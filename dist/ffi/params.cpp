#include "dist/ffi/params.h"

#include <cstdint>
#include <utility>

#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/str.h"
#include "dist/ffi/arguments.h"
#include "dist/ffi/last_error.h"

namespace zorvial::dist {

using engine::JsonValue;
using kernel::str_cat;

namespace {

// Unicode White_Space, the characters a blank `params` may consist of.
bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// REQUIRES: `text` is valid UTF-8.
bool all_white_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      len = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(cp)) return false;
    i += len;
  }
  return true;
}

ParamValue param_of(const JsonValue& v) {
  using K = JsonValue::Kind;
  switch (v.kind()) {
    case K::Null:
      return ParamValue(std::monostate{});
    case K::Bool:
      return ParamValue(v.as_bool());
    case K::Int:
      return ParamValue(v.as_int());
    case K::UInt:
      return ParamValue(static_cast<double>(v.as_uint()));
    case K::Float:
      return ParamValue(v.as_float());
    case K::String:
      return ParamValue(std::string(v.as_string()));
    case K::Array: {
      const auto& items = v.as_array();
      bool numbers = !items.empty();
      for (const JsonValue& item : items) numbers = numbers && item.is_number();
      if (!numbers) return ParamValue(v);
      std::vector<float> vec;
      vec.reserve(items.size());
      for (const JsonValue& item : items) vec.push_back(static_cast<float>(*item.to_f64()));
      return ParamValue(std::move(vec));
    }
    case K::Object:
      return ParamValue(v);
  }
  return ParamValue(v);
}

}  // namespace

std::optional<std::vector<JsonValue>> parse_params(const char* params) {
  std::vector<JsonValue> out;
  if (params == nullptr) return out;
  std::string_view text(params);
  if (engine::check_utf8(text)) {
    set_last_error("`params` is not valid UTF-8", Code::kInvalid);
    return std::nullopt;
  }
  if (all_white_space(text)) return out;
  auto value = read_json_arg_text(text);
  if (!value) {
    set_last_error(str_cat("`params` is not JSON: ", value.error()), Code::kInvalid);
    return std::nullopt;
  }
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
