// Casts between GQL value kinds and the text form of values. Every refusal carries the SQLSTATE
// PostgreSQL gives for it; numbers read from text accept exactly PostgreSQL's input forms.
#include "lang/src/functions/gql/casts.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/functions/bool_text.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/syntax/lexer/token.h"

namespace zorvial::lang {

using engine::GqlValue;

namespace {

// Indexed by cast target code, so the order must follow the codes listed in the header.
constexpr const char* kCastTargetWords[kGqlCastTargets] = {
    "text", "bigint", "double precision", "boolean", "jsonb", "date", "timestamptz"};
// 24 * 60 * 60 seconds of 1,000,000 microseconds each.
constexpr int64_t kMicrosPerDay = 86'400'000'000;

QlError cast_refused(const GqlValue& value, uint8_t target) {
  return QlError::sqlstate(
      kernel::str_cat("cannot cast ", value.kind_name(), " to ", kCastTargetWords[target]),
      "42846");
}

// The operand is quoted as the caller passes it; cast_from_text passes the untrimmed text.
QlError cast_syntax_error(const char* type_word, std::string_view operand) {
  return QlError::sqlstate(
      kernel::str_cat("invalid input syntax for type ", type_word, ": \"", operand, "\""), "22P02");
}

QlError cast_bigint_range() { return QlError::sqlstate("bigint out of range", "22003"); }

// A plain range test, free of the locale and of the trouble std::isdigit has with negative char
// values.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One optional sign, then one or more digits, accumulated with checked arithmetic (downwards
// for a negative number, so the i64 minimum reads).
std::optional<int64_t> read_cast_bigint(std::string_view text) {
  size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  // Refuses the empty text and a sign with nothing after it.
  if (position == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; position < text.size(); ++position) {
    char c = text[position];
    if (!is_ascii_digit(c)) return std::nullopt;
    int64_t digit = c - '0';
    // An overflow gives nullopt just as a bad character does, so cast_from_text reports both as
    // 22P02. At the lower end, -922337203685477580 times 10 minus 8 lands exactly on the i64
    // minimum.
    if (__builtin_mul_overflow(value, int64_t{10}, &value)) return std::nullopt;
    if (negative ? __builtin_sub_overflow(value, digit, &value)
                 : __builtin_add_overflow(value, digit, &value))
      return std::nullopt;
  }
  return value;
}

// lower_word must already be in lower case, since only text is folded. Folding touches A to Z
// alone, so other bytes have to match exactly.
bool equals_ascii_folded(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// A decimal floating-point number in its entirety: a sign, then digits with an optional point
// (a digit on at least one side) and an optional exponent, or inf, infinity or nan in any case.
// A magnitude beyond the float range is an infinity, a tiny one zero.
std::optional<double> read_cast_double(std::string_view text) {
  size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  // The sign is taken off here because std::from_chars does not accept a leading '+'; it is put
  // back on the finished value.
  std::string_view body = text.substr(position);
  if (equals_ascii_folded(body, "inf") || equals_ascii_folded(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  // A sign before nan is accepted and dropped.
  if (equals_ascii_folded(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // The grammar, tracking the decimal exponent of the first nonzero digit so that an
  // out-of-range magnitude is known to be huge or tiny.
  size_t index = 0;
  // The counters place the first nonzero digit and matter only when from_chars reports a value out
  // of range. integer_digits counts from the first nonzero digit before the point, so "00120"
  // gives 3; leading_fraction_zeros counts the zeros between the point and the first nonzero
  // digit, so "0.001" gives 2.
  int64_t integer_digits = 0;
  int64_t leading_fraction_zeros = 0;
  bool nonzero_seen = false;
  bool any_digit = false;
  while (index < body.size() && is_ascii_digit(body[index])) {
    any_digit = true;
    if (body[index] != '0') nonzero_seen = true;
    if (nonzero_seen) ++integer_digits;
    ++index;
  }
  if (index < body.size() && body[index] == '.') {
    ++index;
    while (index < body.size() && is_ascii_digit(body[index])) {
      any_digit = true;
      if (body[index] != '0') nonzero_seen = true;
      if (!nonzero_seen) ++leading_fraction_zeros;
      ++index;
    }
  }
  // Refuses the empty body, a lone "." and an exponent without digits before it, such as "e5".
  if (!any_digit) return std::nullopt;
  int64_t exponent = 0;
  if (index < body.size() && (body[index] == 'e' || body[index] == 'E')) {
    ++index;
    bool exponent_negative = false;
    if (index < body.size() && (body[index] == '+' || body[index] == '-')) {
      exponent_negative = body[index] == '-';
      ++index;
    }
    if (index == body.size() || !is_ascii_digit(body[index])) return std::nullopt;
    while (index < body.size() && is_ascii_digit(body[index])) {
      // Saturates far beyond any float's range; the value read is then an infinity or zero.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[index] - '0');
      ++index;
    }
    if (exponent_negative) exponent = -exponent;
  }
  // Anything left after the number, an inner space included, refuses the whole text.
  if (index != body.size()) return std::nullopt;

  double value = 0.0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars leaves value unchanged here and does not say whether the number was too large or
  // too small, so the counters decide. "1e400" gives 1 + 400 = 401, above zero, hence infinity;
  // "0.001e-400" gives -400 - 2 = -402, hence zero.
  if (ec == std::errc::result_out_of_range) {
    int64_t magnitude =
        integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // Negating also keeps the sign of zero: "-0" reads as -0.0.
  return negative ? -value : value;
}

// The UTC midnight starting the day of `instant`; 22003 when it lies below the i64 range.
QlResult<GqlValue> cast_day_start(int64_t instant) {
  int64_t day = instant / kMicrosPerDay;
  // Division truncates toward zero, so an instant before 1970 with a part of a day left over needs
  // one day less. For -1 microsecond the quotient is 0 and the remainder -1, which gives day -1
  // and a start of -86400000000.
  if (instant % kMicrosPerDay < 0) --day;
  int64_t start = 0;
  // Rounding down can leave the range: the i64 minimum falls in day -106751992, whose midnight is
  // below it.
  if (__builtin_mul_overflow(day, kMicrosPerDay, &start))
    return std::unexpected(cast_bigint_range());
  return GqlValue::integer(start);
}

// Gives microseconds since 1970, and attaches 22007 to the parser's own error.
QlResult<int64_t> cast_timestamp_text(std::string_view text) {
  auto instant = parse_timestamp(text);
  if (!instant) return std::unexpected(QlError::with_sqlstate("22007", std::move(instant.error())));
  return *instant;
}

QlResult<GqlValue> cast_float_to_bigint(double value) {
  // 2^63 exactly; every double below it and at or above -2^63 rounds into the range.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // NaN needs its own test: both range comparisons below are false for it, and converting it to an
  // integer is undefined.
  if (std::isnan(value)) return std::unexpected(cast_bigint_range());
  // Halves go away from zero, 2.5 to 3 and -2.5 to -3. Rounding comes before the range test so
  // that the tested value is the one converted.
  double rounded = std::round(value);
  if (rounded < -kTwoTo63 || rounded >= kTwoTo63) return std::unexpected(cast_bigint_range());
  return GqlValue::integer(static_cast<int64_t>(rounded));
}

QlResult<GqlValue> cast_from_text(std::string_view text, uint8_t target) {
  // Used for the two number targets only; the boolean, JSON and timestamp readers get the text as
  // it came, as do the error messages.
  std::string_view trimmed = engine::trim_unicode_white_space(text);
  switch (target) {
    case 0:
      return GqlValue::text(std::string(text));
    case 1: {
      std::optional<int64_t> value = read_cast_bigint(trimmed);
      if (!value) return std::unexpected(cast_syntax_error("bigint", text));
      return GqlValue::integer(*value);
    }
    case 2: {
      std::optional<double> value = read_cast_double(trimmed);
      if (!value) return std::unexpected(cast_syntax_error("double precision", text));
      return GqlValue::real(*value);
    }
    case 3: {
      std::optional<bool> value = parse_bool_text(text);
      if (!value) return std::unexpected(cast_syntax_error("boolean", text));
      return GqlValue::boolean(*value);
    }
    case 4: {
      auto document = engine::parse_json_text(text);
      // The message says json, not the "jsonb" that kCastTargetWords has for this target.
      if (!document) return std::unexpected(cast_syntax_error("json", text));
      return GqlValue::json(std::move(*document));
    }
    case 5:
      // A date is read as a full instant and then cut back to its UTC midnight, so a time of day
      // in the text is accepted and dropped.
      return cast_day_start(ZV_TRY(cast_timestamp_text(text)));
    case 6:
      return GqlValue::integer(ZV_TRY(cast_timestamp_text(text)));
  }
  kernel::panic("cast_text: a cast target outside 0..6");
}

}  // namespace

// Serves both the || operator and the cast of a float to text, so the two spell a float alike.
// operation appears only in the refusal.
QlResult<std::string> gql_value_text(const GqlValue& value, std::string_view operation) {
  switch (value.kind()) {
    case GqlValue::Kind::Bool:
      return std::string(value.as_bool() ? "true" : "false");
    case GqlValue::Kind::Int:
      return kernel::str_cat(value.as_int());
    case GqlValue::Kind::Float: {
      double number = value.as_float();
      // NaN is spelled here; every other float, the infinities included, goes to number_text.
      if (std::isnan(number)) return std::string("NaN");
      return number_text(number);
    }
    case GqlValue::Kind::Text:
      return std::string(value.as_text());
    default:
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat(operation, " takes text and was given ", value.kind_name()), "42804"));
  }
}

// Picks the source kind first and the target second. A pair without a case falls to a default and
// is refused with 42846; text is the one kind that every target accepts, subject to its content.
QlResult<GqlValue> cast_text(const GqlValue& value, uint8_t target) {
  // Must precede cast_refused, which indexes kCastTargetWords with the target.
  if (target >= kGqlCastTargets) kernel::panic("cast_text: a cast target outside 0..6");
  switch (value.kind()) {
    case GqlValue::Kind::Bool:
      switch (target) {
        case 0:
          return GqlValue::text(value.as_bool() ? "true" : "false");
        case 1:
          return GqlValue::integer(value.as_bool() ? 1 : 0);
        case 3:
          return value;
        default:
          return std::unexpected(cast_refused(value, target));
      }
    case GqlValue::Kind::Int:
      switch (target) {
        case 0:
          return GqlValue::text(kernel::str_cat(value.as_int()));
        case 1:
        // An integer is already the run-time form of a timestamp, so it passes unchanged as
        // microseconds.
        case 6:
          return value;
        case 2:
          return GqlValue::real(static_cast<double>(value.as_int()));
        case 3:
          return GqlValue::boolean(value.as_int() != 0);
        case 5:
          // The integer is taken as microseconds, not as a day number: 90000000000 becomes
          // 86400000000, the start of the second day.
          return cast_day_start(value.as_int());
        default:
          return std::unexpected(cast_refused(value, target));
      }
    case GqlValue::Kind::Float:
      // A float casts only to text, bigint and itself; boolean and the date targets are refused.
      switch (target) {
        case 0:
          return GqlValue::text(ZV_TRY(gql_value_text(value)));
        case 1:
          return cast_float_to_bigint(value.as_float());
        case 2:
          return value;
        default:
          return std::unexpected(cast_refused(value, target));
      }
    case GqlValue::Kind::Text:
      return cast_from_text(value.as_text(), target);
    case GqlValue::Kind::Json:
      // JSON casts to nothing but itself, text included among the refusals.
      if (target == 4) return value;
      return std::unexpected(cast_refused(value, target));
    default:
      return std::unexpected(cast_refused(value, target));
  }
}

}  // namespace zorvial::lang
