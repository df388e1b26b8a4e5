/*
 * Turns engine values into C strings for the host: a value becomes JSON text, which is then copied
 * into malloc'd memory, with a null pointer and the last error set on failure.
 */
#include "dist/ffi/answers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/engine/src/json/json_text.h"
#include "dist/ffi/last_error.h"

namespace zorvial::dist {

using engine::JsonValue;

JsonValue json_float(double v) {
  if (!std::isfinite(v)) return JsonValue();
  return JsonValue(v);
}

std::string answer_json(const JsonValue& value) { return engine::to_json_text(value); }

char* answer_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    set_last_error("the answer holds an interior NUL byte and cannot be a C string",
                   Code::kInvalid);
    return nullptr;
  }
  // The byte for the NUL also keeps the request above zero for an empty text, so null here can
  // only mean a failed allocation.
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) {
    set_last_error("out of memory for the answer", Code::kInternal);
    return nullptr;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

char* answer_json_text(const JsonValue& value) { return answer_text(answer_json(value)); }

}  // namespace zorvial::dist
