// Scalar order values: a row value's key as its index holds it, and keys decoded back into
// order values and scores, with the refusals of damaged keys.
#include "core/engine/src/query/exec/page/scalar_order_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/engine/src/keys/scalar_index_key.h"

namespace zorvial::engine {
namespace scalar_order_value_test {

using Buf = std::vector<uint8_t>;

// The descriptor is built in memory with only the fields set here. The tests pass values and keys
// in directly, so no database or registered index is involved.
IndexDescriptor scalar_index(Kind::Code code, std::optional<IndexExpression> expression = {}) {
  IndexDescriptor d;
  d.family = IndexFamily::Scalar;
  d.kind = Kind{code, 0};
  d.field = "f";
  d.expression = std::move(expression);
  return d;
}

// A failed encode is recorded as a test failure but does not stop the test, so the key returned
// then is whatever the encoder left in the buffer.
Buf key_of(ScalarKind kind, const JsonValue& value) {
  Buf key;
  EXPECT_TRUE(encode_scalar_key(kind, &value, key));
  return key;
}

// Folds both outcomes into one string, so a single comparison covers a key and a refusal. Each
// byte is printed in decimal with a space after it, so a key of the one byte 0 reads "0 ",
// trailing space included.
std::string shown(const Result<Buf>& key) {
  if (!key) return key.error().display();
  std::string out;
  for (uint8_t byte : *key) out += std::to_string(byte) + " ";
  return out;
}

TEST(ScalarKeyForRowValue, TheKeyTheIndexHolds) {
  const IndexDescriptor ints = scalar_index(Kind::Int);
  // A field that is absent and one that is null must share one key, the single byte 0. The "null"
  // case of the next test decodes that same key.
  EXPECT_EQ(shown(scalar_key_for_row_value(ints, FieldRead::missing())), "0 ");
  EXPECT_EQ(shown(scalar_key_for_row_value(ints, FieldRead::null())), "0 ");
  EXPECT_EQ(*scalar_key_for_row_value(ints, FieldRead::of(JsonValue(-3))),
            key_of(ScalarKind::Int, JsonValue(-3)));
  EXPECT_EQ(shown(scalar_key_for_row_value(ints, FieldRead::vector(2, 3))),
            R"(Corrupt("scalar index field is a historical vector"))");
  // The type check's own message comes back behind a prefix that says the value came from a row.
  EXPECT_EQ(shown(scalar_key_for_row_value(ints, FieldRead::of(JsonValue("x")))),
            R"(Corrupt("indexed scalar row value: scalar i64 value required"))");
  // Through the index's expression: lower() of a text, and a missing member is NULL.
  const IndexDescriptor lowered =
      scalar_index(Kind::Text, IndexExpression{IndexExpression::Kind::Lower, ""});
  // The expected key is that of "abc", so the expression must run before the encoding.
  EXPECT_EQ(*scalar_key_for_row_value(lowered, FieldRead::of(JsonValue("AbC"))),
            key_of(ScalarKind::Text, JsonValue("abc")));
  const IndexDescriptor member =
      scalar_index(Kind::Text, IndexExpression{IndexExpression::Kind::JsonMember, "m"});
  EXPECT_EQ(shown(scalar_key_for_row_value(member, FieldRead::of(JsonValue::object({})))), "0 ");
}

TEST(OrderValueFromKey, ValuesScoresAndRefusals) {
  // This value, 2^63 - 1, has no exact double and rounds up to 2^63. The score is therefore
  // compared with double(most), while the order value must give the integer back exactly.
  const int64_t most = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    Kind::Code index;
    Buf key;
    std::string score;  // the score, or the error of both decoders
  };
  // A complete key for 1 with one byte left over, which must be refused rather than ignored.
  Buf suffixed = key_of(ScalarKind::Int, JsonValue(1));
  suffixed.push_back(0);
  // The checks after the loop pick the text and the largest int by position, 5 and 3, so a case
  // added before them shifts those indexes.
  const std::vector<Case> cases{
      {"null", Kind::Int, {0}, "0.000000"},
      {"true", Kind::Bool, key_of(ScalarKind::Bool, JsonValue(true)), "1.000000"},
      {"false", Kind::Bool, key_of(ScalarKind::Bool, JsonValue(false)), "0.000000"},
      {"the largest int", Kind::Int, key_of(ScalarKind::Int, JsonValue(most)),
       std::to_string(double(most))},
      {"a real", Kind::Real, key_of(ScalarKind::Real, JsonValue(-2.5)), "-2.500000"},
      {"a text", Kind::Text, key_of(ScalarKind::Text, JsonValue("x")),
       R"(Corrupt("score scalar is not numeric"))"},
      {"a suffix", Kind::Int, suffixed, R"(Corrupt("scalar order key has a suffix"))"},
      {"a key of another kind", Kind::Real, key_of(ScalarKind::Int, JsonValue(1)),
       R"(Corrupt("scalar key tag does not match declared kind"))"},
  };
  for (const Case& c : cases) {
    auto score = score_value_from_key(scalar_index(c.index), kernel::Bytes(c.key));
    // A score is compared as std::to_string prints it, with six decimals, so -2.5 is expected as
    // "-2.500000".
    EXPECT_EQ(score ? std::to_string(*score) : score.error().display(), c.score) << c.name;
  }
  // The text that has no score above still decodes into an order value.
  auto text = order_value_from_key(scalar_index(Kind::Text), kernel::Bytes(cases[5].key));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->as_string(), "x");
  auto largest = order_value_from_key(scalar_index(Kind::Int), kernel::Bytes(cases[3].key));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->to_i64(), most);
}

}  // namespace scalar_order_value_test
}  // namespace zorvial::engine
