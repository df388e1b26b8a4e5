// The values of scalar index entries: scalar keys by index kind, the expression values, and
// the Unicode lowercasing that lower() indexes use.
#include "core/engine/src/index/scalar/index_values.h"

#include <gtest/gtest.h>

#include "core/engine/src/unicode/unicode_lowercase.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace index_values_test {

using testing::bytes;
using testing::json;

TEST(IndexValues, ScalarValueKeyByKind) {
  JsonValue text("a");
  JsonValue seven(7);
  EXPECT_EQ(*scalar_value_key(Kind{Kind::Text}, &text), bytes({0x04, 0x61, 0x00, 0x00}));
  EXPECT_EQ(*scalar_value_key(Kind{Kind::Int}, &seven), bytes({0x05, 0x80, 0, 0, 0, 0, 0, 0, 7}));
  // An absent value and a JSON null produce the same key, whatever the index kind.
  EXPECT_EQ(*scalar_value_key(Kind{Kind::Bool}, nullptr), bytes({0x00}));
  JsonValue null;
  EXPECT_EQ(*scalar_value_key(Kind{Kind::Real}, &null), bytes({0x00}));
  // A value of the wrong type is refused and not converted.
  EXPECT_EQ(scalar_value_key(Kind{Kind::Int}, &text).error().display(),
            R"(InvalidInput("scalar i64 value required"))");
  // The kind itself is refused here, although the text value would suit a Text index.
  EXPECT_EQ(scalar_value_key(Kind{Kind::Json}, &text).error().display(),
            R"(InvalidInput("scalar index requires Bool, Int, Real, or Text"))");
}

TEST(IndexValues, ExpressionValues) {
  IndexExpression lower{IndexExpression::Kind::Lower, ""};
  IndexExpression member{IndexExpression::Kind::JsonMember, "m"};
  // `value` separates two cases: nullptr means no value at all, while the text "null" is a present
  // JSON null. The expressions are held by reference, so they must outlive the array.
  struct Case {
    const IndexExpression& expression;
    const char* value;     // nullptr: absent
    const char* rendered;  // JSON text of the result; nullptr: nothing
  } cases[] = {
      {lower, R"("AbC")", R"("abc")"},
      {lower, R"("ÀÉ Σ ǅ ẞ")", R"("àé σ ǆ ß")"},
      {lower, "null", nullptr},
      {lower, nullptr, nullptr},
      {lower, "12", "12"},
      {member, R"({"m":"Oslo"})", R"("Oslo")"},
      {member, R"({"m":2.5})", R"("2.5")"},
      {member, R"({"m":false})", R"("false")"},
      {member, R"({"m":[1,{"a":null}]})", R"("[1,{\"a\":null}]")"},
      {member, R"({"m":null})", nullptr},
      {member, R"({"n":1})", nullptr},
      {member, R"(["m"])", nullptr},
      {member, R"("m")", nullptr},
  };
  // Lower changes text and passes other values through, so 12 stays a number. A member always
  // comes out as text: 2.5 becomes "2.5", and arrays become their compact JSON. A null or missing
  // member, or a value that is not an object, gives nothing.
  for (const Case& c : cases) {
    std::optional<JsonValue> value;
    if (c.value) value = json(c.value);
    std::optional<JsonValue> out = render_value_text(c.expression, value ? &*value : nullptr);
    if (!c.rendered) {
      EXPECT_FALSE(out) << (c.value ? c.value : "absent");
    } else {
      ASSERT_TRUE(out) << c.value;
      // Comparing parsed values keeps the string "2.5" distinct from the number 2.5.
      EXPECT_EQ(*out, json(c.rendered)) << c.value;
    }
  }
}

TEST(UnicodeLowercase, FullMappingWithoutContext) {
  EXPECT_EQ(lowercase_text("Hello, WORLD 123"), "hello, world 123");
  // One code point becomes two, so the result can hold more characters than the input.
  EXPECT_EQ(lowercase_text("\u0130"), "i\u0307");             // dotted capital I
  EXPECT_EQ(lowercase_text("\u01C5"), "\u01C6");              // titlecase dz
  EXPECT_EQ(lowercase_text("\u1E9E"), "\u00DF");              // capital sharp s
  // The second sigma ends the word and still maps to the ordinary small sigma, not to the final
  // form U+03C2. The mapping looks at one character at a time.
  EXPECT_EQ(lowercase_text("\u03A3\u03A3"), "\u03C3\u03C3");  // sigma, never final
  EXPECT_EQ(lowercase_text("\u2160\u24B6"), "\u2170\u24D0");  // Roman one, circled A
  EXPECT_EQ(lowercase_text("\U0001E921\U0001E900"),
            "\U0001E943\U0001E922");  // the last row and Adlam
  // Text that is already lowercase or has no case passes unchanged, including a character outside
  // the basic plane.
  EXPECT_EQ(lowercase_text("\u00E9\u4E2D\U0001F600"), "\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(lowercase_text(""), "");
}

}  // namespace index_values_test
}  // namespace zorvial::engine
