/*
 * Carries a call's data across the C boundary in both directions and keeps the error of the
 * current thread. Incoming strings are checked for UTF-8, scanned as JSON with positions for
 * faults, parsed by the engine and, for `params`, turned into typed values. Outgoing values become
 * JSON text and then a malloc'd C string. Each step that can fail stores a message and a code in
 * the thread-local slot and answers an empty optional or a null pointer, so a caller tests the
 * answer first and reads the slot after. `DbError` values reach the same slot through
 * `set_last_error_from`.
 */
#include "dist/ffi/frame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/lib/json_text.h"
#include "engine/lib/utf8_check.h"
#include "kernel/base/debug_fmt.h"
#include "kernel/base/str.h"

namespace zorvial::dist {

using engine::JsonValue;
using kernel::str_cat;

namespace {

// The last error lives in a thread_local slot whose destructor marks the thread as torn
// down; the flag itself is trivially destructible, so it stays readable to the end.
thread_local bool tls_torn_down = false;

// The destructor's body runs before the member `error` is destroyed, so the flag is already up
// when the message is released.
struct Slot {
  LastError error;
  ~Slot() { tls_torn_down = true; }
};

// One slot per thread: a failure on one thread neither overwrites nor shows up in the error of
// another.
thread_local Slot tls_slot;

}  // namespace

// Answers null once this thread's slot has been destroyed, for example when another thread-local
// object's destructor makes a call late in thread exit. Callers must test for it.
LastError* last_error() {
  if (tls_torn_down) return nullptr;
  return &tls_slot.error;
}

void last_error_clear() {
  LastError* e = last_error();
  // With the slot gone there is nothing to clear, and `set_last_error` drops its error in the same
  // way.
  if (e == nullptr) return;
  e->message.reset();
  e->code = 0;
}

void set_last_error(std::string_view message, Code code) {
  LastError* e = last_error();
  if (e == nullptr) return;
  // `emplace` destroys the old message before it builds the new one, so the argument must not be a
  // view of the current last error. It may also throw when memory is short, in which case the code
  // below is not yet updated.
  e->message.emplace(message);
  e->code = static_cast<uint32_t>(code);
}

// Must not throw, being `noexcept`: an exception that left it would end the process. Copying the
// message can fail for lack of memory, and the handler then uses only steps that allocate nothing,
// leaving a code without a message.
void set_panic_error() noexcept {
  try {
    set_last_error(kPanicMessage, Code::kInternal);
  } catch (...) {
    // Out of memory while reporting: keep at least the code.
    if (LastError* e = last_error()) {
      e->message.reset();
      e->code = static_cast<uint32_t>(Code::kInternal);
    }
  }
}

// Chooses the code by what the host can do next: WriterLocked, OutOfBudget and ResourceLimit
// become busy, and the kinds that tell of a broken store become damaged. An oversized value or a
// duplicate key is the input's fault and becomes invalid.
Code kernel_error_code(const kernel::KernelError& error) {
  using K = kernel::KernelError::Kind;
  switch (error.kind()) {
    case K::Io:
      return Code::kIo;
    case K::Corrupt:
      return Code::kDamaged;
    case K::TooLarge:
      return Code::kInvalid;
    case K::ReadOnly:
      return Code::kRefused;
    case K::WriterLocked:
      return Code::kBusy;
    case K::CorruptWal:
      return Code::kDamaged;
    case K::StorePoisoned:
      return Code::kDamaged;
    case K::OutOfBudget:
      return Code::kBusy;
    case K::ResourceLimit:
      return Code::kBusy;
    case K::DuplicateKey:
      return Code::kInvalid;
    case K::RangeNotEmpty:
      return Code::kInvalid;
    case K::UnsupportedFormat:
      return Code::kInternal;
  }
  // Covers a kind value outside the named cases, so that the function returns a code for it too.
  return Code::kInternal;
}

// NotFound, AlreadyExists and Constraint share the code for invalid input, so only the message
// tells them apart. Cancelled and BudgetExceeded share busy.
Code engine_error_code(const engine::Error& error) {
  using K = engine::Error::Kind;
  switch (error.kind()) {
    case K::InvalidInput:
      return Code::kInvalid;
    case K::NotFound:
      return Code::kInvalid;
    case K::AlreadyExists:
      return Code::kInvalid;
    case K::ReadOnly:
      return Code::kRefused;
    case K::Failed:
      return Code::kInternal;
    case K::Corrupt:
      return Code::kDamaged;
    case K::Unsupported:
      return Code::kUnsupported;
    case K::Cancelled:
      return Code::kBusy;
    case K::BudgetExceeded:
      return Code::kBusy;
    case K::Kernel:
      // The wrapper says nothing of the cause, so the nested error decides: a Kernel error holding
      // ReadOnly comes out as refused, just like the engine's own ReadOnly.
      return kernel_error_code(error.kernel());
    case K::Constraint:
      return Code::kInvalid;
  }
  return Code::kInternal;
}

// Only the Database kind carries an engine error to look into; the two others are stops and map to
// busy directly.
Code query_error_code(const engine::QueryError& error) {
  using K = engine::QueryError::Kind;
  switch (error.kind()) {
    case K::Database:
      return engine_error_code(error.database());
    case K::Cancelled:
      return Code::kBusy;
    case K::BudgetExceeded:
      return Code::kBusy;
  }
  return Code::kInternal;
}

namespace {
// Inherits the call operators of its lambdas and brings them into one overload set, so
// `std::visit` can pick an arm by type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

// Engine and query errors are rendered by `debug_string`, input/output errors by their own
// `display`, and the boundary's errors are put together here from their fields.
std::string db_error_message(const DbError& error) {
  return std::visit(Overloaded{
                        [](const engine::Error& e) { return kernel::debug_string(e); },
                        [](const engine::QueryError& e) { return kernel::debug_string(e); },
                        [](const kernel::IoError& e) { return e.display(); },
                        [](const UnknownCollection& e) {
                          return str_cat("collection `", e.collection, "` is not in the catalog");
                        },
                        [](const NoRow& e) {
                          return str_cat("no row `", e.key, "` in collection `", e.collection, "`");
                        },
                        [](const Refused& e) { return str_cat(e.call, " refused: ", e.reason); },
                    },
                    error.payload());
}

// Arms that ignore their argument belong to errors whose type alone fixes the code. NoRow has a
// code of its own, so a host can tell a missing row from a missing collection, which is invalid
// input.
Code db_error_code(const DbError& error) {
  return std::visit(Overloaded{
                        [](const engine::Error& e) { return engine_error_code(e); },
                        [](const engine::QueryError& e) { return query_error_code(e); },
                        [](const kernel::IoError&) { return Code::kIo; },
                        [](const UnknownCollection&) { return Code::kInvalid; },
                        [](const NoRow&) { return Code::kNoRow; },
                        [](const Refused&) { return Code::kRefused; },
                    },
                    error.payload());
}

void set_last_error_from(const DbError& error) {
  set_last_error(db_error_message(error), db_error_code(error));
}

// For arguments that must be present; `parse_params` makes its own checks because NULL is allowed
// there. The name is used only to word the message.
std::optional<std::string_view> c_str_arg(const char* arg, std::string_view name) {
  if (arg == nullptr) {
    set_last_error(str_cat("`", name, "` is NULL; it is required"), Code::kInvalid);
    return std::nullopt;
  }
  std::string_view text(arg);
  // A true answer means a fault was found, so the branch is the failing path.
  if (engine::check_utf8(text)) {
    set_last_error(str_cat("`", name, "` is not valid UTF-8"), Code::kInvalid);
    return std::nullopt;
  }
  return text;
}

namespace {

// Walks a JSON text by the grammar alone and reports the first fault with its byte offset;
// values are built afterwards by the engine reader, which then meets only its own range and
// duplicate-name checks.
class JsonScanner {
 public:
  struct Fault {
    const char* reason;
    // Counted in bytes from the start of the text; `with_position` turns it into characters.
    size_t offset;
  };

