// JSON text: the strict reader and the compact writer of JsonValue.
//
// Reading: the whole input must be exactly one JSON value (surrounding white space allowed),
// in valid UTF-8. Numbers written with digits only are integers when they lie in
// -2^63..2^64-1; beyond that range, and with a fraction or an exponent, they are floats,
// parsed to the nearest f64 exactly (refused when it overflows to an infinity, as 1e400 and a
// 400-digit integer are). Object members may come in any order; a name met twice in one object
// is refused. Nesting deeper than kJsonTextMaxDepth is refused.
//
// Writing: compact (no white space). Strings escape '"', '\\' and the control bytes
// (\b \f \n \r \t, others as \u00xx); every other byte is written as it is. A float is
// written with the shortest digits that read back to the same f64 (std::to_chars): positional
// with at least one digit after the point when it is zero or its magnitude lies in
// [0.0001, 1e16) (2.0, -0.0, 0.25, 100000.0), otherwise in exponent form with a lower-case e,
// no '+' and no leading zeros (1e16, 1.5e-7, 1.7976931348623157e308).
//
// Thread-safety: JsonTextReader is used by one thread at a time; the free functions may be
// called from any thread (each thread keeps its own reader).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

inline constexpr size_t kJsonTextMaxDepth = 1024;

// A reusable reader: keeps its parse buffers between calls.
class JsonTextReader {
 public:
  JsonTextReader();
  ~JsonTextReader();
  JsonTextReader(JsonTextReader&&) noexcept;
  JsonTextReader& operator=(JsonTextReader&&) noexcept;

  // The value of `text`, or InvalidInput "invalid JSON text: {reason}".
  [[nodiscard]] Result<JsonValue> parse(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The value of `text`, or InvalidInput "invalid JSON text: {reason}".
[[nodiscard]] Result<JsonValue> parse_json_text(std::string_view text);

// Appends the compact JSON text of `value` to `out`.
void append_json_text(const JsonValue& value, std::string& out);
std::string to_json_text(const JsonValue& value);
// Appends the writer's text form of a finite double.
void append_json_float(double v, std::string& out);
// Appends the writer's quoted, escaped form of the UTF-8 string `s`.
void append_json_string(std::string_view s, std::string& out);

// The most bytes write_json_float writes.
inline constexpr size_t kJsonFloatMaxSize = 32;
// Writes append_json_float's form of `v` at `to` (room for kJsonFloatMaxSize bytes) and
// answers its end.
char* write_json_float(double v, char* to);
// The size of append_json_string's form of `s`.
size_t json_string_size(std::string_view s);
// Writes append_json_string's form of `s` at `to` (room for json_string_size(s) bytes, at most
// 6 * s.size() + 2) and answers its end.
char* write_json_string(std::string_view s, char* to);

}  // namespace zorvial::engine
