// The civil calendar against std::chrono's, over random days of both eras and the edges of the
// instant range.
#include "lang/src/functions/civil_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

namespace zorvial::lang {
namespace civil_date_test {

namespace chrono = std::chrono;

// Converts a day count from 1970-01-01 with the standard library alone, so the expected date
// shares no arithmetic with civil_from_days.
CivilDate chrono_date(int64_t day) {
  const chrono::year_month_day date{chrono::sys_days{chrono::days{day}}};
  return {int{date.year()}, unsigned{date.month()}, unsigned{date.day()}};
}

TEST(CivilDate, AgreesWithChronoOnEveryKindOfDay) {
  // std::chrono's years reach ±32,767; the days around the epoch, leap days and era edges
  // are the ones a wrong floor division or March-first shift gets wrong.
  std::vector<int64_t> days = {0, -1, 1, -719'468, -719'469, 59, 60, 11'016, 10'957, -141'427};
  // The fixed seed draws the same days on every run with the same standard library, so a failure
  // repeats.
  std::mt19937_64 random(0x0c1711);
  // 11,000,000 days are about 30,117 years, which keeps the drawn years near -28,147 to 32,087,
  // inside what chrono can hold.
  std::uniform_int_distribution<int64_t> any_day(-11'000'000, 11'000'000);
  for (int n = 0; n < 200'000; ++n) days.push_back(any_day(random));
  for (int64_t day : days) {
    const CivilDate date = civil_from_days(day);
    ASSERT_EQ(date, chrono_date(day)) << day;
    ASSERT_EQ(days_from_civil(date.year, date.month, date.day), day) << day;
  }
}

TEST(CivilDate, AstronomicalYearsAndLeapRules) {
  struct Case {
    CivilDate date;
    int64_t day;
  };
  // Year 0 exists and follows year -1, so -719'529 and -719'528 are neighbours across that
  // boundary. 1900 has no leap day, so 28 February and 1 March are one day apart, while 2000 has
  // one.
  const Case cases[] = {
      {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},     {{2000, 2, 29}, 11'016},
      {{2000, 3, 1}, 11'017}, {{1900, 3, 1}, -25'508},  {{1900, 2, 28}, -25'509},
      {{0, 1, 1}, -719'528},  {{-1, 12, 31}, -719'529}, {{0, 2, 29}, -719'469},
      {{2024, 1, 2}, 19'724},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.day) << c.day;
    EXPECT_EQ(civil_from_days(c.day), c.date) << c.day;
  }
}

TEST(CivilDate, EveryInstantSplitsAndReadsBack) {
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
  for (int64_t instant : {kLowest, kLowest + 1, int64_t{-1}, int64_t{0}, kHighest}) {
    const DayAndTime split = split_instant(instant);
    ASSERT_GE(split.time_of_day, 0) << instant;
    ASSERT_LT(split.time_of_day, kMicrosPerDay) << instant;
    const CivilDate date = civil_from_days(split.day);
    EXPECT_EQ(days_from_civil(date.year, date.month, date.day), split.day) << instant;
  }
  // The split floors: one microsecond before the epoch is the last microsecond of day -1, where
  // division towards zero would give day 0 and a negative time.
  EXPECT_EQ(split_instant(-1).day, -1);
  EXPECT_EQ(split_instant(-1).time_of_day, kMicrosPerDay - 1);
  // These years are beyond chrono's range, so the expected dates are written out.
  EXPECT_EQ(civil_from_days(split_instant(kHighest).day), (CivilDate{294'247, 1, 10}));
  EXPECT_EQ(civil_from_days(split_instant(kLowest).day), (CivilDate{-290'308, 12, 21}));
}

}  // namespace civil_date_test
}  // namespace zorvial::lang
