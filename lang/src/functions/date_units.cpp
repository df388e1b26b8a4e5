/*
 * Finds the start of a calendar unit, the start of the next one, and single fields of an instant.
 * Days and shorter units have a fixed length and need only floor arithmetic; months and years
 * vary, so they go through the civil date and back. truncate_to_unit followed by next_unit_start
 * gives the half-open range of one unit. Both check for overflow: a start below the range is
 * clamped, a next start above it becomes nothing.
 */
#include "lang/src/functions/date_units.h"

#include <limits>

#include "core/kernel/src/base/str.h"
#include "lang/src/functions/civil_date.h"

namespace zorvial::lang {

namespace {

constexpr int64_t kSmallestInstant = std::numeric_limits<int64_t>::min();

// `day`'s midnight plus `offset`, or nothing when it leaves the instant range.
std::optional<int64_t> instant_of(int64_t day, int64_t offset) {
  int64_t midnight = 0;
  int64_t instant = 0;
  // Both builtins return true on overflow, so a wrapped value never leaves this function.
  if (__builtin_mul_overflow(day, kMicrosPerDay, &midnight) ||
      __builtin_add_overflow(midnight, offset, &instant))
    return std::nullopt;
  return instant;
}

bool is_extract_field(DatePart unit) { return unit == DatePart::Dow || unit == DatePart::Epoch; }

}  // namespace

int64_t fixed_unit_micros(DatePart unit) {
  switch (unit) {
    case DatePart::Day:
      return kMicrosPerDay;
    case DatePart::Hour:
      return kMicrosPerHour;
    case DatePart::Minute:
      return kMicrosPerMinute;
    default:
      return kMicrosPerSecond;
  }
}

QlResult<int64_t> truncate_to_unit(DatePart unit, int64_t instant) {
  if (is_extract_field(unit)) {
    const char* name = date_part_lower_name(unit);
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "date_trunc('", name, "', t): `", name, "` is an EXTRACT field, not a truncation unit")));
  }
  const DayAndTime split = split_instant(instant);
  if (unit == DatePart::Year || unit == DatePart::Month) {
    const CivilDate date = civil_from_days(split.day);
    const int64_t first = days_from_civil(date.year, unit == DatePart::Year ? 1 : date.month, 1);
    // The first day is never later than the instant, so leaving the range can only mean falling
    // below the smallest instant.
    return instant_of(first, 0).value_or(kSmallestInstant);
  }
  int64_t start = 0;
  // For the hour holding instant -1 the remainder is 3,599,999,999, so the start is
  // -3,600,000,000, one hour before 1970.
  if (__builtin_sub_overflow(instant, floor_mod(instant, fixed_unit_micros(unit)), &start))
    return kSmallestInstant;
  return start;
}

QlResult<std::optional<int64_t>> next_unit_start(DatePart unit, int64_t truncated) {
  if (is_extract_field(unit))
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "`", date_part_lower_name(unit), "` is an EXTRACT field, not a truncation unit")));
  if (unit == DatePart::Year || unit == DatePart::Month) {
    const CivilDate date = civil_from_days(split_instant(truncated).day);
    int64_t year = date.year;
    uint32_t month = 1;
    if (unit == DatePart::Year) {
      // The month is already 1, so a year step and a step from December both land on 1 January of
      // the next year.
      ++year;
    } else if (date.month == 12) {
      ++year;
    } else {
      month = date.month + 1;
    }
    return instant_of(days_from_civil(year, month, 1), 0);
  }
  int64_t next = 0;
  if (__builtin_add_overflow(truncated, fixed_unit_micros(unit), &next)) return std::nullopt;
  return next;
}

int64_t extract_micros(DatePart unit, int64_t instant) {
  const DayAndTime split = split_instant(instant);
  switch (unit) {
    case DatePart::Year:
      return civil_from_days(split.day).year;
    case DatePart::Month:
      return civil_from_days(split.day).month;
    case DatePart::Day:
      return civil_from_days(split.day).day;
    case DatePart::Hour:
      return split.time_of_day / kMicrosPerHour;
    case DatePart::Minute:
      // At 13:45 the division gives 825 whole minutes, and the remainder by 60 is 45.
      return split.time_of_day / kMicrosPerMinute % 60;
    case DatePart::Second:
      return split.time_of_day / kMicrosPerSecond % 60;
    case DatePart::Dow:
      // Day 0 was a Thursday, hence the 4. The floor remainder keeps earlier days in 0 to 6: day
      // -5 gives 6, a Saturday.
      return floor_mod(split.day + 4, 7);
    case DatePart::Epoch:
      // Rounds down, so instant -1 belongs to second -1 and not to second 0.
      return floor_div(instant, kMicrosPerSecond);
  }
  return 0;
}

}  // namespace zorvial::lang