  explicit JsonScanner(std::string_view s) : s_(s) {}

  // White space is skipped before the test, so a text of blanks alone is reported as having no
  // value, at its end. After the value only white space may follow: "1 2" faults at offset 2.
  std::optional<Fault> scan() {
    skip_ws();
    if (at_end()) return Fault{"expected a JSON value, found the end of the text", i_};
    if (auto f = value(0)) return f;
    skip_ws();
    if (!at_end()) return Fault{"trailing characters after the JSON value", i_};
    return std::nullopt;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
  }

  // `depth` counts the containers already open around this value, and only the two container rules
  // pass it on, raised by one.
  std::optional<Fault> value(size_t depth) {
    if (at_end()) return Fault{"expected a JSON value, found the end of the text", i_};
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        return Fault{"expected a JSON value", i_};
    }
  }

  std::optional<Fault> literal(std::string_view word) {
    // Compares the whole word at once, so a misspelt "nul" is reported at its first letter and not
    // where it goes wrong.
    if (s_.substr(i_, word.size()) != word) return Fault{"invalid literal", i_};
    i_ += word.size();
    return std::nullopt;
  }

  bool digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // Follows the parts in order: sign, integer, fraction, exponent. "-" and "1." and "1e+" all
  // fault where a digit is missing. The cursor stops at the first byte that cannot belong to the
  // number, so the "a" of "12a" is left for the caller to refuse.
  std::optional<Fault> number() {
    if (peek() == '-') ++i_;
    if (!digit()) return Fault{"invalid number: expected a digit", i_};
    if (peek() == '0') {
      ++i_;
      if (digit()) return Fault{"invalid number: leading zero", i_};
    } else {
      while (digit()) ++i_;
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      if (!digit()) return Fault{"invalid number: expected a digit after the point", i_};
      while (digit()) ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (!digit()) return Fault{"invalid number: expected a digit in the exponent", i_};
      while (digit()) ++i_;
    }
    return std::nullopt;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; i_ is at the backslash.
  std::optional<Fault> unicode_escape(uint32_t& unit) {
    size_t start = i_;
    i_ += 2;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end() || hex(peek()) < 0)
        return Fault{"invalid \\u escape: expected four hex digits", start};
      // Each digit shifts the sum by four bits: "00E9" runs through 0, 0, 14 and ends at 14 * 16 +
      // 9 = 233.
      unit = unit * 16 + static_cast<uint32_t>(hex(peek()));
      ++i_;
    }
    return std::nullopt;
  }

