#include "lang/src/functions/civil_date.h"

namespace zorvial::lang {

// The computational year starts on 1 March, so the leap day ends it: a year of the era is
// year - 1 for January and February, and the day of that year counts from 1 March.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floor_div(y, 400);
  const int64_t year_of_era = y - era * 400;  // 0 ..= 399
  const int64_t m = month;
  const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + int64_t{day} - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719,468 days lie from 0000-03-01 to 1970-01-01.
  return era * 146'097 + day_of_era - 719'468;
}

CivilDate civil_from_days(int64_t day) {
  const int64_t z = day + 719'468;
  const int64_t era = floor_div(z, 146'097);
  const int64_t day_of_era = z - era * 146'097;  // 0 ..= 146,096
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;  // 0 = March .. 11 = February
  const auto month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  const auto day_of_month = static_cast<uint32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day_of_month};
}

}  // namespace zorvial::lang
