// date_trunc and EXTRACT units: the edges before 1970, leap years and astronomical years, the
// refusals of the EXTRACT-only fields, and every unit against std::chrono's calendar.
#include "lang/src/functions/date_units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>

#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/timestamp_text.h"

namespace zorvial::lang {
namespace date_units_test {

namespace chrono = std::chrono;

// Takes the parse result without testing it, so the literals passed here must be readable
// timestamps.
int64_t at(const char* text) { return *parse_timestamp(text); }

// EveryUnitAgreesWithChrono pairs these units by position with its starts and nexts arrays, so a
// change of order or length here must be made there too.
constexpr DatePart kTruncationUnits[] = {DatePart::Year, DatePart::Month,  DatePart::Day,
                                         DatePart::Hour, DatePart::Minute, DatePart::Second};

TEST(DateUnits, TruncatesAndStepsToTheUnitStart) {
  struct Case {
    DatePart unit;
    const char* instant;
    const char* start;
    const char* next;
  };
  // The rows before 1970 catch rounding towards zero: 1969-12-31T23:59:59.999999 is instant -1 and
  // must go down to 1969-12-31, not up to the epoch. Others carry December into the next year,
  // cross a leap February and step from year -1 to year 0.
  const Case cases[] = {
      {DatePart::Day, "1969-12-31T23:59:59.999999", "1969-12-31", "1970-01-01"},
      {DatePart::Month, "2024-02-29 13:14:15", "2024-02-01", "2024-03-01"},
      {DatePart::Month, "2024-12-01", "2024-12-01", "2025-01-01"},
      {DatePart::Year, "2024-07-04 01:02:03", "2024-01-01", "2025-01-01"},
      {DatePart::Year, "-001-06-01", "-001-01-01", "0000-01-01"},
      {DatePart::Month, "0000-02-29", "0000-02-01", "0000-03-01"},
      {DatePart::Hour, "1969-12-31T23:30:00", "1969-12-31T23:00", "1970-01-01"},
      {DatePart::Minute, "1969-12-31T23:59:30.5", "1969-12-31T23:59", "1970-01-01"},
      {DatePart::Second, "1969-12-31T23:59:59.5", "1969-12-31T23:59:59", "1970-01-01"},
  };
  for (const Case& c : cases) {
    QlResult<int64_t> start = truncate_to_unit(c.unit, at(c.instant));
    ASSERT_TRUE(start) << c.instant;
    // Both sides are formatted so that a mismatch prints as dates instead of microsecond counts.
    EXPECT_EQ(format_timestamp(*start), format_timestamp(at(c.start))) << c.instant;
    QlResult<std::optional<int64_t>> next = next_unit_start(c.unit, *start);
    // The outer result fails when the unit is refused and the inner optional is empty when no next
    // start fits, so both are tested before the double dereference.
    ASSERT_TRUE(next && *next) << c.instant;
    EXPECT_EQ(format_timestamp(**next), format_timestamp(at(c.next))) << c.instant;
  }
  EXPECT_EQ(*truncate_to_unit(DatePart::Day, -1), -86'400'000'000);
}

TEST(DateUnits, TheEndsOfTheInstantRangeSaturateOrHaveNoNextStart) {
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
  for (DatePart unit : kTruncationUnits) {
    QlResult<int64_t> low = truncate_to_unit(unit, kLowest);
    ASSERT_TRUE(low);
    // The lowest instant, -9,223,372,036,854,775,808, lies inside a second that starts at
    // -9,223,372,036,855,000,000, below the int64_t range. Even the smallest unit therefore has no
    // representable start, and the result saturates at the lowest instant itself.
    EXPECT_EQ(*low, kLowest) << date_part_lower_name(unit);
    QlResult<int64_t> high = truncate_to_unit(unit, kHighest);
    ASSERT_TRUE(high);
    EXPECT_LE(*high, kHighest);
    // The last whole second starts at 9,223,372,036,854,000,000; the next would be
    // 9,223,372,036,855,000,000, past the maximum. The answer is a successful result holding an
    // empty optional, not an error.
    EXPECT_EQ(*next_unit_start(unit, *high), std::nullopt) << date_part_lower_name(unit);
  }
}

TEST(DateUnits, ExtractFieldsAreNotTruncationUnits) {
  // Both functions refuse these units, but only truncate_to_unit quotes the date_trunc call in its
  // message, so the two texts are checked separately.
  for (DatePart unit : {DatePart::Dow, DatePart::Epoch}) {
    const std::string name = date_part_lower_name(unit);
    QlResult<int64_t> start = truncate_to_unit(unit, 0);
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().display(), "unsupported: date_trunc('" + name + "', t): `" + name +
                                           "` is an EXTRACT field, not a truncation unit");
    QlResult<std::optional<int64_t>> next = next_unit_start(unit, 0);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().display(),
              "unsupported: `" + name + "` is an EXTRACT field, not a truncation unit");
  }
}

TEST(DateUnits, ExtractsWholeFieldsWithFloorDivision) {
  struct Case {
    DatePart unit;
    int64_t instant;
    int64_t field;
  };
  // Days of the week count from Sunday as 0, so Thursday 1970-01-01 is 4. Epoch floors to whole
  // seconds: -1'000'000 is exactly -1, and one microsecond earlier is already -2. Second drops its
  // fraction, so 59.999999 gives 59, and instant -1 reads as 23:59 on a December day.
  const Case cases[] = {
      {DatePart::Dow, at("1970-01-01"), 4},
      {DatePart::Dow, at("1970-01-04"), 0},
      {DatePart::Dow, at("1969-12-31T23:59:59"), 3},
      {DatePart::Epoch, -1, -1},
      {DatePart::Epoch, -1'000'000, -1},
      {DatePart::Epoch, -1'000'001, -2},
      {DatePart::Second, at("2024-01-02 12:00:59.999999"), 59},
      {DatePart::Year, at("-001-12-31T23:59:59"), -1},
      {DatePart::Year, at("0000-01-01"), 0},
      {DatePart::Day, at("2024-02-29T08:00"), 29},
      {DatePart::Hour, -1, 23},
      {DatePart::Minute, -1, 59},
      {DatePart::Month, -1, 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_micros(c.unit, c.instant), c.field)
        << date_part_lower_name(c.unit) << " " << c.instant;
}

TEST(DateUnits, EveryUnitAgreesWithChrono) {
  using Micros = chrono::sys_time<chrono::microseconds>;
  // Stopping at year ±32,000 leaves room below chrono's limit of 32,767 for the year that nexts
  // adds.
  const int64_t first = days_from_civil(-32'000, 1, 1) * kMicrosPerDay;
  const int64_t last = days_from_civil(32'000, 1, 1) * kMicrosPerDay;
  std::mt19937_64 random(0xda7e);
  std::uniform_int_distribution<int64_t> any(first, last);
  for (int n = 0; n < 50'000; ++n) {
    const int64_t instant = any(random);
    const Micros time{chrono::microseconds{instant}};
    // floor, unlike duration_cast, goes to the earlier day for instants before 1970, which keeps
    // time - day from being negative when it is split into a clock below.
    const chrono::sys_days day = chrono::floor<chrono::days>(time);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss clock{time - day};
    // The calendar and clock starts have different precisions; this brings them to the microsecond
    // count since the epoch that the tested functions return.
    const auto micros_of = [](auto t) {
      return chrono::duration_cast<chrono::microseconds>(t.time_since_epoch()).count();
    };
    const int64_t starts[] = {
        micros_of(chrono::sys_days{date.year() / chrono::January / 1}),
        micros_of(chrono::sys_days{date.year() / date.month() / 1}),
        micros_of(day),
        micros_of(chrono::floor<chrono::hours>(time)),
        micros_of(chrono::floor<chrono::minutes>(time)),
        micros_of(chrono::floor<chrono::seconds>(time)),
    };
    // Adding a month to a year and month carries into the year, so December 2024 leads to January
    // 2025. The day is attached only afterwards, which avoids dates such as 31 February.
    const int64_t nexts[] = {
        micros_of(chrono::sys_days{(date.year() + chrono::years{1}) / chrono::January / 1}),
        micros_of(chrono::sys_days{(date.year() / date.month() + chrono::months{1}) / 1}),
        micros_of(day + chrono::days{1}),
        micros_of(chrono::floor<chrono::hours>(time) + chrono::hours{1}),
        micros_of(chrono::floor<chrono::minutes>(time) + chrono::minutes{1}),
        micros_of(chrono::floor<chrono::seconds>(time) + chrono::seconds{1}),
    };
    for (size_t unit = 0; unit < std::size(kTruncationUnits); ++unit) {
      const int64_t start = *truncate_to_unit(kTruncationUnits[unit], instant);
      ASSERT_EQ(start, starts[unit]) << instant << " " << unit;
      // The step is taken from the truncated start, as in the table test above, not from the
      // random instant.
      ASSERT_EQ(**next_unit_start(kTruncationUnits[unit], start), nexts[unit]) << instant;
    }
    ASSERT_EQ(extract_micros(DatePart::Year, instant), int{date.year()});
    ASSERT_EQ(extract_micros(DatePart::Month, instant), unsigned{date.month()});
    ASSERT_EQ(extract_micros(DatePart::Day, instant), unsigned{date.day()});
    ASSERT_EQ(extract_micros(DatePart::Hour, instant), clock.hours().count());
    ASSERT_EQ(extract_micros(DatePart::Minute, instant), clock.minutes().count());
    ASSERT_EQ(extract_micros(DatePart::Second, instant), clock.seconds().count());
    // c_encoding numbers Sunday 0 to Saturday 6, the same numbering as Dow.
    ASSERT_EQ(extract_micros(DatePart::Dow, instant), chrono::weekday{day}.c_encoding());
    ASSERT_EQ(extract_micros(DatePart::Epoch, instant),
              chrono::floor<chrono::seconds>(time).time_since_epoch().count());
  }
}

}  // namespace date_units_test
}  // namespace zorvial::lang
