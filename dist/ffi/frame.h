// The boundary frame every exported call runs in: the calling thread's last error with its
// code, the code tables and message rendering of DbError, the reading of C string and JSON
// arguments, the SQL parameters, the compact JSON answer and the answer step that hands a
// malloc'd C string to the host, and the guard that keeps panics and exceptions inside.
//
// Invariants: every failure path sets a non-zero code before it returns its failure value;
// the last error is thread-local and changes only through the functions here; the clearing
// step and the argument checks allocate nothing on success.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dist/ffi/db_error.h"
#include "engine/lib/json.h"

namespace zorvial::dist {

// The codes of the last error; the C header exports the same numbers as ZORVIAL_* macros.
enum class Code : uint32_t {
  kNone = 0,
  kRefused = 1,
  kDamaged = 2,
  kUnsupported = 3,
  kIo = 4,
  kInvalid = 5,
  kBusy = 6,
  kNoRow = 7,
  kInternal = 8,
};

inline constexpr std::string_view kPanicMessage = "a panic was caught at the C boundary";

// One thread's last error: no message and code 0 until a call fails.
struct LastError {
  std::optional<std::string> message;
  uint32_t code = 0;
};

// This thread's last error; nullptr once the thread is being torn down.
LastError* last_error();
void last_error_clear();
// Replaces this thread's message (copied) and code.
void set_last_error(std::string_view message, Code code);
void set_last_error_from(const DbError& error);

// The message and the code set_last_error_from would set.
std::string db_error_message(const DbError& error);
Code db_error_code(const DbError& error);
Code engine_error_code(const engine::Error& error);
Code kernel_error_code(const kernel::KernelError& error);
Code query_error_code(const engine::QueryError& error);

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

// The optional `params` argument: NULL, an empty text or one of Unicode white space only give
// no parameter; a JSON array gives its elements; any other value gives itself alone.
std::optional<std::vector<engine::JsonValue>> parse_params(const char* params);

// A bound SQL parameter; the variant index is the Kind.
class ParamValue {
 public:
  enum class Kind : uint8_t { Json, Null, Bool, Int, Float, Text, Vector };
  using Value = std::variant<engine::JsonValue, std::monostate, bool, int64_t, double, std::string,
                             std::vector<float>>;

  // Built from one alternative's value (a JsonValue, std::monostate for Null, bool, int64_t,
  // double, std::string or std::vector<float>).
  template <class T>
  requires std::constructible_from<Value, T&&>
  explicit ParamValue(T&& v) : value_(std::forward<T>(v)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  // REQUIRES: the kind named by the accessor.
  const engine::JsonValue& as_json() const { return std::get<0>(value_); }
  bool as_bool() const { return std::get<2>(value_); }
  int64_t as_int() const { return std::get<3>(value_); }
  double as_float() const { return std::get<4>(value_); }
  const std::string& as_text() const { return std::get<5>(value_); }
  const std::vector<float>& as_vector() const { return std::get<6>(value_); }

 private:
  Value value_;
};

std::vector<ParamValue> params_to_values(const std::vector<engine::JsonValue>& params);

// The JSON number of a double for an answer: null when it is NaN or an infinity.
engine::JsonValue json_float(double v);

// The compact JSON text of an answer: no white space, members in byte order of their keys,
// floats in their shortest round-trip form with a fraction or an exponent, controls escaped.
std::string answer_json(const engine::JsonValue& value);

// The answer step: a malloc'd copy of `text` with its NUL, owned by the host; a text holding
// a NUL byte sets code 5 and answers NULL.
char* answer_text(std::string_view text);
// answer_json, then the answer step.
char* answer_json_text(const engine::JsonValue& value);

// Sets the last error from `error` and answers `failure`.
template <class R>
R fail_with(R failure, const DbError& error) {
  set_last_error_from(error);
  return failure;
}
template <class R>
R fail_with(R failure, std::string_view message, Code code) {
  set_last_error(message, code);
  return failure;
}

// "{call} refused: {reason}", code 1.
template <class R>
R refuse(R failure, std::string_view call, std::string_view reason) {
  return fail_with(failure, DbError::refused(std::string(call), std::string(reason)));
}

void set_panic_error() noexcept;

// Runs `body` (answering R) so that no exception crosses the boundary: a Panic or any other
// exception sets code 8 with kPanicMessage and answers `failure`. Locks the body holds are
// released as it unwinds.
template <class R, class F>
R guarded(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    set_panic_error();
    return failure;
  }
}

// The guard of release calls: a panic is discarded and the last error left as it was.
template <class F>
void guarded_release(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace zorvial::dist
