/*
 * Checks how GQL values are written as text by gql_value_text and converted between types by
 * cast_text. Tables list the answers and the refusals, each refusal with its SQLSTATE and full
 * message. Loops over seeded random input then compare the number conversions with standard
 * library functions. Float results in those loops are compared by bit pattern, so a lost sign on
 * zero counts as a failure. Dates and timestamps appear as bigint counts of microseconds since
 * 1970-01-01 UTC.
 */
#include "lang/src/functions/gql/casts.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "core/engine/src/json/json_text.h"
#include "lang/tests/functions/gql/scalar_expect.h"

namespace zorvial::lang::casts_test {

using engine::GqlValue;
using testing::answers;
using testing::fails_with;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Microseconds in a day: 24 * 60 * 60 * 1,000,000. A date is the count at its midnight, so it is a
// multiple of this.
constexpr int64_t kDay = 86'400'000'000;
// The lowest UTC midnight of the i64 range.
constexpr int64_t kLowestDay = -9223372022400000000;

GqlValue I(int64_t i) { return GqlValue::integer(i); }
GqlValue F(double d) { return GqlValue::real(d); }
GqlValue T(const char* s) { return GqlValue::text(s); }
GqlValue B(bool b) { return GqlValue::boolean(b); }

// The target type reaches cast_text as this number, so the order has to match the numbering used
// there.
enum : uint8_t { kText, kBigint, kDouble, kBoolean, kJsonb, kDate, kTimestamptz };

TEST(GqlCastTest, ValueText) {
  struct Case {
    GqlValue value;
    const char* text;
  };
  // Floats are written without an exponent whatever their size, so 1.5e-7 becomes 0.00000015, and
  // a whole float has no decimal point. Negative zero keeps its sign, which the round trip below
  // relies on.
  const Case cases[] = {
      {B(true), "true"},
      {B(false), "false"},
      {I(-42), "-42"},
      {I(kMin), "-9223372036854775808"},
      {F(1.0), "1"},
      {F(-0.0), "-0"},
      {F(0.1), "0.1"},
      {F(12.5), "12.5"},
      {F(1e21), "1000000000000000000000"},
      {F(1.5e-7), "0.00000015"},
      {F(std::nan("")), "NaN"},
      {F(kInf), "inf"},
      {F(-kInf), "-inf"},
      {T("héllo"), "héllo"},
  };
  for (const Case& c : cases) {
    auto text = gql_value_text(c.value, "LOWER");
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, c.text);
  }
  // The second argument is the function or operator that the error names. NULL is refused here,
  // not written as text.
  EXPECT_TRUE(fails_with(gql_value_text(GqlValue::null(), "CONCAT"), "42804",
                         "CONCAT takes text and was given NULL"));
  auto json = engine::parse_json_text("[1]");
  ASSERT_TRUE(json);
  EXPECT_TRUE(fails_with(gql_value_text(GqlValue::json(std::move(*json)), "||"), "42804",
                         "|| takes text and was given JSON"));
}

// The text of a float reads back as the same float: a round trip over random bit patterns.
TEST(GqlCastTest, FloatTextRoundTrips) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    // Random bits reach subnormals, huge values and both signs, which a uniform range of numbers
    // would hardly touch. Infinities and NaNs are skipped, because NaN has many bit patterns and
    // its text cannot tell them apart.
    double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    auto text = gql_value_text(F(value));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find_first_of("eE"), std::string::npos) << *text;
    double back = 0;
    // The standard reader is tried before cast_text, so that a mistake shared by our writer and
    // our reader cannot cancel out.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), back);
    ASSERT_EQ(ec, std::errc()) << *text;
    // Compared as bits because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << *text;
    // And the cast back from the text gives the same value.
    auto cast = cast_text(GqlValue::text(*text), kDouble);
    ASSERT_TRUE(cast) << *text;
    EXPECT_EQ(std::bit_cast<uint64_t>(cast->as_float()), std::bit_cast<uint64_t>(value));
  }
}

