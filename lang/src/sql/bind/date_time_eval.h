// The date and time kinds of a row expression over already evaluated, non-null arguments.
// Instants, dates and intervals are Int microseconds (a date is its midnight UTC). Each kind
// reads its arguments with the whole-number conversion under its own name, left operand first;
// only to_timestamp, to_date and ::date read text, with parse_timestamp. Conversions saturate a
// value they read (to_timestamp's seconds, a day, month or year start before the smallest
// instant); arithmetic (`+`, `-`, age, whole days) whose result passes the signed 64-bit range
// fails with 22003 "bigint out of range" and never stores a limit in its place.
#pragma once

#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

// Int of extract_micros; t named "EXTRACT(... FROM t)".
[[nodiscard]] QlResult<RowValue> eval_extract(DatePart unit, const RowValue& t);

// Int of truncate_to_unit (with its dow and epoch refusal); t named "date_trunc(u, t)".
[[nodiscard]] QlResult<RowValue> eval_trunc(DatePart unit, const RowValue& t);

// Text of to_char (with its template refusal); t named "to_char(t, f)".
[[nodiscard]] QlResult<RowValue> eval_to_char(const RowValue& t, std::string_view format);

// Int: a Text read by parse_timestamp; otherwise whole seconds ("to_timestamp(seconds)") times
// 1,000,000.
[[nodiscard]] QlResult<RowValue> eval_to_timestamp(const RowValue& x);

// Int of the midnight UTC starting the day of x: a Text read by parse_timestamp, otherwise a
// whole number ("to_date(t)"). The evaluation of both to_date and ::date.
[[nodiscard]] QlResult<RowValue> eval_to_date(const RowValue& x);

// Text of a declared date/time column's stored microseconds ("a declared timestamp"): the date
// alone (YYYY-MM-DD) when `date_only`, else format_timestamp's text.
[[nodiscard]] QlResult<RowValue> eval_timestamp_text(bool date_only, const RowValue& t);

// What row arithmetic is called and takes, as its refusals say it.
inline constexpr std::string_view kRowArithmeticName = "row arithmetic (`+`, `-`)";
inline constexpr std::string_view kRowArithmeticTakes =
    "takes whole numbers: BIGINT or INTEGER values, a DATE with a whole number of days, a DATE "
    "or TIMESTAMP[TZ] with an INTERVAL";

// Int of a - b ("age(a, b)"); 22003 "bigint out of range" past the 64-bit range.
[[nodiscard]] QlResult<RowValue> eval_age(const RowValue& a, const RowValue& b);

// Int of a + b and a - b: Int operands, or a Float with no fraction read as its whole number;
// any other operand is arithmetic_refusal's; 22003 "bigint out of range" past the 64-bit range.
[[nodiscard]] QlResult<RowValue> eval_row_add(const RowValue& a, const RowValue& b);
[[nodiscard]] QlResult<RowValue> eval_row_sub(const RowValue& a, const RowValue& b);

// Int of a whole number of days in microseconds (the days a DATE is moved by); the operand as
// eval_row_add reads it; 22003 "bigint out of range" past the 64-bit range.
[[nodiscard]] QlResult<RowValue> eval_days(const RowValue& days);

// Int of an arithmetic operand that may hold a fraction: an Int as it is, a Float with no
// fraction as its whole number; any other value fails with 42883 "{subject} and holds {}, and
// row arithmetic (`+`, `-`) takes whole numbers: ..." with the value's description.
[[nodiscard]] QlResult<RowValue> eval_whole(const RowValue& value, std::string_view subject);

// 42883 "row arithmetic (`+`, `-`) takes whole numbers: ..., and the row holds {}" with the
// value's description.
QlError arithmetic_refusal(const RowValue& value);

}  // namespace zorvial::lang
