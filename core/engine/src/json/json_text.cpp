#include "core/engine/src/json/json_text.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

// A reader keeps parse buffers no larger than this between calls; a larger text gets a
// parser of its own that is dropped afterwards, so one big document does not pin memory.
constexpr size_t kKeptCapacity = 1 << 20;

Error text_error(std::string_view reason) {
  return Error::invalid_input(kernel::str_cat("invalid JSON text: ", reason));
}

Result<JsonValue> convert(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE:
      return JsonValue();
    case element_type::BOOL:
      return JsonValue(element.get_bool().value_unsafe());
    case element_type::INT64:
      return JsonValue(element.get_int64().value_unsafe());
    case element_type::UINT64:
      return JsonValue(element.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      // The parser refuses numbers that overflow, so every double it hands out is finite.
      auto v = JsonValue::finite(element.get_double().value_unsafe());
      if (!v) return std::unexpected(text_error("number out of range"));
      return std::move(*v);
    }
    case element_type::STRING:
      return JsonValue(element.get_string().value_unsafe());
    case element_type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      JsonArray items;
      items.reserve(array.size());
      for (simdjson::dom::element child : array) items.push_back(ZV_TRY(convert(child)));
      return JsonValue(std::move(items));
    }
    case element_type::OBJECT: {
      // Order the members by name on the parser's borrowed keys, then build each value once,
      // appending in order.
      simdjson::dom::object object = element.get_object().value_unsafe();
      std::vector<std::pair<std::string_view, simdjson::dom::element>> fields;
      fields.reserve(object.size());
      for (simdjson::dom::key_value_pair field : object)
        fields.emplace_back(field.key, field.value);
      auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
      if (!std::is_sorted(fields.begin(), fields.end(), by_name)) {
        std::stable_sort(fields.begin(), fields.end(), by_name);
      }
      JsonObject members;
      members.reserve(fields.size());
      for (const auto& [name, value] : fields) {
        if (!members.try_append(name, ZV_TRY(convert(value)))) {
          return std::unexpected(text_error("duplicate object key"));
        }
      }
      return JsonValue(std::move(members));
    }
  }
  return std::unexpected(text_error("unknown value"));
}

const char* reason_of(simdjson::error_code code) {
  using simdjson::error_code;
  switch (code) {
    case error_code::EMPTY:
      return "no value";
    case error_code::DEPTH_ERROR:
      return "nesting too deep";
    case error_code::NUMBER_ERROR:
      return "invalid or out-of-range number";
    case error_code::STRING_ERROR:
      return "invalid string or escape";
    case error_code::UNESCAPED_CHARS:
      return "unescaped control character in string";
    case error_code::UNCLOSED_STRING:
      return "unterminated string";
    case error_code::UTF8_ERROR:
      return "invalid UTF-8";
    case error_code::T_ATOM_ERROR:
    case error_code::F_ATOM_ERROR:
    case error_code::N_ATOM_ERROR:
      return "invalid literal";
    case error_code::CAPACITY:
      return "text too large";
    case error_code::MEMALLOC:
      return "out of memory";
    default:
      return "malformed JSON";
  }
}

// Whether a digit-only number (no leading zero) lies in -2^63..2^64-1, the range the parser
// reads as an integer.
bool fits_integer(std::string_view digits, bool negative) {
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  return !negative || magnitude <= uint64_t{1} << 63;
}

// The text with "e0" after every digit-only number outside -2^63..2^64-1, or nothing when it
// holds none. The parser refuses such integers, but they are JSON; with an exponent they read
// as the nearest f64. Strings are passed over; nothing else is checked here, the parser sees
// the text next.
std::optional<std::string> widen_big_integers(std::string_view text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto in_number = [&](char c) {
    return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  };
  std::string out;
  size_t copied = 0;
  bool widened = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    bool negative = c == '-';
    size_t digits_start = negative ? i + 1 : i;
    size_t end = digits_start;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::string_view digits = text.substr(digits_start, end - digits_start);
    bool integer = end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    if (integer && !digits.empty() && digits[0] != '0' && !fits_integer(digits, negative)) {
      out.append(text.substr(copied, end - copied));
      out.append("e0");
      copied = end;
      widened = true;
    }
    // A fraction or an exponent holds no integer of its own.
    for (i = end; i < text.size() && in_number(text[i]);) ++i;
  }
  if (!widened) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace

