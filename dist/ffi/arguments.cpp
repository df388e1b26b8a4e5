/*
 * Checks the host's string arguments and turns the JSON ones into engine values, reporting a
 * failure through the last error. `parse_json_arg` takes the pointer through the NULL and UTF-8
 * checks, then hands the view to `read_json_arg_text`, which scans the text with `JsonScanner` and
 * only then builds the value with the engine's parser. The scanner moves one cursor forward, and
 * each rule that succeeds leaves it just past what it accepted. On a fault the cursor's offset is
 * turned into a line and a column.
 */
#include "dist/ffi/arguments.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/str.h"
#include "dist/ffi/last_error.h"

namespace zorvial::dist {

using engine::JsonValue;
using kernel::str_cat;

std::optional<std::string_view> c_str_arg(const char* arg, std::string_view name) {
  // Tested before the view is built: `string_view` measures up to the first NUL and must not be
  // given a null pointer.
  if (arg == nullptr) {
    set_last_error(str_cat("`", name, "` is NULL; it is required"), Code::kInvalid);
    return std::nullopt;
  }
  std::string_view text(arg);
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
    // Points to a string literal, so a fault can be copied and can outlive the scanner.
    const char* reason;
    size_t offset;
  };

  explicit JsonScanner(std::string_view s) : s_(s) {}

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
  // Has no bounds check of its own; a caller must know that a byte is left.
  char peek() const { return s_[i_]; }
  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
  }

  // Picks the rule from the first byte. `scan` starts at depth 0, so an outermost array is level 1
  // and the 128th open bracket is refused at its own offset. The same limit bounds the recursion,
  // and with it the stack a hostile or broken text can use. Scalars add no level.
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
    // `substr` stops at the end of the text, so a cut-off "tru" compares unequal without reading
    // past it. What follows the word is the caller's concern: in "truex" the "x" is met as a
    // trailing character.
    if (s_.substr(i_, word.size()) != word) return Fault{"invalid literal", i_};
    i_ += word.size();
    return std::nullopt;
  }

  bool digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  std::optional<Fault> number() {
    if (peek() == '-') ++i_;
    if (!digit()) return Fault{"invalid number: expected a digit", i_};
    if (peek() == '0') {
      ++i_;
      // A leading zero must stand alone: "0.5" and "-0" pass, while "01" faults at offset 1.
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
    // Skips the backslash and the "u", which the caller has already seen.
    i_ += 2;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end() || hex(peek()) < 0)
        return Fault{"invalid \\u escape: expected four hex digits", start};
      unit = unit * 16 + static_cast<uint32_t>(hex(peek()));
      ++i_;
    }
    return std::nullopt;
  }

  std::optional<Fault> string() {
    size_t open = i_;
    ++i_;
    while (true) {
      if (at_end()) return Fault{"unterminated string", open};
      // Read as unsigned because plain `char` may be signed, and bytes of a multi-byte character
      // would then count as below 0x20.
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
          if (i_ + 1 >= s_.size() || peek() != '\\' || s_[i_ + 1] != 'u') {
            return Fault{"invalid \\u escape: lone surrogate", at};
          }
          if (auto f = unicode_escape(low)) return f;
          if (low < 0xDC00 || low > 0xDFFF) return Fault{"invalid \\u escape: lone surrogate", at};
        }
        continue;
      }
      // `strchr` also matches the terminator of its list, so a NUL byte after the backslash needs
      // the second test.
      if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return Fault{"invalid escape in a string", i_};
      }
      i_ += 2;
    }
  }

  std::optional<Fault> array(size_t depth) {
    if (depth > kArgMaxDepth) return Fault{"arrays and objects nest deeper than 127 levels", i_};
    ++i_;
    skip_ws();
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
    if (!at_end() && peek() == '}') {
      ++i_;
      return std::nullopt;
    }
    while (true) {
      skip_ws();
      if (at_end()) return Fault{"expected a member name, found the end of the text", i_};
      if (peek() != '"') return Fault{"expected a member name in double quotes", i_};
      // Names are checked for form only; a name met twice passes here and is left to the engine's
      // parser.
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

}  // namespace

kernel::Result<JsonValue, std::string> read_json_arg_text(std::string_view text) {
  // The scan comes first because its faults carry a position; the parser's own messages are passed
  // on without one.
  if (auto fault = JsonScanner(text).scan()) {
    return std::unexpected(with_position(text, fault->reason, fault->offset));
  }
  engine::Result<JsonValue> parsed = engine::parse_json_text(text);
  if (!parsed) {
    // The grammar holds; what is left are the reader's value checks (a number beyond the
    // f64 range, a member name met twice).
    std::string_view message = parsed.error().message();
    constexpr std::string_view kPrefix = "invalid JSON text: ";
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

}  // namespace zorvial::dist
