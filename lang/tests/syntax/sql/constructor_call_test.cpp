/*
 * Runs single Parser methods on bare text, with no statement around it, to pin how function calls
 * and constants in value positions are read. Each answer is rendered as one string: the debug
 * form, `nothing` when the method declines, or the error, followed by the cursor offset. That
 * offset shows whether a declining method left its input untouched for another reading. The last
 * test inspects the parsed tree itself, because the debug text cannot show an exact integer.
 */
#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace constructor_call_test {

// Uses EXPECT because the fatal ASSERT macros need a function returning void.
Parser parser_on(std::string_view text) {
  auto tokens = tokenize(text);
  EXPECT_TRUE(tokens.has_value()) << text;
  // If tokenizing failed, the parser gets a lone End token, so the test goes on with a recorded
  // failure and never dereferences a missing result.
  return Parser(tokens ? std::move(*tokens) : std::vector<Token>{Token::of(TokenKind::End)});
}

// The debug form of what `read` answered (a value, `nothing`, or the error), and the offset of
// the token the cursor stopped at.
template <class Read>
std::string read_at(std::string_view text, Read read) {
  Parser p = parser_on(text);
  auto answer = read(p);
  std::string out;
  if (!answer) {
    // The `error ` prefix keeps a failure distinct from a value, which is why expected error
    // strings here start with it.
    out = "error " + answer.error().display();
  } else if constexpr (std::is_same_v<std::decay_t<decltype(*answer)>, ValueExpr>) {
    // Methods that must produce a value return a ValueExpr, others an optional one. The choice is
    // made at compile time because the double dereference below would not compile for a plain
    // ValueExpr.
    out = debug_text(*answer);
  } else {
    out = *answer ? debug_text(**answer) : "nothing";
  }
  // The offset is where the next token starts, not where the last one ended: the 24-byte hmac call
  // gives 24 at the end of the text, but 25 when ` x` follows.
  return out + " @" + std::to_string(p.offset());
}

std::string write_value(std::string_view text) {
  return read_at(text, [](Parser& p) { return p.write_value(); });
}

std::string constant_item(std::string_view text) {
  return read_at(text, [](Parser& p) { return p.constant_item(); });
}

// Holds the error part without an offset; the test appends the cursor position itself.
constexpr const char* kNoSrid =
    "error unsupported: this shape has no SRID. A geometry column here is SRID 4326, and PostGIS "
    "refuses to store a shape of another SRID in it. Give it the SRID: `ST_SetSRID(ST_MakePoint("
    "lon, lat), 4326)` or `ST_GeomFromWKB(bytes, 4326)`.";

