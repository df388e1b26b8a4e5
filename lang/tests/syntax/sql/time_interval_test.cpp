/*
 * Tests how interval literals fold to a signed 64-bit count of microseconds, how clock anchors
 * such as now() add up the intervals after them, and how date part names are matched. The helpers
 * tokenize a fragment, call one parser method and turn either outcome into a string. Much of the
 * table sits at the edges of the 64-bit range, where the parser has to report an overflow and not
 * wrap around.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {
namespace time_interval_test {

// INTERVAL <quoted> read at the start of the text: its microseconds, or the error.
std::string interval(std::string_view text) {
  // A tokenizer error is returned as text too, so a row can expect a failure from either stage.
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  auto micros = p.interval_literal();
  if (!micros) return micros.error().display();
  return std::to_string(*micros);
}

// The time anchor at the start of the text as "date_only offset", "none", or the error.
std::string anchor(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  auto read = p.time_anchor();
  if (!read) return read.error().display();
  // There are three outcomes: an error, a successful read that found no anchor, and an anchor. The
  // offset is reported with "none" to show that the parser has not moved, which leaves the tokens
  // for another reader.
  if (!*read) return "none at byte " + std::to_string(p.offset());
  return std::string((*read)->date_only ? "date " : "time ") + std::to_string((*read)->offset);
}

// A literal is a run of signed whole numbers, each with its unit, and the results are summed. A
// sign covers its own term only: '-3 days 4h' is -259200 + 14400 = -244800 seconds.
TEST(IntervalTest, TextsFoldToMicroseconds) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The NBSP literal is split before the 7 because a hex escape takes every hex digit after it and
  // would swallow that 7. Overflow has three separate messages: for a number too large to read,
  // for a number times its unit, as with 10000000000000 days, and for the sum of the terms.
  const std::vector<Case> cases = {
      {"INTERVAL '1 day'", "86400000000"},
      {"interval '  -3 days 4h '", "-244800000000"},
      {"INTERVAL '1day2hours'", "93600000000"},
      {"INTERVAL '+5 MS 3 us'", "5003"},
      {"INTERVAL '2 weeks 1 w'", "1814400000000"},
      {"INTERVAL '1 min 1 s 1 sec 1 secs'", "63000000"},
      {"INTERVAL '\xC2\xA0"
       "7 seconds\xE3\x80\x80'",
       "7000000"},  // NBSP and ideographic space
      {"INTERVAL '9223372036854775807 us'", "9223372036854775807"},
      {"INTERVAL '-9223372036854775808 us'", "-9223372036854775808"},
      {"INTERVAL '1 month'",
       "unsupported: interval '1 month': a month and a year are NOT fixed widths (28-31 days, "
       "365-366 days), so there is no constant to fold at prepare. QL_CONTRACT §4.2 folds an "
       "interval to microseconds; date_trunc('month'|'year', t) is the calendar-aware spelling "
       "and is accepted"},
      {"INTERVAL '2 y'",
       "unsupported: interval '2 y': a month and a year are NOT fixed widths (28-31 days, "
       "365-366 days), so there is no constant to fold at prepare. QL_CONTRACT §4.2 folds an "
       "interval to microseconds; date_trunc('month'|'year', t) is the calendar-aware spelling "
       "and is accepted"},
      {"INTERVAL '5'",
       "unsupported: interval '5': a magnitude needs a unit (microseconds, milliseconds, "
       "seconds, minutes, hours, days, weeks)"},
      {"INTERVAL '5 Fortnights'",
       "unsupported: interval '5 Fortnights': `fortnights` is not a fixed-width unit"},
      {"INTERVAL ''", "unsupported: interval '': no magnitude written"},
      {"INTERVAL '   '", "unsupported: interval '': no magnitude written"},
      {"INTERVAL 'day'", "unsupported: interval 'day': expected a whole number before the unit"},
      {"INTERVAL '1.5 hours'",
       "unsupported: interval '1.5 hours': a magnitude needs a unit (microseconds, "
       "milliseconds, seconds, minutes, hours, days, weeks)"},
      {"INTERVAL '1 day, 2 hours'",
       "unsupported: interval '1 day, 2 hours': expected a whole number before the unit"},
      {"INTERVAL '9223372036854775808 us'",
       "unsupported: interval '9223372036854775808 us': the magnitude does not fit i64"},
      {"INTERVAL '10000000000000 days'",
       "unsupported: interval '10000000000000 days': the magnitude overflows i64"},
      {"INTERVAL '9223372036854775807 us 1 us'",
       "unsupported: interval '9223372036854775807 us 1 us': the total overflows i64"},
      {"INTERVAL 5", "syntax error at byte 9: interval takes a quoted magnitude, found `5`"},
      {"'1 day'", "syntax error at byte 0: expected `INTERVAL`, found `'1 day'`"},
  };
  for (const Case& c : cases) EXPECT_EQ(interval(c.text), c.expected) << c.text;
}

TEST(TimeAnchorTest, AnchorsWithCheckedOffsets) {
  EXPECT_EQ(anchor("now()"), "time 0");
  EXPECT_EQ(anchor("CURRENT_DATE - INTERVAL '1 day'"), "date -86400000000");
  // The offsets accumulate from left to right: 1000000 - 2000000 = -1000000.
  EXPECT_EQ(anchor("current_timestamp() + INTERVAL '1 s' - INTERVAL '2 s'"), "time -1000000");
  EXPECT_EQ(anchor("created"), "none at byte 0");
  // Once `now` is seen, a missing parenthesis is an error and not "none", while CURRENT_DATE above
  // needs no parentheses.
  EXPECT_EQ(anchor("now"), "syntax error at byte 3: expected `(`, found `end of statement`");
  EXPECT_EQ(anchor("now() - 1"), "syntax error at byte 8: expected `INTERVAL`, found `1`");
  EXPECT_EQ(anchor("now() + INTERVAL '9223372036854775807 us'"), "time 9223372036854775807");
  // This lands exactly on the smallest 64-bit value, which is still accepted.
  EXPECT_EQ(anchor("now() - INTERVAL '9223372036854775807 us' - INTERVAL '1 us'"),
            "time -9223372036854775808");
  // The sum and the negation are checked: an overflow names the interval that overflowed.
  EXPECT_EQ(anchor("now() + INTERVAL '9223372036854775807 us' + INTERVAL '1 us'"),
            "unsupported: interval '1 us': the total overflows i64");
  // The literal itself fits, but its negation would be 9223372036854775808, one more than the
  // largest value.
  EXPECT_EQ(anchor("now() - INTERVAL '-9223372036854775808 us'"),
            "unsupported: interval '-9223372036854775808 us': the total overflows i64");
  // The total would be one below the minimum. The message quotes the interval with its outer
  // spaces trimmed.
  EXPECT_EQ(anchor("now() - INTERVAL '9223372036854775807 us' - INTERVAL ' 2 us '"),
            "unsupported: interval '2 us': the total overflows i64");
}

TEST(TimeAnchorTest, OverflowInAWhereClause) {
  auto tokens = tokenize(
      "SELECT a FROM t WHERE ts < now() + INTERVAL '9223372036854775807 us' + INTERVAL '1 us'");
  Parser p(std::move(*tokens));
  // Skips the five tokens SELECT, a, FROM, t and WHERE, so that predicate_or starts at `ts`.
  for (int i = 0; i < 5; ++i) p.advance();
  auto filter = p.predicate_or();
  ASSERT_FALSE(filter.has_value());
  EXPECT_EQ(filter.error().display(), "unsupported: interval '1 us': the total overflows i64");
}

// Names match in any case and include plurals and short forms, but the list is not that of
// interval units: `week` and `s` are valid in an interval and are not date parts. The refusal
// quotes the unit as it was written, capital included.
TEST(DatePartTest, SpellingsAndTruncationUnits) {
  EXPECT_EQ(date_part_named("YEARS"), DatePart::Year);
  EXPECT_EQ(date_part_named("mon"), DatePart::Month);
  EXPECT_EQ(date_part_named("DayOfWeek"), DatePart::Dow);
  EXPECT_EQ(date_part_named("sec"), DatePart::Second);
  EXPECT_EQ(date_part_named("epoch"), DatePart::Epoch);
  EXPECT_EQ(date_part_named("week"), std::nullopt);
  EXPECT_EQ(date_part_named("s"), std::nullopt);
  EXPECT_EQ(date_trunc_unit_refused("Week").display(),
            "unsupported: date_trunc('Week', t): QL_CONTRACT §4.2 names year, month, day, hour, "
            "minute and second");
}

}  // namespace time_interval_test
}  // namespace zorvial::lang
