// The text forms of timestamps and dates: the one reader of timestamp literals and parameters
// and the one writer every answer, group key and message uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// The instant a timestamp text names. The grammar, over the text with Unicode White_Space
// trimmed from both ends (positions are bytes from 0):
//   date   YYYY-MM-DD: "-" at 4 and 7; the year four digits or a sign and three ("-" makes it
//          negative), month and day two digits or a sign and one; month 1..12, day 1..31, and
//          the date must exist (2023-02-29 does not).
//   time   only when byte 10 is ' ', 'T' or 't': HH:MM, then optionally :SS, then (after
//          seconds only) '.' and one or more digits of which the first 9 are read (scaled to
//          microseconds, extra digits truncated; a tenth digit is left over and refused).
//          Hour < 24, minute < 60, second < 61 (second 60 rolls into the next minute).
//   zone   what follows: nothing or "Z"/"z" for UTC, or '+'/'-' and an offset HH:MM, HHMM or HH
//          (chosen by length), subtracted to give UTC. Nothing may follow the zone.
// Any other text is the parameter error "`{}` is not an ISO-8601 or Postgres date/time literal:
// write YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset" with the
// text as passed in. Fields never hold a sign of their own beyond the ones named, except that a
// two-byte field may be a '+' and one digit; a negative month, day, hour, minute or second is
// refused.
[[nodiscard]] QlResult<int64_t> parse_timestamp(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, with ".ffffff" before the Z only when the microseconds are not
// zero. The year has at least four characters, a minus sign counted among them (-001); every
// other field two digits. Instant -1 is 1969-12-31T23:59:59.999999Z.
std::string format_timestamp(int64_t instant);

// "YYYY-MM-DD" of the instant's UTC day, the year written as format_timestamp writes it.
std::string format_date_text(int64_t instant);

}  // namespace zorvial::lang