  std::optional<Fault> string() {
    // Kept for the unterminated case, where the opening quote tells more than the end of the text.
    size_t open = i_;
    ++i_;
    while (true) {
      if (at_end()) return Fault{"unterminated string", open};
      // The unsigned reading keeps bytes from 0x80 up out of the control-character test, where a
      // signed `char` would be negative.
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      if (c < 0x20) return Fault{"control character in a string", i_};
      if (c != '\\') {
        ++i_;
        continue;
      }
      // A backslash as the last byte has nothing to escape; without this test the next line would
      // read past the view.
      if (i_ + 1 >= s_.size()) return Fault{"unterminated string", open};
      char e = s_[i_ + 1];
      if (e == 'u') {
        size_t at = i_;
        uint32_t unit = 0;
        if (auto f = unicode_escape(unit)) return f;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
          return Fault{"invalid \\u escape: lone surrogate", at};
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          uint32_t low = 0;
          // The cursor now stands after the first escape, and the second must start right there.
          // If its digits are bad, `unicode_escape` reports the second escape; if they are no low
          // surrogate, the fault points to the first.
          if (i_ + 1 >= s_.size() || peek() != '\\' || s_[i_ + 1] != 'u') {
            return Fault{"invalid \\u escape: lone surrogate", at};
          }
          if (auto f = unicode_escape(low)) return f;
          if (low < 0xDC00 || low > 0xDFFF) return Fault{"invalid \\u escape: lone surrogate", at};
        }
        continue;
      }
      // The list's own terminator would match a NUL byte, hence the separate test for it.
      if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return Fault{"invalid escape in a string", i_};
      }
      i_ += 2;
    }
  }

  std::optional<Fault> array(size_t depth) {
    // Tested before the bracket is consumed, so the offset is that of the bracket which goes one
    // level too deep.
    if (depth > kArgMaxDepth) return Fault{"arrays and objects nest deeper than 127 levels", i_};
    ++i_;
    skip_ws();
    // The empty array is handled apart because the loop below demands a value. That also makes a
    // trailing comma a fault: in "[1,]" the value rule meets "]" at offset 3.
    if (!at_end() && peek() == ']') {
      ++i_;
      return std::nullopt;
    }
    while (true) {
      skip_ws();
      if (auto f = value(depth)) return f;
      skip_ws();
      if (at_end()) return Fault{"expected ',' or ']', found the end of the text", i_};
      if (peek() == ']') {
        ++i_;
        return std::nullopt;
      }
      if (peek() != ',') return Fault{"expected ',' or ']'", i_};
      ++i_;
    }
  }

  std::optional<Fault> object(size_t depth) {
    if (depth > kArgMaxDepth) return Fault{"arrays and objects nest deeper than 127 levels", i_};
    ++i_;
    skip_ws();
    // Only here may "}" come without a member before it; after a comma the loop insists on a
    // quoted name, so `{"a":1,}` is refused.
    if (!at_end() && peek() == '}') {
      ++i_;
      return std::nullopt;
    }
    while (true) {
      skip_ws();
      if (at_end()) return Fault{"expected a member name, found the end of the text", i_};
      if (peek() != '"') return Fault{"expected a member name in double quotes", i_};
      // The same rule as for string values, so names obey the same escape and control-character
      // checks.
      if (auto f = string()) return f;
      skip_ws();
      if (at_end() || peek() != ':') return Fault{"expected ':' after the member name", i_};
      ++i_;
      skip_ws();
      if (auto f = value(depth)) return f;
      skip_ws();
      if (at_end()) return Fault{"expected ',' or '}', found the end of the text", i_};
      if (peek() == '}') {
        ++i_;
        return std::nullopt;
      }
      if (peek() != ',') return Fault{"expected ',' or '}'", i_};
      ++i_;
    }
  }

  // A view, not a copy: the text must outlive the scanner.
  std::string_view s_;
  size_t i_ = 0;
};

