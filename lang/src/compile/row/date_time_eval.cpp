/*
 * Evaluates date and time functions over instants held as signed 64-bit microsecond counts. Each
 * evaluator first turns its arguments into integers, returning at the first failure, then hands
 * the instant to the calendar and text helpers or does the arithmetic itself. Sums, differences
 * and the scaling of seconds clamp at the ends of int64 instead of wrapping.
 */
#include "lang/src/compile/row/date_time_eval.h"

#include <cstdint>
#include <limits>

#include "lang/src/compile/functions/date_units.h"
#include "lang/src/compile/row/to_char.h"
#include "lang/src/compile/row/value/row_arg.h"
#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/timestamp_text.h"

namespace zorvial::lang {

namespace {

constexpr int64_t kRowMicrosMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kRowMicrosMin = std::numeric_limits<int64_t>::min();

// Signed overflow is undefined in C++, so the builtin detects it and the sign of b picks the end:
// a sum can pass the top only when b is positive. The maximum plus 1 stays the maximum, and the
// minimum plus -1 stays the minimum.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kRowMicrosMax : kRowMicrosMin;
  return sum;
}

// Subtracting a negative moves upward, so the test on b is the reverse of the one in
// saturating_add: 0 minus the minimum overflows with b below zero and gives the maximum.
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kRowMicrosMax : kRowMicrosMin;
  return difference;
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

// Unlike extraction, truncation can itself fail, so its result is unwrapped as well.
QlResult<RowValue> eval_trunc(DatePart unit, const RowValue& t) {
  const int64_t instant = ZV_TRY(row_int_arg(t, "date_trunc(u, t)"));
  return RowValue::integer(ZV_TRY(truncate_to_unit(unit, instant)));
}

QlResult<RowValue> eval_to_char(const RowValue& t, std::string_view format) {
  const int64_t instant = ZV_TRY(row_int_arg(t, "to_char(t, f)"));
  return RowValue::text(ZV_TRY(to_char(instant, format)));
}

QlResult<RowValue> eval_to_timestamp(const RowValue& x) {
  // A text already names an instant and skips the scaling below. A number counts seconds here,
  // while eval_to_date takes its number as microseconds.
  if (x.kind() == RowValue::Kind::Text)
    return RowValue::integer(ZV_TRY(parse_timestamp(x.as_text())));
  const int64_t seconds = ZV_TRY(row_int_arg(x, "to_timestamp(seconds)"));
  int64_t micros = 0;
  // 2 seconds become 2000000. A product outside int64 clamps by the sign of seconds; zero cannot
  // overflow, so the two-way choice is enough.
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

// The answer is a plain microsecond count, a minus b: 5000000 and 2000000 give 3000000, and the
// result is negative when a is the earlier instant.
QlResult<RowValue> eval_age(const RowValue& a, const RowValue& b) {
  const int64_t left = ZV_TRY(row_int_arg(a, "age(a, b)"));
  const int64_t right = ZV_TRY(row_int_arg(b, "age(a, b)"));
  return RowValue::integer(saturating_sub(left, right));
}

QlResult<RowValue> eval_date_add(const RowValue& a, const RowValue& b) {
  const int64_t left = ZV_TRY(row_int_arg(a, "date arithmetic"));
  const int64_t right = ZV_TRY(row_int_arg(b, "date arithmetic"));
  return RowValue::integer(saturating_add(left, right));
}

QlResult<RowValue> eval_date_sub(const RowValue& a, const RowValue& b) {
  const int64_t left = ZV_TRY(row_int_arg(a, "date arithmetic"));
  const int64_t right = ZV_TRY(row_int_arg(b, "date arithmetic"));
  return RowValue::integer(saturating_sub(left, right));
}

}  // namespace zorvial::lang