struct JsonTextReader::State {
  simdjson::dom::parser parser;
};

JsonTextReader::JsonTextReader() : state_(std::make_unique<State>()) {}
JsonTextReader::~JsonTextReader() = default;
JsonTextReader::JsonTextReader(JsonTextReader&&) noexcept = default;
JsonTextReader& JsonTextReader::operator=(JsonTextReader&&) noexcept = default;

Result<JsonValue> JsonTextReader::parse(std::string_view text) {
  simdjson::dom::parser big;
  simdjson::dom::element root;
  auto run = [&](std::string_view input) {
    simdjson::dom::parser& parser = input.size() <= kKeptCapacity ? state_->parser : big;
    if (parser.max_depth() != kJsonTextMaxDepth || parser.capacity() < input.size()) {
      size_t capacity = std::max(parser.capacity(), input.size());
      if (parser.allocate(capacity, kJsonTextMaxDepth) != simdjson::SUCCESS) {
        return simdjson::MEMALLOC;
      }
    }
    return parser.parse(input.data(), input.size(), true).get(root);
  };
  simdjson::error_code code = run(text);
  // The parser refuses digit-only numbers beyond the 64-bit integer ranges; such a text is
  // read again with those numbers marked as floats. Only a refused number costs the second
  // pass.
  std::optional<std::string> widened;
  if (code == simdjson::NUMBER_ERROR && (widened = widen_big_integers(text))) code = run(*widened);
  if (code != simdjson::SUCCESS) return std::unexpected(text_error(reason_of(code)));
  return convert(root);
}

Result<JsonValue> parse_json_text(std::string_view text) {
  thread_local JsonTextReader reader;
  return reader.parse(text);
}

namespace {

// Whether some byte of `word` needs an escape: below 0x20, '"' or '\\'. Exact for the word
// as a whole (the bit tricks may mark a later byte too, never a word without one).
bool word_needs_escape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  uint64_t below_space = (word - kOnes * 0x20) & ~word;
  uint64_t quote = word ^ (kOnes * '"');
  uint64_t backslash = word ^ (kOnes * '\\');
  uint64_t is_quote = (quote - kOnes) & ~quote;
  uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return ((below_space | is_quote | is_backslash) & kHighs) != 0;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The escape of a byte that needs one, written at `to` (room for six bytes); its end.
char* write_escape(unsigned char c, char* to) {
  static constexpr char kHex[] = "0123456789abcdef";
  char short_form = 0;
  switch (c) {
    case '"':
      short_form = '"';
      break;
    case '\\':
      short_form = '\\';
      break;
    case '\b':
      short_form = 'b';
      break;
    case '\f':
      short_form = 'f';
      break;
    case '\n':
      short_form = 'n';
      break;
    case '\r':
      short_form = 'r';
      break;
    case '\t':
      short_form = 't';
      break;
    default:
      break;
  }
  to[0] = '\\';
  if (short_form != 0) {
    to[1] = short_form;
    return to + 2;
  }
  to[1] = 'u';
  to[2] = '0';
  to[3] = '0';
  to[4] = kHex[c >> 4];
  to[5] = kHex[c & 0xF];
  return to + 6;
}

void append_escape(unsigned char c, std::string& out) {
  char escape[6];
  out.append(escape, static_cast<size_t>(write_escape(c, escape) - escape));
}

// The length of the prefix of `s` that needs no escape.
size_t plain_prefix(std::string_view s) {
  const char* data = s.data();
  size_t i = 0;
  for (; s.size() - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word_needs_escape(word)) break;
  }
  for (; i < s.size(); ++i) {
    if (needs_escape(static_cast<unsigned char>(data[i]))) break;
  }
  return i;
}

}  // namespace