std::string with_position(std::string_view text, const char* reason, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t k = 0; k < offset && k < text.size(); ++k) {
    auto c = static_cast<unsigned char>(text[k]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return str_cat(reason, " at line ", line, " column ", column);
}

// Unicode White_Space, the characters a blank `params` may consist of.
bool is_white_space(uint32_t cp) {
  // Wider than the four blanks of JSON: a `params` made of U+3000 alone counts as blank here,
  // though the scanner would refuse it. U+200B lies just past the range that ends at U+200A and
  // does not count.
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
    // The lead byte gives the length and the top bits. For E3 80 80 the length is 3 and the start
    // value 3; two rounds of six bits make it 0xC0 and then 0x3000, an ideographic space.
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
    // Reads the continuation bytes without a bounds check, which is why valid UTF-8 is required: a
    // cut-off character would lead past the end of the view.
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace

// Reads the text twice, once for the grammar and once for the value. The error is plain text
// without the argument's name, which the callers put in front.
kernel::Result<JsonValue, std::string> read_json_arg_text(std::string_view text) {
  if (auto fault = JsonScanner(text).scan()) {
    return std::unexpected(with_position(text, fault->reason, fault->offset));
  }
  engine::Result<JsonValue> parsed = engine::parse_json_text(text);
  if (!parsed) {
    // The grammar holds; what is left are the reader's value checks (a number beyond the
    // f64 range, a member name met twice).
    std::string_view message = parsed.error().message();
    constexpr std::string_view kPrefix = "invalid JSON text: ";
    // The callers already say "is not JSON", so the parser's own opening words are dropped where
    // present.
    if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
    return std::unexpected(std::string(message));
  }
  return std::move(*parsed);
}

std::optional<JsonValue> parse_json_arg(const char* arg, std::string_view name) {
  std::optional<std::string_view> text = c_str_arg(arg, name);
  if (!text) return std::nullopt;
  auto value = read_json_arg_text(*text);
  if (!value) {
    set_last_error(str_cat("`", name, "` is not JSON: ", value.error()), Code::kInvalid);
    return std::nullopt;
  }
  return std::move(*value);
}

// An empty vector means no parameters and is a success; only `nullopt` is a failure. A top-level
// array is the list itself, and any other value is a list of one: `[1,"a"]` gives two parameters,
// `7` one, `null` one null, `[]` none, and `[[1,2]]` one that is an array.
std::optional<std::vector<JsonValue>> parse_params(const char* params) {
  std::vector<JsonValue> out;
  if (params == nullptr) return out;
  std::string_view text(params);
  // Has to come before the blank test, which decodes on the strength of it.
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
    // Moves the elements out instead of copying them; `value` is not used again.
    out = std::move(value->as_array());
  } else {
    out.push_back(std::move(*value));
  }
  return out;
}

namespace {

// Turns one JSON value into the type a parameter is bound as. Scalars map one to one except for
// unsigned integers, and arrays depend on their content.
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
      // Becomes a double, which is exact only up to 2^53: 9007199254740993 turns into
      // 9007199254740992.
      return ParamValue(static_cast<double>(v.as_uint()));
    case K::Float:
      return ParamValue(v.as_float());
    case K::String:
      return ParamValue(std::string(v.as_string()));
    case K::Array: {
      const auto& items = v.as_array();
      // Starts false for an empty array, so `[]` stays a JSON value and does not become a vector
      // of length zero.
      bool numbers = !items.empty();
      for (const JsonValue& item : items) numbers = numbers && item.is_number();
      // A single element that is no number keeps the whole array as JSON: `[1, "a"]` stays as it
      // is, while `[1, 2.5]` becomes the float vector 1.0, 2.5.
      if (!numbers) return ParamValue(v);
      std::vector<float> vec;
      vec.reserve(items.size());
      // The dereference relies on the loop above having found each item to be a number. Narrowing
      // to `float` loses precision, so 0.1 is stored as the nearest float.
      for (const JsonValue& item : items) vec.push_back(static_cast<float>(*item.to_f64()));
      return ParamValue(std::move(vec));
    }
    case K::Object:
      return ParamValue(v);
  }
  return ParamValue(v);
}

}  // namespace

// Keeps the order and the count, so the value at index k belongs to the parameter at index k.
std::vector<ParamValue> params_to_values(const std::vector<JsonValue>& params) {
  std::vector<ParamValue> out;
  out.reserve(params.size());
  for (const JsonValue& p : params) out.push_back(param_of(p));
  return out;
}

JsonValue json_float(double v) {
  // JSON has no way to write NaN or an infinity, so these become null before the value reaches the
  // writer.
  if (!std::isfinite(v)) return JsonValue();
  return JsonValue(v);
}

std::string answer_json(const JsonValue& value) { return engine::to_json_text(value); }

char* answer_text(std::string_view text) {
  // A C reader would stop at the first NUL and take a shortened answer for the whole, so such a
  // text is refused.
  if (text.find('\0') != std::string_view::npos) {
    set_last_error("the answer holds an interior NUL byte and cannot be a C string",
                   Code::kInvalid);
    return nullptr;
  }
  // Allocated with `malloc` because ownership leaves C++ here. One byte more than the text means
  // that even an empty answer is a non-null pointer, and null stays reserved for failure.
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
