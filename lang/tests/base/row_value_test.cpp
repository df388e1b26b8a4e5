// Row values: their descriptions in messages, the two argument conversions, and bytes as text.
#include "lang/src/base/row_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lang/src/base/bytea_hex.h"
#include "lang/src/base/row_arg.h"

namespace zorvial::lang {
namespace row_value_test {

using engine::JsonValue;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RowValue, DescribesEveryKindAsMessagesShowIt) {
  struct Case {
    RowValue value;
    std::string description;
  };
  // Descriptions keep the kind visible: 1.0 prints as Float(1.0), never as 1. Text is quoted and
  // escaped, so a newline shows as \n. JSON members come out in key order, b before k, though k
  // was given first. The number under u is 2^64 - 1, beyond the signed 64-bit range, and has to
  // print without turning negative.
  const Case cases[] = {
      {RowValue::missing(), "Missing"},
      {RowValue::null(), "Null"},
      {RowValue::boolean(true), "Bool(true)"},
      {RowValue::integer(-3), "Int(-3)"},
      {RowValue::real(1.0), "Float(1.0)"},
      {RowValue::real(3.5), "Float(3.5)"},
      {RowValue::real(1e20), "Float(1e20)"},
      {RowValue::real(std::nan("")), "Float(NaN)"},
      {RowValue::real(-kInf), "Float(-inf)"},
      {RowValue::text("a\"b\\\n"), "Text(\"a\\\"b\\\\\\n\")"},
      {RowValue::id({engine::CollectionId{3}, 7}),
       "Id(EntityId { collection: CollectionId(3), sequence: 7 })"},
      {RowValue::json(JsonValue::object(
           {{"k", JsonValue::array({JsonValue(1), JsonValue(2.0), JsonValue("x")})},
            {"b", JsonValue(false)},
            {"n", JsonValue()},
            {"u", JsonValue(uint64_t{18'446'744'073'709'551'615u})}})),
       "Json(Object {\"b\": Bool(false), \"k\": Array [Number(1), Number(2.0), String(\"x\")], "
       "\"n\": Null, \"u\": Number(18446744073709551615)})"},
      {RowValue::json(JsonValue::array({})), "Json(Array [])"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.describe(), c.description);
}

TEST(RowValue, EqualityComparesKindThenContents) {
  // A default-constructed value is Missing, which is not equal to Null although is_null() is true
  // for both.
  EXPECT_EQ(RowValue::missing(), RowValue());
  EXPECT_NE(RowValue::missing(), RowValue::null());
  EXPECT_NE(RowValue::integer(1), RowValue::real(1.0));
  EXPECT_NE(RowValue::text("1"), RowValue::integer(1));
  EXPECT_EQ(RowValue::text("a"), RowValue::text("a"));
  // Reals compare as doubles do, so a NaN differs even from another NaN.
  EXPECT_NE(RowValue::real(std::nan("")), RowValue::real(std::nan("")));
  EXPECT_TRUE(RowValue::missing().is_null());
  EXPECT_TRUE(RowValue::null().is_null());
  // is_null() goes by the row value's own kind: a JSON value that contains null is still of the
  // Json kind.
  EXPECT_FALSE(RowValue::json(JsonValue()).is_null());
}

TEST(RowValue, TextConversionWritesNumbersWithoutExponents) {
  struct Case {
    RowValue value;
    std::string text;
  };
  // Unlike describe(), this form drops the fraction of a whole real, so 1.0 gives "1". Exponents
  // are written out: 1.5e-7 becomes 0.00000015 and 1e20 a one with twenty zeros. Negative zero
  // keeps its sign.
  const Case cases[] = {
      {RowValue::boolean(false), "false"},
      {RowValue::integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {RowValue::real(1.0), "1"},
      {RowValue::real(2.0), "2"},
      {RowValue::real(0.5), "0.5"},
      {RowValue::real(1e20), "100000000000000000000"},
      {RowValue::real(1.5e-7), "0.00000015"},
      {RowValue::real(-0.0), "-0"},
      {RowValue::real(std::nan("")), "NaN"},
      {RowValue::real(kInf), "inf"},
      {RowValue::real(-kInf), "-inf"},
      {RowValue::text("héllo"), "héllo"},
  };
  for (const Case& c : cases) {
    QlResult<std::string> text = row_text_arg(c.value, "::text");
    ASSERT_TRUE(text) << c.value.describe();
    EXPECT_EQ(*text, c.text) << c.value.describe();
  }
  // JSON, ids, Null and Missing are refused, not turned into text. The second argument of
  // row_text_arg is the caller's label, which opens the message.
  const std::pair<RowValue, std::string> refused[] = {
      {RowValue::json(JsonValue(1)),
       "parameter: ::text takes text and the row holds Json(Number(1))"},
      {RowValue::id({engine::CollectionId{1}, 2}),
       "parameter: lower takes text and the row holds Id(EntityId { collection: "
       "CollectionId(1), sequence: 2 })"},
      {RowValue::null(), "parameter: lower takes text and the row holds Null"},
      {RowValue::missing(), "parameter: lower takes text and the row holds Missing"},
  };
  // The first row expects the label "::text" and the others "lower", so it is checked apart and
  // the loop starts at 1.
  EXPECT_EQ(row_text_arg(refused[0].first, "::text").error().display(), refused[0].second);
  for (size_t at = 1; at < std::size(refused); ++at)
    EXPECT_EQ(row_text_arg(refused[at].first, "lower").error().display(), refused[at].second);
}

TEST(RowValue, WholeNumberConversionSaturatesAndRefusesFractions) {
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
  struct Case {
    RowValue value;
    int64_t number;
  };
  // 9223372036854775808.0 is 2^63, one more than the highest int64_t, so it saturates; -2^63 is
  // exactly the lowest and fits. 1e300 is whole but far out of range and also saturates.
  // 9007199254740992 is 2^53, which a double holds exactly and which must come through unchanged.
  const Case cases[] = {
      {RowValue::integer(kLowest), kLowest},
      {RowValue::real(3.0), 3},
      {RowValue::real(-0.0), 0},
      {RowValue::real(9223372036854775808.0), kHighest},
      {RowValue::real(1e300), kHighest},
      {RowValue::real(-9223372036854775808.0), kLowest},
      {RowValue::real(-1e300), kLowest},
      {RowValue::real(9007199254740992.0), 9007199254740992},
  };
  for (const Case& c : cases) {
    QlResult<int64_t> number = row_int_arg(c.value, "age(a, b)");
    ASSERT_TRUE(number) << c.value.describe();
    EXPECT_EQ(*number, c.number) << c.value.describe();
  }
  // Infinity is refused although 1e300 saturates, because it is not a whole number. The text "3"
  // is not parsed, and Null is an error here, not zero.
  for (const RowValue& value : {RowValue::real(3.5), RowValue::real(std::nan("")),
                                RowValue::real(kInf), RowValue::text("3"), RowValue::null()}) {
    QlResult<int64_t> number = row_int_arg(value, "date_trunc(u, t)");
    ASSERT_FALSE(number) << value.describe();
    // The expected text is built with describe(), so the message must show the value exactly as
    // that method does.
    EXPECT_EQ(
        number.error().display(),
        "parameter: date_trunc(u, t) takes a whole number and the row holds " + value.describe());
  }
}

TEST(RowValue, ByteaHexWritesLowerCaseDigitPairs) {
  const std::vector<uint8_t> three = {0x00, 0xAB, 0x10};
  // The prefix is a literal backslash and x, written even for empty input. Byte 0x00 still takes
  // two digits.
  EXPECT_EQ(bytea_hex(three), "\\x00ab10");
  EXPECT_EQ(bytea_hex({}), "\\x");
  // Holds each byte value once, at the index equal to the value, so the digits of byte b start at
  // 2 + 2 * b.
  std::vector<uint8_t> every(256);
  for (size_t at = 0; at < every.size(); ++at) every[at] = static_cast<uint8_t>(at);
  const std::string text = bytea_hex(every);
  ASSERT_EQ(text.size(), 2 + 512u);
  // For 0xFE that is offset 510 of 514, which leaves the four digits of the last two bytes.
  EXPECT_EQ(text.substr(2 + 2 * 0xFE), "feff");
  EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
}

}  // namespace row_value_test
}  // namespace zorvial::lang