TEST(GqlCastTest, Answers) {
  struct Case {
    GqlValue value;
    uint8_t target;
    GqlValue expected;
  };
  // Floats round to the nearest bigint with halves away from zero: 2.5 gives 3 and -0.5 gives -1.
  // Text is trimmed first, the no-break space included. Boolean words ignore case and may be cut
  // short, as `of` shows. DATE rounds down to a midnight, so -1, a microsecond before 1970, gives
  // -kDay and not 0. 2024-02-29 is day 19782: 19723 days up to the start of 2024, then 59 more.
  const Case cases[] = {
      {B(true), kText, T("true")},
      {I(-3), kText, T("-3")},
      {F(0.1), kText, T("0.1")},
      {F(1.0), kText, T("1")},
      {T("x"), kText, T("x")},
      {B(true), kBigint, I(1)},
      {B(false), kBigint, I(0)},
      {F(2.5), kBigint, I(3)},
      {F(-2.5), kBigint, I(-3)},
      {F(-0.5), kBigint, I(-1)},
      {F(-9223372036854775808.0), kBigint, I(kMin)},
      {T(" 42 "), kBigint, I(42)},
      {T("+7"), kBigint, I(7)},
      {T("-9223372036854775808"), kBigint, I(kMin)},
      {T("\u00a042\t"), kBigint, I(42)},
      {I(3), kDouble, F(3.0)},
      {T("1e999"), kDouble, F(kInf)},
      {T("-1e999"), kDouble, F(-kInf)},
      {T("1e-999"), kDouble, F(0.0)},
      {T("0.000000000000000000001e-400"), kDouble, F(0.0)},
      {T("NaN"), kDouble, F(std::nan(""))},
      {T(" -Infinity "), kDouble, F(-kInf)},
      {T("inf"), kDouble, F(kInf)},
      {T(".5"), kDouble, F(0.5)},
      {T("5."), kDouble, F(5.0)},
      {T("+1.25E+2"), kDouble, F(125.0)},
      {B(false), kBoolean, B(false)},
      {I(2), kBoolean, B(true)},
      {I(0), kBoolean, B(false)},
      {T(" YES "), kBoolean, B(true)},
      {T("of"), kBoolean, B(false)},
      {I(-1), kDate, I(-kDay)},
      {I(kDay + 5), kDate, I(kDay)},
      {I(kLowestDay + 5), kDate, I(kLowestDay)},
      {T("1970-01-02 10:00"), kDate, I(kDay)},
      {T("2024-02-29"), kDate, I(19782 * kDay)},
      {T("1970-01-01T00:00:01Z"), kTimestamptz, I(1'000'000)},
      {I(5), kTimestamptz, I(5)},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(answers(cast_text(c.value, c.target), c.expected))
        << kernel::debug_string(c.value) << " to " << int(c.target);
}

TEST(GqlCastTest, Json) {
  auto document = cast_text(T(" {\"a\": [1, 2]} "), kJsonb);
  ASSERT_TRUE(document) << document.error().display();
  ASSERT_EQ(document->kind(), GqlValue::Kind::Json);
  EXPECT_TRUE(document->as_json().is_object());
  // A lone string is a JSON document just as an object is, and casting JSON to jsonb gives an
  // equal value back.
  auto scalar = cast_text(T("\"s\""), kJsonb);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->kind(), GqlValue::Kind::Json);
  EXPECT_TRUE(answers(cast_text(*scalar, kJsonb), *scalar));
}

