// The timestamp reader and writer: the grammar's accepted and refused forms, the writer against
// std::chrono, and the writer read back by the reader.
#include "lang/src/functions/timestamp_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "lang/src/functions/civil_date.h"

namespace zorvial::lang {
namespace timestamp_text_test {

namespace chrono = std::chrono;

// Midnight UTC at the start of 2024-01-02, in microseconds since 1970-01-01; the expected instants
// below are mostly offsets from it.
constexpr int64_t k20240102 = 1'704'153'600'000'000;

// The message quotes the text exactly as given, with blanks and stray bytes in place.
std::string refusal(const std::string& text) {
  return "parameter: `" + text +
         "` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, or YYYY-MM-DD "
         "HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset";
}

TEST(TimestampText, ReadsTheDateTimeAndZoneForms) {
  struct Case {
    std::string text;
    int64_t instant;
  };
  const int64_t ten = k20240102 + 10 * kMicrosPerHour;
  // A zone offset is subtracted to reach UTC: 10:00+05:30 is 04:30, and 10:00-01:30 is 11:30.
  // Second 60 is accepted and rolls over, so 23:59:60 is the next midnight. Fraction digits past
  // the sixth are cut and not rounded: .1234567 gives 123456 microseconds. Surrounding blanks may
  // be Unicode ones, here an ideographic and a no-break space. A plus sign may take one of a
  // field's two places, as in +1.
  const Case cases[] = {
      {"2024-01-02", k20240102},
      {" 2024-01-02 ", k20240102},
      {"\xe3\x80\x80"
       "2024-01-02\xc2\xa0",
       k20240102},
      {"2024-01-02Z", k20240102},
      {"2024-01-02+00:00", k20240102},
      {"2024-01-02T10:00", ten},
      {"2024-01-02t10:00z", ten},
      {"2024-01-02 10:00:00", ten},
      {"2024-01-02 10:00:00.000000Z", ten},
      {"2024-01-02T10:00+05:30", k20240102 + 4 * kMicrosPerHour + 30 * kMicrosPerMinute},
      {"2024-01-02T10:00:00+0530", k20240102 + 4 * kMicrosPerHour + 30 * kMicrosPerMinute},
      {"2024-01-02T10:00:00+05", k20240102 + 5 * kMicrosPerHour},
      {"2024-01-02T10:00:00-01:30", ten + 90 * kMicrosPerMinute},
      {"2024-02-29", k20240102 + 58 * kMicrosPerDay},
      {"2024-01-02T23:59:60", k20240102 + kMicrosPerDay},
      {"2024-01-02T10:00:00.5", ten + 500'000},
      {"2024-01-02T10:00:00.1234567", ten + 123'456},
      {"2024-01-02T10:00:00.123456789Z", ten + 123'456},
      {"2024-+1-+2", k20240102},
      {"1969-12-31 23:59:59.999999", -1},
      {"-001-01-01", -62'198'755'200'000'000},
      {"0000-03-01", -719'468 * kMicrosPerDay},
  };
  for (const Case& c : cases) {
    QlResult<int64_t> read = parse_timestamp(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().display();
    EXPECT_EQ(*read, c.instant) << c.text;
  }
}

TEST(TimestampText, RefusesEveryTextOutsideTheGrammarWithTheTextAsPassed) {
  // Several rows sit just past an accepted form: second 61 where 60 is read, ten fraction digits
  // where nine are, a one-digit offset where two are, and a blank before the offset. Days are
  // checked against the month and the leap year, so 2023-02-29 fails. The last row starts with a
  // blank, which the message must still show.
  const std::string texts[] = {
      "",
      "2024-01-0",
      "2024/01/02",
      "2024-01-02 10:00:00 +01:00",
      "2023-02-29",
      "2024-04-31",
      "2024-13-01",
      "2024-00-10",
      "2024-01-00",
      "2024-01-02T24:00",
      "2024-01-02T10:60",
      "2024-01-02T10:00:61",
      "2024-01-02T-1:00",
      "2024-01-02T10:00:00.",
      "2024-01-02T10:00:00.1234567890",
      "2024-01-02T10:00.5",
      "2024-01-02T10",
      "2024-01-02T",
      "2024-01-02x",
      "2024-01-02+5",
      "2024-01-02+05:3",
      "2024-01-02+05300",
      "2024-01-02Zx",
      "2024-01-02ZZ",
      "20x4-01-02",
      "2024-\xc3\xa9-02",
      "\xc3\xa9\xc3\xa9-01-02",
      " 2024-01-02T10:00:00 x",
  };
  for (const std::string& text : texts) {
    QlResult<int64_t> read = parse_timestamp(text);
    ASSERT_FALSE(read) << text << " read as " << *read;
    EXPECT_EQ(read.error().display(), refusal(text));
  }
}

TEST(TimestampText, WritesTheFractionOnlyWhenThereIsOne) {
  struct Case {
    int64_t instant;
    std::string timestamp;
    std::string date;
  };
  // Instants before 1970 round down to their day: -1 is the last microsecond of 1969-12-31, where
  // division toward zero would give 1970-01-01. Years are padded to four places with the sign
  // included, hence -001. The two limits of int64_t show that longer years are written in full.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "1970-01-01"},
      {-1, "1969-12-31T23:59:59.999999Z", "1969-12-31"},
      {1'700'000'000'000'000, "2023-11-14T22:13:20Z", "2023-11-14"},
      {k20240102 + 1, "2024-01-02T00:00:00.000001Z", "2024-01-02"},
      {-62'198'755'200'000'000, "-001-01-01T00:00:00Z", "-001-01-01"},
      {-719'528 * kMicrosPerDay, "0000-01-01T00:00:00Z", "0000-01-01"},
      {std::numeric_limits<int64_t>::max(), "294247-01-10T04:00:54.775807Z", "294247-01-10"},
      {std::numeric_limits<int64_t>::min(), "-290308-12-21T19:59:05.224192Z", "-290308-12-21"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_timestamp(c.instant), c.timestamp) << c.instant;
    EXPECT_EQ(format_date_text(c.instant), c.date) << c.instant;
  }
}

// The text std::chrono's calendar gives the instant, for years 0 to 9999.
std::string chrono_text(int64_t instant) {
  const chrono::sys_time<chrono::microseconds> time{chrono::microseconds{instant}};
  // Rounding down, not toward zero, keeps the time of day below non-negative for instants before
  // 1970.
  const chrono::sys_days day = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss clock{time - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()}, int(clock.hours().count()),
                int(clock.minutes().count()), static_cast<long long>(clock.seconds().count()));
  std::string out = text;
  // The fraction is left out entirely when it is zero and otherwise has six digits, so 5
  // microseconds is written .000005.
  if (const auto micros = clock.subseconds().count(); micros != 0) {
    std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(micros));
    out += text;
  }
  return out + "Z";
}

TEST(TimestampText, WriterAgreesWithChronoAndReadsBack) {
  // Both ends are included: from the start of year 0 to the last microsecond of year 9999. Within
  // these years the date takes exactly ten characters, which the substr(0, 10) below relies on.
  const int64_t first = days_from_civil(0, 1, 1) * kMicrosPerDay;
  const int64_t last = days_from_civil(10'000, 1, 1) * kMicrosPerDay - 1;
  // The fixed seed makes a run repeatable, so a failing instant comes up again.
  std::mt19937_64 random(0x7157);
  std::uniform_int_distribution<int64_t> any(first, last);
  // The bounds in seconds stay inside the range once multiplied back: `first` is a whole number of
  // days, and the positive `last` rounds down.
  std::uniform_int_distribution<int64_t> whole_seconds(first / kMicrosPerSecond,
                                                       last / kMicrosPerSecond);
  for (int n = 0; n < 100'000; ++n) {
    // Odd rounds draw any microsecond and even rounds a whole second. Drawn from microseconds
    // alone, the form without a fraction would come up about once in a million.
    const int64_t instant = n % 2 ? any(random) : whole_seconds(random) * kMicrosPerSecond;
    const std::string text = format_timestamp(instant);
    // ASSERT ends the test at the first mismatch, where EXPECT could report up to 100,000 of them.
    ASSERT_EQ(text, chrono_text(instant)) << instant;
    QlResult<int64_t> back = parse_timestamp(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, instant) << text;
    ASSERT_EQ(format_date_text(instant), text.substr(0, 10)) << instant;
  }
  // Negative four-character years read back too.
  const int64_t before_zero = days_from_civil(-999, 1, 1) * kMicrosPerDay;
  std::uniform_int_distribution<int64_t> negative_years(before_zero, first - 1);
  for (int n = 0; n < 10'000; ++n) {
    const int64_t instant = negative_years(random);
    QlResult<int64_t> back = parse_timestamp(format_timestamp(instant));
    ASSERT_TRUE(back) << format_timestamp(instant);
    ASSERT_EQ(*back, instant) << format_timestamp(instant);
  }
}

}  // namespace timestamp_text_test
}  // namespace zorvial::lang