// Call names match in any case and are stored in lower case. A word counts as a call when it is
// unquoted and followed by a parenthesis; `crypt = 1` and `"crypt"('a')` answer `nothing` at
// offset 0. Arguments may be literals, parameters, nested calls or a scalar subquery, but not
// column names.
TEST(ConstructorCallTest, PgcryptoCalls) {
  const std::string hmac =
      "Call(CallExpr { name: \"hmac\", args: [Str(\"m\"), Str(\"k\"), Str(\"sha256\")] })";
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"hmac('m', 'k', 'sha256')", hmac + " @24"},
      {"HMAC('m', 'k', 'sha256')", hmac + " @24"},
      {"Hmac('m', 'k', 'sha256') x", hmac + " @25"},
      {"encode(digest($1, 'sha256'), 'hex')",
       "Call(CallExpr { name: \"encode\", args: [Call(CallExpr { name: \"digest\", args: "
       "[Param(1), Str(\"sha256\")] }), Str(\"hex\")] }) @35"},
      {"gen_random_bytes()", "Call(CallExpr { name: \"gen_random_bytes\", args: [] }) @18"},
      {"gen_random_bytes(16)",
       "Call(CallExpr { name: \"gen_random_bytes\", args: [Num(16.0)] }) @20"},
      {"crypt(-1, (SELECT p FROM u WHERE _key = 'k'))",
       "Call(CallExpr { name: \"crypt\", args: [Num(-1.0), Subquery(ScalarSubquery { column: "
       "\"p\", table: \"u\", key: Str(\"k\") })] }) @45"},
      // The argument count is checked where the call is evaluated.
      {"hmac('a')", "Call(CallExpr { name: \"hmac\", args: [Str(\"a\")] }) @9"},
      {"crypt = 1", "nothing @0"},
      {"\"crypt\"('a')", "nothing @0"},
      {"gen_salt('bf' 'x')", "error syntax error at byte 14: expected `)`, found `'x'`"},
      {"digest(a, 'md5')",
       "error syntax error at byte 7: expected a literal or a parameter, "
       "found `a`"},
  };
  for (const Case& c : cases) {
    std::string got = read_at(c.text, [](Parser& p) { return p.pgcrypto_call(); });
    // Errors lose the cursor suffix, so these cases do not depend on where the parser stopped; the
    // message still carries its own byte offset.
    if (got.starts_with("error")) got = got.substr(0, got.rfind(" @"));
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Covers values as they are written into a row: geometry constructors, pgcrypto calls and plain
// literals through one entry point.
TEST(ConstructorCallTest, WrittenValues) {
  EXPECT_EQ(write_value("ST_SetSRID(ST_MakePoint(1, 2), 4326)"),
            "Geo(Point(PointArg { lon: Num(1.0), lat: Num(2.0) })) @36");
  // The cursor at 18, the length of the text, shows that the whole call is read before the absent
  // SRID is reported.
  EXPECT_EQ(write_value("ST_MakePoint(1, 2)"), std::string(kNoSrid) + " @18");
  EXPECT_EQ(write_value("ST_GeomFromText('POINT(1 2)', 4326)"),
            "Geo(Encoded { source: Str(\"POINT(1 2)\"), format: Wkt }) @35");
  EXPECT_EQ(write_value("digest('x', 'sha1')"),
            "Call(CallExpr { name: \"digest\", args: [Str(\"x\"), Str(\"sha1\")] }) @19");
  EXPECT_EQ(write_value("-5"), "Num(-5.0) @2");
  // Words that are no constructor here go to the value operand, which names them.
  EXPECT_EQ(write_value("md5('x')"),
            "error syntax error at byte 0: expected a literal or a parameter, found `md5` @0");
  EXPECT_EQ(write_value("ST_MakePoint"),
            "error syntax error at byte 0: expected a literal or a parameter, found "
            "`ST_MakePoint` @0");
}

// Calls, strings, unsigned numbers and parameters are taken as constants. A sign, a bare name and
// NULL give `nothing` with the cursor still at 0, whereas write_value above accepts `-5`.
TEST(ConstructorCallTest, ConstantItems) {
  EXPECT_EQ(constant_item("gen_salt('bf')"),
            "Call(CallExpr { name: \"gen_salt\", args: [Str(\"bf\")] }) @14");
  EXPECT_EQ(constant_item("'text'"), "Str(\"text\") @6");
  EXPECT_EQ(constant_item("42"), "Num(42.0) @2");
  EXPECT_EQ(constant_item("$1"), "Param(1) @2");
  EXPECT_EQ(constant_item("-1"), "nothing @0");
  EXPECT_EQ(constant_item("a"), "nothing @0");
  EXPECT_EQ(constant_item("NULL"), "nothing @0");
}

// `digest(` is 7 bytes, so the 33rd nested call starts at 32 * 7 = 224, the offset where the limit
// of 32 is reported. Forty levels are enough to pass it.
TEST(ConstructorCallTest, NestedCallsCountNesting) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "digest(";
  deep += "'x'";
  for (int i = 0; i < 40; ++i) deep += ")";
  // The expected text is exactly 62 characters long, so the cut removes the cursor suffix.
  EXPECT_EQ(read_at(deep, [](Parser& p) { return p.pgcrypto_call(); }).substr(0, 62),
            "error syntax error at byte 224: statement nests deeper than 32");
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so the digits must survive in the
// separate `exact` field.
TEST(ConstructorCallTest, ExactIntegersSurvive) {
  Parser p = parser_on("encode(digest($1, 'sha256'), 9007199254740993)");
  auto call = p.pgcrypto_call();
  // Both layers need checking: the call may have failed, or it may have succeeded with nothing.
  ASSERT_TRUE(call && *call);
  // args[0] is the nested digest call; the number is the second argument of encode.
  const auto* num = (**call).get_if<ValueExpr::Call>()->get()->args[1].get_if<ValueExpr::Num>();
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->exact, (WholeNumber{false, 9007199254740993u}));
}

}  // namespace constructor_call_test
}  // namespace zorvial::lang
