/*
 * Each evaluator first turns its operands into signed 64-bit whole numbers, and ZV_TRY returns the
 * first failure before any computing starts. The function kinds read through row_int_arg under
 * their own name, while `+`, `-` and whole days read through arithmetic_operand, so every refusal
 * there carries the same arithmetic wording. The result then goes back into an Int or a Text.
 * Sums, differences and products use the checked builtins, because a plain signed overflow would
 * be undefined behaviour.
 */
#include "lang/src/sql/bind/date_time_eval.h"

#include <cstdint>
#include <limits>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/row_arg.h"
#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/date_units.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/sql/bind/to_char.h"

namespace zorvial::lang {

namespace {

// The two limits to_timestamp saturates to; the arithmetic below returns an error instead of using
// them.
constexpr int64_t kRowMicrosMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kRowMicrosMin = std::numeric_limits<int64_t>::min();

QlError bigint_out_of_range() { return QlError::sqlstate("bigint out of range", "22003"); }

// The whole number an arithmetic operand holds; the compiler refuses every declared kind that
// holds none, so what fails here is a value of no declared kind.
QlResult<int64_t> arithmetic_operand(const RowValue& value) {
  if (value.kind() == RowValue::Kind::Int) return value.as_int();
  // Other kinds are turned away before row_int_arg, so its function-style message cannot replace
  // the arithmetic one.
  if (value.kind() != RowValue::Kind::Float) return std::unexpected(arithmetic_refusal(value));
  auto whole = row_int_arg(value, kRowArithmeticName);
  // The reader's own error is dropped for the same reason: 2.0 reads as 2, while 2.5 gets
  // arithmetic_refusal with its description.
  if (!whole) return std::unexpected(arithmetic_refusal(value));
  return *whole;
}

// The instant a to_timestamp, to_date or ::date argument names: a text read as a timestamp,
// anything else as a whole number under `name`.
QlResult<int64_t> instant_argument(const RowValue& x, std::string_view name) {
  if (x.kind() == RowValue::Kind::Text) return parse_timestamp(x.as_text());
  return row_int_arg(x, name);
}

}  // namespace

QlResult<RowValue> eval_extract(DatePart unit, const RowValue& t) {
  const int64_t instant = ZV_TRY(row_int_arg(t, "EXTRACT(... FROM t)"));
  return RowValue::integer(extract_micros(unit, instant));
}

QlResult<RowValue> eval_trunc(DatePart unit, const RowValue& t) {
  const int64_t instant = ZV_TRY(row_int_arg(t, "date_trunc(u, t)"));
  return RowValue::integer(ZV_TRY(truncate_to_unit(unit, instant)));
}

QlResult<RowValue> eval_to_char(const RowValue& t, std::string_view format) {
  const int64_t instant = ZV_TRY(row_int_arg(t, "to_char(t, f)"));
  return RowValue::text(ZV_TRY(to_char(instant, format)));
}

QlResult<RowValue> eval_to_timestamp(const RowValue& x) {
  // A text already names an instant in microseconds, so it returns before the scaling that only a
  // count of seconds needs.
  if (x.kind() == RowValue::Kind::Text)
    return RowValue::integer(ZV_TRY(parse_timestamp(x.as_text())));
  const int64_t seconds = ZV_TRY(row_int_arg(x, "to_timestamp(seconds)"));
  int64_t micros = 0;
  // On overflow the builtin leaves a wrapped product in micros, so it must be overwritten. Zero
  // cannot overflow, so the sign alone picks the limit: 10,000,000,000,000 seconds would be 10^19
  // microseconds and becomes the largest instant.
  if (__builtin_mul_overflow(seconds, kMicrosPerSecond, &micros))
    micros = seconds > 0 ? kRowMicrosMax : kRowMicrosMin;
  return RowValue::integer(micros);
}

QlResult<RowValue> eval_to_date(const RowValue& x) {
  const int64_t instant = ZV_TRY(instant_argument(x, "to_date(t)"));
  // The day's start is found with checked arithmetic: before the smallest instant it saturates.
  return RowValue::integer(ZV_TRY(truncate_to_unit(DatePart::Day, instant)));
}

QlResult<RowValue> eval_timestamp_text(bool date_only, const RowValue& t) {
  const int64_t instant = ZV_TRY(row_int_arg(t, "a declared timestamp"));
  return RowValue::text(date_only ? format_date_text(instant) : format_timestamp(instant));
}

QlResult<RowValue> eval_age(const RowValue& a, const RowValue& b) {
  const int64_t left = ZV_TRY(row_int_arg(a, "age(a, b)"));
  // The left operand is read first, so its error wins when both are bad.
  const int64_t right = ZV_TRY(row_int_arg(b, "age(a, b)"));
  int64_t difference = 0;
  if (__builtin_sub_overflow(left, right, &difference))
    return std::unexpected(bigint_out_of_range());
  return RowValue::integer(difference);
}

QlResult<RowValue> eval_row_add(const RowValue& a, const RowValue& b) {
  const int64_t left = ZV_TRY(arithmetic_operand(a));
  const int64_t right = ZV_TRY(arithmetic_operand(b));
  int64_t sum = 0;
  if (__builtin_add_overflow(left, right, &sum)) return std::unexpected(bigint_out_of_range());
  return RowValue::integer(sum);
}

QlResult<RowValue> eval_row_sub(const RowValue& a, const RowValue& b) {
  const int64_t left = ZV_TRY(arithmetic_operand(a));
  const int64_t right = ZV_TRY(arithmetic_operand(b));
  int64_t difference = 0;
  // Operand order gives the sign: 5 - 7 is -2. The smallest 64-bit value minus 1 has no result and
  // fails.
  if (__builtin_sub_overflow(left, right, &difference))
    return std::unexpected(bigint_out_of_range());
  return RowValue::integer(difference);
}

QlResult<RowValue> eval_days(const RowValue& days) {
  const int64_t count = ZV_TRY(arithmetic_operand(days));
  int64_t micros = 0;
  // Two days become 172,800,000,000 microseconds; the range ends after 106,751,991 days either
  // way.
  if (__builtin_mul_overflow(count, kMicrosPerDay, &micros))
    return std::unexpected(bigint_out_of_range());
  return RowValue::integer(micros);
}

QlResult<RowValue> eval_whole(const RowValue& value, std::string_view subject) {
  if (value.kind() == RowValue::Kind::Int) return value;
  if (value.kind() == RowValue::Kind::Float) {
    auto whole = row_int_arg(value, kRowArithmeticName);
    // A failed read falls through to the refusal below, which opens with the caller's subject and
    // so differs from arithmetic_refusal.
    if (whole) return RowValue::integer(*whole);
  }
  return std::unexpected(
      QlError::sqlstate(kernel::str_cat(subject, " and holds ", value.describe(), ", and ",
                                        kRowArithmeticName, " ", kRowArithmeticTakes),
                        "42883"));
}

QlError arithmetic_refusal(const RowValue& value) {
  return QlError::sqlstate(kernel::str_cat(kRowArithmeticName, " ", kRowArithmeticTakes,
                                           ", and the row holds ", value.describe()),
                           "42883");
}

}  // namespace zorvial::lang
