// These files: the date, time and text functions that range folding and row evaluation share
// (this file and text_functions.h), and the text functions and geometry accessors as row
// expressions evaluate them (text_func_eval.h, geometry_accessors.h). Pure functions: none reads
// the clock, the catalog or the parameters.
//
// The units of date_trunc and EXTRACT are the parser's DatePart values, printed in lower case
// (year, month, day, hour, minute, second, dow, epoch). Instants are microseconds since 1970
// UTC on the proleptic Gregorian calendar, split with floor division (functions/civil_date.h).
#pragma once

#include <cstdint>
#include <optional>

#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

// The length in microseconds of a unit of fixed length (day, hour, minute; second for any
// other unit).
int64_t fixed_unit_micros(DatePart unit);

// The start of the unit holding `instant`: 1 January 00:00 of its year, the first of its month,
// its midnight, or its whole hour, minute or second, rounding down before 1970 too. A start
// before the smallest instant (only in the first partial unit of the range) is the smallest
// instant. dow and epoch are the unsupported error "date_trunc('{}', t): `{}` is an EXTRACT
// field, not a truncation unit" with the unit in both places.
[[nodiscard]] QlResult<int64_t> truncate_to_unit(DatePart unit, int64_t instant);

// The start of the unit after the one `truncated` starts (REQUIRES: `truncated` is such a
// start): 1 January of the next year, the first of the next month, or one day, hour, minute or
// second later. Nothing when that start lies past the largest instant, so a range ending there
// has no upper bound. dow and epoch are the unsupported error "`{}` is an EXTRACT field, not a
// truncation unit".
[[nodiscard]] QlResult<std::optional<int64_t>> next_unit_start(DatePart unit, int64_t truncated);

// The field of `instant`: the astronomical year (1 BC is 0), month 1..12, day 1..31, hour
// 0..23, minute 0..59, whole second 0..59, day of week (Sunday 0; 1970-01-01 is 4), or epoch
// seconds floor(instant / 1,000,000).
int64_t extract_micros(DatePart unit, int64_t instant);

}  // namespace zorvial::lang