TEST(GqlCastTest, Refusals) {
  auto json = engine::parse_json_text("1");
  ASSERT_TRUE(json);
  GqlValue json_value = GqlValue::json(std::move(*json));
  GqlValue node = GqlValue::node(engine::EntityId{engine::CollectionId{1}, 2});
  struct Case {
    GqlValue value;
    uint8_t target;
    const char* code;
    std::string message;
  };
  // The codes separate the reasons: 42846 for a pair of types without a cast, 22P02 for text that
  // does not read as the type, 22003 for a result outside bigint, 22007 for a bad date or time.
  // The 22P02 messages quote the text untrimmed. 9223372036854775808.0 is 2^63, one past the
  // highest bigint, though its negative casts. A lone `o` is too short where `of` is enough.
  // kLowestDay - 1 is itself in range, but the midnight it rounds down to is not.
  const Case cases[] = {
      {B(true), kDouble, "42846", "cannot cast a boolean to double precision"},
      {F(1.5), kBoolean, "42846", "cannot cast a float to boolean"},
      {json_value, kText, "42846", "cannot cast JSON to text"},
      {json_value, kBigint, "42846", "cannot cast JSON to bigint"},
      {I(1), kJsonb, "42846", "cannot cast an integer to jsonb"},
      {B(true), kDate, "42846", "cannot cast a boolean to date"},
      {F(1.0), kTimestamptz, "42846", "cannot cast a float to timestamptz"},
      {node, kText, "42846", "cannot cast a node to text"},
      {GqlValue::bytes({1}), kBigint, "42846", "cannot cast bytes to bigint"},
      {T("9223372036854775808"), kBigint, "22P02",
       "invalid input syntax for type bigint: \"9223372036854775808\""},
      {T("-9223372036854775809"), kBigint, "22P02",
       "invalid input syntax for type bigint: \"-9223372036854775809\""},
      {T("-"), kBigint, "22P02", "invalid input syntax for type bigint: \"-\""},
      {T(""), kBigint, "22P02", "invalid input syntax for type bigint: \"\""},
      {T(" abc "), kBigint, "22P02", "invalid input syntax for type bigint: \" abc \""},
      {T("1.0"), kBigint, "22P02", "invalid input syntax for type bigint: \"1.0\""},
      {T("0x10"), kDouble, "22P02", "invalid input syntax for type double precision: \"0x10\""},
      {T("."), kDouble, "22P02", "invalid input syntax for type double precision: \".\""},
      {T("1e"), kDouble, "22P02", "invalid input syntax for type double precision: \"1e\""},
      {T("infinit"), kDouble, "22P02",
       "invalid input syntax for type double precision: \"infinit\""},
      {T("o"), kBoolean, "22P02", "invalid input syntax for type boolean: \"o\""},
      {T("[1] x"), kJsonb, "22P02", "invalid input syntax for type json: \"[1] x\""},
      {F(1e19), kBigint, "22003", "bigint out of range"},
      {F(9223372036854775808.0), kBigint, "22003", "bigint out of range"},
      {F(std::nan("")), kBigint, "22003", "bigint out of range"},
      {F(-kInf), kBigint, "22003", "bigint out of range"},
      {I(kMin), kDate, "22003", "bigint out of range"},
      {I(kLowestDay - 1), kDate, "22003", "bigint out of range"},
      {T("2024-02-30"), kDate, "22007",
       "parameter: `2024-02-30` is not an ISO-8601 or Postgres date/time literal: write "
       "YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset"},
      {T("noon"), kTimestamptz, "22007",
       "parameter: `noon` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, "
       "or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(fails_with(cast_text(c.value, c.target), c.code, c.message))
        << kernel::debug_string(c.value) << " to " << int(c.target);
}

// Text to BIGINT against the standard reader, over the decimal texts of random integers and
// their neighbours past the range.
TEST(GqlCastTest, BigintTextAgainstReference) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 500; ++i) {
    // The shift varies the size: by 0 the number keeps up to 19 digits, by 63 it shrinks to 0 or
    // -1.
    int64_t value = static_cast<int64_t>(random()) >> (random() % 64);
    std::string text = std::to_string(value);
    EXPECT_TRUE(answers(cast_text(GqlValue::text(text), kBigint), I(value))) << text;
  }
  // One past each end, then a number too large even for 64 unsigned bits, which a reader that
  // wraps around could let through.
  for (const char* past : {"9223372036854775808", "-9223372036854775809", "99999999999999999999"})
    EXPECT_FALSE(cast_text(T(past), kBigint));
}

// Text to DOUBLE PRECISION against the C library's reader over random decimal texts, the
// exponents reaching past both ends of the float range (an infinity or zero, never an error).
TEST(GqlCastTest, DoubleTextAgainstReference) {
  std::mt19937 random(13);
  // Leading zeros are allowed, so texts such as 007 are read too.
  auto digits = [&](size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + random() % 10));
    return out;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    if (random() % 2) text.push_back(random() % 2 ? '-' : '+');
    size_t whole = random() % 6, fraction = random() % 6;
    // At least one digit is needed, since a sign or a point alone is refused.
    if (whole + fraction == 0) whole = 1;
    text += digits(whole);
    // This gives .25 when whole is 0 and 5. when fraction is 0, two forms the cast has to accept.
    if (fraction > 0 || random() % 2) text += "." + digits(fraction);
    if (random() % 3) {
      text.push_back(random() % 2 ? 'e' : 'E');
      if (random() % 2) text.push_back(random() % 2 ? '-' : '+');
      // Exponents go up to 699, while a double ends near 1e308 and 5e-324, so many of these texts
      // overflow or vanish.
      text += std::to_string(random() % 700);
    }
    double expected = std::strtod(text.c_str(), nullptr);
    auto cast = cast_text(GqlValue::text(text), kDouble);
    ASSERT_TRUE(cast) << text << ": " << cast.error().display();
    // The sign must survive underflow too: -1e-600 has to come back as -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(cast->as_float()), std::bit_cast<uint64_t>(expected)) << text;
  }
}

}  // namespace zorvial::lang::casts_test