void append_json_string(std::string_view s, std::string& out) {
  const char* data = s.data();
  size_t i = plain_prefix(s);
  if (i == s.size()) {
    // No escape: the quoted text is written in one step.
    size_t at = out.size();
    out.resize(at + s.size() + 2);
    char* to = out.data() + at;
    to[0] = '"';
    if (!s.empty()) std::memcpy(to + 1, data, s.size());
    to[s.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  size_t run = 0;
  while (i < s.size()) {
    // Eight bytes at a time while none of them needs an escape.
    if (s.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (!word_needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    unsigned char c = static_cast<unsigned char>(data[i]);
    ++i;
    if (!needs_escape(c)) continue;
    out.append(data + run, i - 1 - run);
    append_escape(c, out);
    run = i;
  }
  out.append(data + run, s.size() - run);
  out.push_back('"');
}

char* write_json_float(double v, char* to) {
  char buf[400];
  double magnitude = std::fabs(v);
  if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view text(buf, static_cast<size_t>(end - buf));
    std::memcpy(to, text.data(), text.size());
    to += text.size();
    if (text.find('.') == std::string_view::npos) {
      std::memcpy(to, ".0", 2);
      to += 2;
    }
    return to;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  size_t exp = text.find('e');
  std::memcpy(to, text.data(), exp + 1);
  to += exp + 1;
  std::string_view rest = text.substr(exp + 1);
  if (rest.front() == '+') {
    rest.remove_prefix(1);
  } else if (rest.front() == '-') {
    *to++ = '-';
    rest.remove_prefix(1);
  }
  while (rest.size() > 1 && rest.front() == '0') rest.remove_prefix(1);
  std::memcpy(to, rest.data(), rest.size());
  return to + rest.size();
}

void append_json_float(double v, std::string& out) {
  char text[kJsonFloatMaxSize];
  out.append(text, static_cast<size_t>(write_json_float(v, text) - text));
}

size_t json_string_size(std::string_view s) {
  size_t size = s.size() + 2;
  for (size_t i = plain_prefix(s); i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    char escape[6];
    size += static_cast<size_t>(write_escape(c, escape) - escape) - 1;
  }
  return size;
}

char* write_json_string(std::string_view s, char* to) {
  const char* data = s.data();
  *to++ = '"';
  size_t i = 0;
  while (i < s.size()) {
    // Eight bytes at a time while none of them needs an escape.
    if (s.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (!word_needs_escape(word)) {
        std::memcpy(to, &word, 8);
        to += 8;
        i += 8;
        continue;
      }
    }
    unsigned char c = static_cast<unsigned char>(data[i]);
    ++i;
    if (needs_escape(c)) {
      to = write_escape(c, to);
    } else {
      *to++ = static_cast<char>(c);
    }
  }
  *to++ = '"';
  return to;
}

void append_json_text(const JsonValue& value, std::string& out) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      out.append("null");
      return;
    case JsonValue::Kind::Bool:
      out.append(value.as_bool() ? "true" : "false");
      return;
    case JsonValue::Kind::Int:
      kernel::str_append(out, value.as_int());
      return;
    case JsonValue::Kind::UInt:
      kernel::str_append(out, value.as_uint());
      return;
    case JsonValue::Kind::Float:
      append_json_float(value.as_float(), out);
      return;
    case JsonValue::Kind::String:
      append_json_string(value.as_string(), out);
      return;
    case JsonValue::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_text(item, out);
      }
      out.push_back(']');
      return;
    }
    case JsonValue::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const JsonMember& member : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(member.name, out);
        out.push_back(':');
        append_json_text(member.value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string to_json_text(const JsonValue& value) {
  std::string out;
  append_json_text(value, out);
  return out;
}

}  // namespace zorvial::engine
