// This folder: the built-in functions, evaluated; their names, arities and kinds are the
// registry's (lang/src/registry/), and an evaluator is keyed by the entry. The scalar functions
// of SQL row values that stand on their own: the civil calendar (this file), the text forms of
// timestamps and dates (timestamp_text.h), the signed decimal reader (signed_integer_text.h) and
// the character routines of the text functions (text_chars.h); nothing of these reads the
// clock, the catalog or a row. Beside them the date, time and text functions the binder and the row
// evaluator call (date_units.h); the GQL function library in gql/ and pgcrypto in pgcrypto/.
//
// Instants are signed 64-bit microseconds since 1970-01-01T00:00:00 UTC. Calendar arithmetic
// is UTC on the proleptic Gregorian calendar with astronomical years (the year before 1 is 0).
// (1) Splitting an instant uses floor division: the day of -1 is -1 (1969-12-31) and its time
//     of day is 86,399,999,999; every time of day lies in 0 .. 86,399,999,999.
// (2) days_from_civil and civil_from_days count whole 400-year eras (146,097 days) from
//     0000-03-01, so they are exact, and inverse to each other, for every day an instant can
//     name (about ±292,000 years).
#pragma once

#include <cstdint>

namespace zorvial::lang {

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
inline constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
inline constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

struct CivilDate {
  int64_t year = 1970;
  uint32_t month = 1;  // 1 ..= 12
  uint32_t day = 1;    // 1 ..= 31
  bool operator==(const CivilDate&) const = default;
};

// An instant split by (1).
struct DayAndTime {
  int64_t day = 0;          // days since 1970-01-01
  int64_t time_of_day = 0;  // microseconds since that day's midnight
};

// Floor division and its non-negative remainder. REQUIRES: divisor > 0.
inline int64_t floor_div(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}
inline int64_t floor_mod(int64_t value, int64_t divisor) {
  const int64_t remainder = value % divisor;
  return remainder < 0 ? remainder + divisor : remainder;
}

inline DayAndTime split_instant(int64_t instant) {
  return {floor_div(instant, kMicrosPerDay), floor_mod(instant, kMicrosPerDay)};
}

// The day number of a date. Month and day out of their ranges are not checked: the result is
// then the arithmetic continuation (callers that read text compare the round trip).
// REQUIRES: |year| below 2^40, so nothing overflows.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);

// The date of a day number. REQUIRES: |day| below 2^50.
CivilDate civil_from_days(int64_t day);

}  // namespace zorvial::lang
