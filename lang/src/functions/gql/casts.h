// GQL casts and the text form of values.
//
// Dates and timestamps are integers at run time (microseconds since 1970-01-01 00:00 UTC), so a
// cast to DATE or TIMESTAMPTZ gives an integer, and the text of such a value is its number.
// Errors are Sqlstate QlErrors: 42804 for the text of a kind without one, 42846 "cannot cast {}
// to {}" for a refused pair, 22P02 "invalid input syntax for type {}: \"{}\"" for text that does
// not read as the target, 22003 "bigint out of range", 22007 for text that is not a date or
// timestamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// Cast target codes: 0 TEXT, 1 BIGINT, 2 DOUBLE PRECISION, 3 BOOLEAN, 4 JSONB, 5 DATE,
// 6 TIMESTAMPTZ; named in messages "text", "bigint", "double precision", "boolean", "jsonb",
// "date", "timestamptz".
inline constexpr uint8_t kGqlCastTargets = 7;

// The text form of a boolean ("true", "false"), an integer (decimal), a float (the shortest
// round-trip digits, positional, without an exponent and without a fraction when whole: 1.0 is
// "1", -0.0 "-0", 1.5e-7 "0.00000015"; "NaN", "inf", "-inf") or a text (itself). Error: 42804
// "{} takes text and was given {}" with `operation` (the function or operator that asked:
// "LOWER", "CONCAT", "||") and the kind name, for every other kind, NULL included.
[[nodiscard]] QlResult<std::string> gql_value_text(const engine::GqlValue& value,
                                                   std::string_view operation = "::text");

// CAST(value AS target). Float to BIGINT rounds half away from zero; text is trimmed of
// Unicode white space before it is read as a number or a boolean word; DATE is the UTC midnight
// that begins the value's day. REQUIRES: value is not NULL (a NULL operand gives NULL before
// this runs); target < kGqlCastTargets.
[[nodiscard]] QlResult<engine::GqlValue> cast_text(const engine::GqlValue& value, uint8_t target);

}  // namespace zorvial::lang
