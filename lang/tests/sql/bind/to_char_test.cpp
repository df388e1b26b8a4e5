// to_char: the six templates over chosen instants and against std::chrono's calendar for random
// instants of both eras, and every other template refused whole.
#include "lang/src/sql/bind/to_char.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/timestamp_text.h"

namespace zorvial::lang {
namespace to_char_test {

namespace chrono = std::chrono;

constexpr const char* kTemplates[] = {"YYYY",    "YYYY-MM",    "YYYY-MM-DD",
                                      "HH24:MI", "HH24:MI:SS", "YYYY-MM-DD HH24:MI:SS"};

std::string refusal(const std::string& format) {
  return "unsupported: to_char(t, '" + format +
         "'): QL_CONTRACT §4.2 names the templates `YYYY-MM-DD`, `YYYY-MM`, `YYYY`, `HH24:MI`, "
         "`HH24:MI:SS` and `YYYY-MM-DD HH24:MI:SS`; a general Postgres template is a formatting "
         "language with no atomic here";
}

std::string answer(int64_t instant, const std::string& format) {
  QlResult<std::string> text = to_char(instant, format);
  return text ? *text : text.error().display();
}

TEST(ToChar, WritesTheSixTemplates) {
  // 2024-03-05 10:11:12 UTC; 1969-12-31 23:59:59.5; year 1 BC is 0 and the year before it -1.
  constexpr int64_t kMarch = 1709633472000000;
  constexpr int64_t kHalfSecondBefore = -500000;
  const int64_t year_minus_one = days_from_civil(-1, 7, 4) * kMicrosPerDay + kMicrosPerHour;
  struct Case {
    int64_t instant;
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {kMarch, "YYYY", "2024"},
      {kMarch, "YYYY-MM", "2024-03"},
      {kMarch, "YYYY-MM-DD", "2024-03-05"},
      {kMarch, "HH24:MI", "10:11"},
      {kMarch, "HH24:MI:SS", "10:11:12"},
      {kMarch, "YYYY-MM-DD HH24:MI:SS", "2024-03-05 10:11:12"},
      {kHalfSecondBefore, "YYYY-MM-DD HH24:MI:SS", "1969-12-31 23:59:59"},
      {0, "YYYY-MM-DD HH24:MI:SS", "1970-01-01 00:00:00"},
      {-1, "HH24:MI:SS", "23:59:59"},
      {year_minus_one, "YYYY-MM-DD HH24:MI:SS", "-001-07-04 01:00:00"},
      {days_from_civil(12345, 1, 2) * kMicrosPerDay, "YYYY-MM-DD", "12345-01-02"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.instant, c.format), c.text) << c.format;
}

// At the ends of the instant range the full template is the timestamp writer's text, read to
// the whole second.
TEST(ToChar, TheEndsOfTheRangeMatchTheTimestampWriter) {
  for (int64_t instant :
       {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1, int64_t{-1},
        int64_t{0}, std::numeric_limits<int64_t>::max()}) {
    std::string expected = format_timestamp(instant);
    expected = expected.substr(0, expected.find_last_of(".Z"));
    expected = expected.substr(0, expected.rfind('.'));
    expected[expected.rfind('T')] = ' ';
    EXPECT_EQ(answer(instant, "YYYY-MM-DD HH24:MI:SS"), expected) << instant;
  }
}

TEST(ToChar, RefusesEveryOtherTemplate) {
  for (const char* format :
       {"DD/MM/YYYY", "yyyy", "YYYY-MM-DD ", "", "HH:MI", "YYYY-MM-DDTHH24:MI"})
    EXPECT_EQ(answer(0, format), refusal(format)) << format;
}

// The text std::chrono's calendar gives the instant in `format`.
std::string chrono_text(int64_t instant, const std::string& format) {
  const chrono::sys_time<chrono::microseconds> time{chrono::microseconds{instant}};
  const chrono::sys_days day = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss clock{time - day};
  char year[16], month[8], day_of_month[8], hour[8], minute[8], second[8];
  std::snprintf(year, sizeof year, "%04d", int{date.year()});
  std::snprintf(month, sizeof month, "%02u", unsigned{date.month()});
  std::snprintf(day_of_month, sizeof day_of_month, "%02u", unsigned{date.day()});
  std::snprintf(hour, sizeof hour, "%02d", static_cast<int>(clock.hours().count()));
  std::snprintf(minute, sizeof minute, "%02d", static_cast<int>(clock.minutes().count()));
  std::snprintf(second, sizeof second, "%02d", static_cast<int>(clock.seconds().count()));
  const std::string ymd = std::string(year) + "-" + month + "-" + day_of_month;
  const std::string hms = std::string(hour) + ":" + minute + ":" + second;
  if (format == "YYYY") return year;
  if (format == "YYYY-MM") return std::string(year) + "-" + month;
  if (format == "YYYY-MM-DD") return ymd;
  if (format == "HH24:MI") return std::string(hour) + ":" + minute;
  if (format == "HH24:MI:SS") return hms;
  return ymd + " " + hms;
}

TEST(ToChar, AgreesWithChrono) {
  // std::chrono's years reach ±32,767.
  const int64_t first = days_from_civil(-32'000, 1, 1) * kMicrosPerDay;
  const int64_t last = days_from_civil(32'000, 1, 1) * kMicrosPerDay;
  std::mt19937_64 random(0x7c4a);
  std::uniform_int_distribution<int64_t> any(first, last);
  std::uniform_int_distribution<int64_t> near_epoch(-100 * kMicrosPerDay, 100 * kMicrosPerDay);
  for (int n = 0; n < 20'000; ++n) {
    const int64_t instant = n % 2 ? any(random) : near_epoch(random);
    for (const char* format : kTemplates)
      ASSERT_EQ(answer(instant, format), chrono_text(instant, format)) << instant << " " << format;
  }
}

}  // namespace to_char_test
}  // namespace zorvial::lang
