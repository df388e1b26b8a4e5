/*
 * Pins down how the SQL parser reads a row expression by comparing the debug text of the parsed
 * tree, or the error text, with exact strings. The fixed cases go through a helper that wraps an
 * expression in a SELECT and calls the row-expression parser directly, or through one that parses
 * a whole statement and prints its select items. Separate tests compare the function-word lookup
 * and the short-string copy with plain reference versions. The last part generates random
 * expressions together with the tree each should produce, so text and expected output grow side by
 * side from one seeded generator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/src/syntax/sql/text_init.h"
#include "lang/tests/syntax/sql/model_runs.h"

namespace zorvial::lang {
namespace row_grammar_test {

// The row expression of `SELECT <expr> FROM t` in debug form, or the error's display text
// (offsets count from the start of that statement); an expression that stops before FROM says
// where.
std::string row(std::string_view expr) {
  // The prefix is 7 bytes long, so byte 7 in an expected error is the first byte of the
  // expression: in `-x` the `x` is reported at byte 8.
  std::string text = "SELECT " + std::string(expr) + " FROM t";
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  // Steps over SELECT, because row_expression() starts at the current token. The deep-copy test
  // tokenizes a bare expression and so needs no such step.
  p.advance();
  auto value = p.row_expression();
  if (!value) return value.error().display();
  // A parse that succeeds but leaves tokens before FROM must not pass for a match, so it yields a
  // text that no debug form equals.
  if (!p.at_keyword("FROM")) return "stopped at byte " + std::to_string(p.offset());
  return debug_text(*value);
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// `expected` holds either a debug tree or an error text. row() returns both as a plain string, so
// one table can mix accepted and refused expressions.
struct Case {
  const char* expr;
  const char* expected;
};

void expect_rows(const std::vector<Case>& cases) {
  // row() returns a std::string, so this compares contents and not pointers. EXPECT rather than
  // ASSERT lets the remaining cases run after a failure, and the streamed expression tells which
  // one failed.
  for (const Case& c : cases) EXPECT_EQ(row(c.expr), c.expected) << c.expr;
}

TEST(RowExpressionTest, OperatorsAssociateLeftAtOneLevel) {
  // With one level for `+`, `-` and `||`, `a - b || c` groups as `(a - b) || c`, and only
  // parentheses change the grouping. A minus sign is folded into the number, so `- -5` gives
  // Num(5.0). It is written with a space because `--` would open a comment.
  expect_rows({
      {"a - b || c", "Concat(Sub(Column(\"a\"), Column(\"b\")), Column(\"c\"))"},
      {"a + (b - c)", "Add(Column(\"a\"), Sub(Column(\"b\"), Column(\"c\")))"},
      {"t.a || 'x'", "Concat(Column(\"a\"), Lit(Str(\"x\")))"},
      {"\"Left\" + $2", "Add(Column(\"Left\"), Lit(Param(2)))"},
      {"created_at - now()", "Sub(Column(\"created_at\"), Now)"},
      {"-5", "Lit(Num(-5.0))"},
      {"a || - -5", "Concat(Column(\"a\"), Lit(Num(5.0)))"},
      {"-2.5 + 1", "Add(Lit(Num(-2.5)), Lit(Num(1.0)))"},
  });
  EXPECT_EQ(row("-'a'"), "unsupported: unary minus applies to a number, not to Str(\"a\")");
  // A prefix minus takes a literal only, so a column after it is a syntax error, while a string
  // literal after it parses as a literal and is then refused as unsupported.
  EXPECT_EQ(row("-x"), "syntax error at byte 8: expected a literal, found `x`");
  EXPECT_EQ(row("a + ,"), "syntax error at byte 11: expected a value, found `,`");
  EXPECT_EQ(row(")"), "syntax error at byte 7: expected a value, found `)`");
}

TEST(RowExpressionTest, NullTrueAndFalseAreLiterals) {
  // The bare words are literals in any letter case, whereas the double-quoted "NULL" is an
  // ordinary column name.
  expect_rows({
      {"NULL", "Lit(Null)"},
      {"a || NULL", "Concat(Column(\"a\"), Lit(Null))"},
      {"true", "Lit(Bool(true))"},
      {"False", "Lit(Bool(false))"},
      {"\"NULL\"", "Column(\"NULL\")"},
      {"null::text", "CastText(Lit(Null))"},
  });
}

TEST(RowExpressionTest, CastsAreKept) {
  // `::text` and `::varchar` share the CastText node and `::date` has its own, while the other
  // accepted types keep their upper-cased name in a general Cast. Chained casts nest outwards:
  // `x::date::text` is CastText around CastDate.
  expect_rows({
      {"price::int", "Cast { type: \"INT\", arg: Column(\"price\") }"},
      {"x::date::text", "CastText(CastDate(Column(\"x\")))"},
      {"x::varchar", "CastText(Column(\"x\"))"},
      {"x::double precision", "Cast { type: \"DOUBLE PRECISION\", arg: Column(\"x\") }"},
      {"ts::timestamptz::date", "CastDate(Cast { type: \"TIMESTAMPTZ\", arg: Column(\"ts\") })"},
      {"5::bigint", "Cast { type: \"BIGINT\", arg: Lit(Num(5.0)) }"},
      {"(a || b)::text", "CastText(Concat(Column(\"a\"), Column(\"b\")))"},
  });
  EXPECT_EQ(row("x::uuid"), "unsupported: cast `::UUID` has no Tier-1 meaning in a row expression");
  // DOUBLE is only half of a type name. The expression takes bytes 7 to 15, so the FROM found in
  // place of PRECISION stands at byte 17.
  EXPECT_EQ(row("x::double"), "syntax error at byte 17: expected `PRECISION`, found `FROM`");
  EXPECT_EQ(row("x::'int'"), "syntax error at byte 8: expected a type after `::`");
  // A literal with a fraction is refused for INT but kept for REAL, and the whole literal in
  // `5::bigint` above is kept too.
  EXPECT_EQ(row("3.7::int"), "unsupported: cast `::INT` has no Tier-1 meaning here");
  EXPECT_EQ(row("3.7::real"), "Cast { type: \"REAL\", arg: Lit(Num(3.7)) }");
}

TEST(RowExpressionTest, TheFunctionTable) {
  // Different spellings must give one node: `position('b' IN s)` is reordered to the (s, 'b')
  // order of `strpos`, and the FROM/FOR form of `substring` equals the comma form. Defaults are
  // filled in while parsing, such as 9 digits for `st_asgeojson` and little-endian for
  // `st_asbinary`. `lower()` with no argument still parses, so this stage does not check the
  // argument count of that function.
  expect_rows({
      {"lower(name)", "Str { func: Lower, args: [Column(\"name\")] }"},
      {"lower()", "Str { func: Lower, args: [] }"},
      {"CHAR_LENGTH(a || b)", "Str { func: Length, args: [Concat(Column(\"a\"), Column(\"b\"))] }"},
      {"concat(a, 'x', $1)",
       "Str { func: Concat, args: [Column(\"a\"), Lit(Str(\"x\")), Lit(Param(1))] }"},
      {"btrim(s)", "Str { func: Trim, args: [Column(\"s\")] }"},
      {"substring(s FROM 2)", "Str { func: Substring, args: [Column(\"s\"), Lit(Num(2.0))] }"},
      {"substring(s FROM 2 FOR 3)",
       "Str { func: Substring, args: [Column(\"s\"), Lit(Num(2.0)), Lit(Num(3.0))] }"},
      {"substr(s, 2)", "Str { func: Substring, args: [Column(\"s\"), Lit(Num(2.0))] }"},
      {"substr(s, 2, 3)",
       "Str { func: Substring, args: [Column(\"s\"), Lit(Num(2.0)), Lit(Num(3.0))] }"},
      {"position('b' IN s)", "Str { func: Position, args: [Column(\"s\"), Lit(Str(\"b\"))] }"},
      {"strpos(s, 'b')", "Str { func: Position, args: [Column(\"s\"), Lit(Str(\"b\"))] }"},
      {"starts_with(s, 'b')", "Str { func: StartsWith, args: [Column(\"s\"), Lit(Str(\"b\"))] }"},
      {"EXTRACT(epoch FROM ts)", "Extract { unit: Epoch, arg: Column(\"ts\") }"},
      {"extract('Hours' FROM ts)", "Extract { unit: Hour, arg: Column(\"ts\") }"},
      {"date_trunc('day', ts)", "Trunc { unit: Day, arg: Column(\"ts\") }"},
      {"age(a)", "Age { left: Column(\"a\"), right: None }"},
      {"age(a, now())", "Age { left: Column(\"a\"), right: Some(Now) }"},
      {"to_char(ts, 'YYYY')", "ToChar { arg: Column(\"ts\"), format: \"YYYY\" }"},
      {"to_timestamp(x)", "ToTimestamp(Column(\"x\"))"},
      {"to_date(t)", "ToDate(Column(\"t\"))"},
      {"to_date(t, 'YYYY-MM-DD')", "ToDate(Column(\"t\"))"},
      {"st_x(g)", "Geo { func: X, arg: Column(\"g\") }"},
      {"ST_AsText(g)", "Geo { func: AsText, arg: Column(\"g\") }"},
      {"st_asgeojson(g)", "Geo { func: AsGeoJson(9), arg: Column(\"g\") }"},
      {"st_asgeojson(g, 15)", "Geo { func: AsGeoJson(15), arg: Column(\"g\") }"},
      {"st_asbinary(g)", "Geo { func: AsBinary(Little), arg: Column(\"g\") }"},
      {"st_asbinary(g, 'xdr')", "Geo { func: AsBinary(Big), arg: Column(\"g\") }"},
      {"ST_AsEWKB(g, 'NDR')", "Geo { func: AsEwkb(Little), arg: Column(\"g\") }"},
  });
}

// The index of `text` in ROW_FUNCTION_NAMES by a plain upper-cased comparison, the reference
// the function-word lookup must agree with.
std::optional<uint32_t> reference_row_word(std::string_view text) {
  for (uint32_t index = 0; index < std::size(ROW_FUNCTION_NAMES); ++index) {
    const std::string_view word = ROW_FUNCTION_NAMES[index];
    if (word.size() != text.size()) continue;
    bool equal = true;
    // Only `text` is folded, so a table entry can match only if it is itself stored in upper case.
    for (size_t i = 0; i < word.size() && equal; ++i) equal = ascii_upper(text[i]) == word[i];
    if (equal) return index;
  }
  return std::nullopt;
}

// row_function_word over `text` copied to the very end of its own allocation, so that a read
// past the word's last byte is a sanitizer error.
std::optional<uint32_t> row_word_at_allocation_end(std::string_view text) {
  // The buffer has exactly text.size() bytes and no terminator, so the lookup can rely on nothing
  // but the size of the view.
  auto bytes = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), bytes.get());
  // The buffer is freed on return. That is fine here because the result is an index held by value,
  // not a view into the text.
  return row_function_word(std::string_view(bytes.get(), text.size()));
}

// text_string copies short texts with overlapping loads: every length around the load widths
// and the string's own buffer, each from the very end of its allocation so that a read past the
// text is a sanitizer error, against the general constructor.
TEST(RowExpressionTest, TextStringCopiesEveryLengthExactly) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 random(7);
  for (size_t n = 0; n <= 40; ++n) {
    auto bytes = std::make_unique<char[]>(n + 1);
    // The values run from 1 to 255 and leave out zero, so a zero byte inside the copy can only
    // come from a wrong copy.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(random() % 255 + 1);
    const std::string_view text(bytes.get(), n);
    const std::string copy = text_string(text);
    EXPECT_EQ(copy, std::string(text)) << n;
    EXPECT_EQ(copy.size(), n);
    // String equality looks at size() characters only and would miss a wrong terminator, so it is
    // checked separately.
    EXPECT_EQ(copy.c_str()[n], '\0') << n;
  }
  // Names of every length from the parser keep their bytes.
  for (size_t n = 1; n <= 20; ++n) {
    std::string name(n, 'a');
    // Each name is a run of distinct letters (`a`, `ab`, up to `t` at length 20), so a chunk
    // copied to the wrong place changes the text. A name of one repeated letter would hide that.
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>('a' + i);
    EXPECT_EQ(row("lower(" + name + ")"), "Str { func: Lower, args: [Column(\"" + name + "\")] }")
        << n;
  }
}

TEST(RowExpressionTest, FunctionWordsAreFoundInAnyCaseAndNearMissesAreNot) {
  for (uint32_t index = 0; index < std::size(ROW_FUNCTION_NAMES); ++index) {
    const std::string word(ROW_FUNCTION_NAMES[index]);
    std::string lower = word, mixed = word;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] >= 'A' && word[i] <= 'Z') {
        lower[i] = static_cast<char>(word[i] - 'A' + 'a');
        // Lowers the letters at odd places only, turning LOWER into LoWeR. Underscores and digits
        // are not letters and stay as they are in all three spellings.
        if (i % 2 == 1) mixed[i] = lower[i];
      }
    }
    for (const std::string& spelling : {word, lower, mixed})
      EXPECT_EQ(row_word_at_allocation_end(spelling), index) << spelling;
    // Every byte at every place: found exactly when the reference finds the changed word (the
    // same letter in the other case, or the word itself). `_` against 0x7F and `@`, `[`, `` ` ``
    // and `{` beside the letters are the bytes a case-folding mask could confuse.
    for (size_t place = 0; place < word.size(); ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string changed = word;
        changed[place] = static_cast<char>(byte);
        // The reference decides the expected result instead of a fixed nullopt, because a changed
        // word can still be a valid one. The same goes for the shortened words below: `btrim`
        // without its first letter spells `trim`.
        EXPECT_EQ(row_word_at_allocation_end(changed), reference_row_word(changed))
            << word << " with byte " << byte << " at " << place;
      }
    }
    // One byte longer or shorter at either end, and the word with a trailing space.
    for (const std::string& near :
         {word + "S", "S" + word, word.substr(1), word.substr(0, word.size() - 1), word + " "})
      EXPECT_EQ(row_word_at_allocation_end(near), reference_row_word(near)) << near;
  }
  // Words that differ from a function word only in the last byte or by one extra byte, mixed with
  // ordinary names that have to remain usable as columns.
  for (std::string_view other : {"", "a", "ab", "nowx", "CURRENT_TIMESTAMPS", "current_timestamq",
                                 "st_", "name", "category", "region", "colour", "vendor"})
    EXPECT_EQ(row_word_at_allocation_end(other), std::nullopt) << other;
}

TEST(RowExpressionTest, FunctionRefusals) {
  // Two kinds of refusal appear here: "syntax error" gives the byte of the unexpected token, while
  // "unsupported" quotes the call and says what is accepted. `dow` shows that the unit lists
  // differ, being valid in EXTRACT but not in date_trunc. `2.0` is refused as a digit count
  // although its value is whole, and the message prints it as 2.
  expect_rows({
      {"foo(1)", "unsupported: function `FOO` is not in QL_CONTRACT §4.1 or §4.2"},
      {"trim(LEADING 'x' FROM s)",
       "unsupported: trim(LEADING ... FROM s): QL_CONTRACT §4.1 names `trim`, which is btrim -- "
       "whitespace off both ends"},
      {"trim(a, b)", "syntax error at byte 13: expected `)`, found `,`"},
      {"substring(s FOR 3)", "syntax error at byte 19: expected `,`, found `FOR`"},
      {"date_trunc('week', t)",
       "unsupported: date_trunc('week', t): QL_CONTRACT §4.2 names year, month, day, hour, "
       "minute and second"},
      {"date_trunc('dow', t)",
       "unsupported: date_trunc('dow', t): QL_CONTRACT §4.2 names year, month, day, hour, "
       "minute and second"},
      {"date_trunc(day, t)",
       "syntax error at byte 18: date_trunc takes a quoted unit, found `day`"},
      {"to_char(t, fmt)", "syntax error at byte 18: to_char takes a quoted template, found `fmt`"},
      {"to_date(t, 'DD/MM/YYYY')",
       "unsupported: to_date(t, 'DD/MM/YYYY'): the literal grammar QL_CONTRACT §4.2 accepts is "
       "ISO-8601, so the only template is 'YYYY-MM-DD'"},
      {"st_asgeojson(g, 16)",
       "unsupported: st_asgeojson(g, 16): maxdecimaldigits is a whole number from 0 to 15; the "
       "options argument is not carried"},
      {"st_asgeojson(g, 2.0)",
       "unsupported: st_asgeojson(g, 2): maxdecimaldigits is a whole number from 0 to 15; the "
       "options argument is not carried"},
      {"st_asbinary(g, 'LE')",
       "unsupported: st_asbinary(g, 'LE'): the byte order is 'NDR' or 'XDR'"},
      {"st_x(g, 1)", "unsupported: st_x(g, 1) takes one argument"},
      {"EXTRACT(week FROM t)",
       "unsupported: EXTRACT(week FROM t): QL_CONTRACT §4.2 names YEAR, MONTH, DAY, DOW, HOUR, "
       "MINUTE, SECOND and EPOCH"},
      {"EXTRACT(1 FROM t)", "syntax error at byte 15: expected an EXTRACT field, found `1`"},
      // A function word that no `(` follows is a column of that name.
      {"left", "Column(\"left\")"},
      {"now", "Column(\"now\")"},
      {"upper", "Column(\"upper\")"},
  });
}

TEST(RowExpressionTest, TimeAnchorsAndIntervals) {
  // Intervals after an anchor are folded into one signed count of microseconds: minus 1 day plus 2
  // hours is -86400 + 7200 = -79200 seconds, hence -79200000000. Subtraction therefore shows up as
  // Add with a negative interval, and a total of zero leaves the bare anchor. A following `||` is
  // an ordinary operator again.
  expect_rows({
      {"now()", "Now"},
      {"NOW ( )", "Now"},
      {"current_timestamp", "Now"},
      {"CURRENT_TIMESTAMP()", "Now"},
      {"CURRENT_DATE", "CurrentDate"},
      {"now() - INTERVAL '1 day' + INTERVAL '2 hours'", "Add(Now, Interval(-79200000000))"},
      {"CURRENT_DATE + INTERVAL '0 seconds'", "CurrentDate"},
      {"INTERVAL '  -3 days 4h '", "Interval(-244800000000)"},
      {"now() - INTERVAL '1 us' || 'x'", "Concat(Add(Now, Interval(-1)), Lit(Str(\"x\")))"},
  });
  // Directly after a time anchor, `+` or `-` must introduce an INTERVAL, so a column there is an
  // error. The anchor may stand on the right, as in `created_at - now()`, which is a plain Sub.
  EXPECT_EQ(row("now() - created_at"),
            "syntax error at byte 15: expected `INTERVAL`, found `created_at`");
  EXPECT_EQ(row("CURRENT_DATE + 1"), "syntax error at byte 22: expected `INTERVAL`, found `1`");
  EXPECT_EQ(row("now() - INTERVAL '1 month'"),
            "unsupported: interval '1 month': a month and a year are NOT fixed widths (28-31 "
            "days, 365-366 days), so there is no constant to fold at prepare. QL_CONTRACT §4.2 "
            "folds an interval to microseconds; date_trunc('month'|'year', t) is the "
            "calendar-aware spelling and is accepted");
}

TEST(RowExpressionTest, MinusSignsCountANestingLevelEach) {
  // The first minus is at byte 12 and each takes two bytes, so byte 74 is the 32nd. The expression
  // itself uses one level, which leaves room for 31 minus signs. The 100000 signs show that
  // parsing stops at the limit instead of recursing through them all.
  EXPECT_EQ(row("a || " + repeated("- ", 100000) + "5"),
            "syntax error at byte 74: statement nests deeper than 32");
  // Thirty-one signs just fit, and their odd number leaves the value negative.
  EXPECT_EQ(row(repeated("- ", 31) + "5"), "Lit(Num(-5.0))");
}

TEST(RowExpressionTest, OperatorChainsStopAt256) {
  // Builds a chain by its number of operators, not operands: chain(2, "||") is `a || a || a`.
  auto chain = [](int operators, std::string_view op) {
    std::string text = "a";
    for (int i = 0; i < operators; ++i) text += std::string(" ") + std::string(op) + " a";
    return text;
  };
  std::string ok = row(chain(256, "||"));
  // rfind with position 0 can match only at the start, so this is a prefix test. The 256 opening
  // `Concat(` followed at once by the innermost pair show that the chain leans entirely to the
  // left.
  EXPECT_EQ(ok.rfind(repeated("Concat(", 256) + "Column(\"a\"), Column(\"a\"))", 0), 0u);
  // The 257th `||` of "a || a || ..." stands at byte 9 + 5 * 256.
  EXPECT_EQ(row(chain(257, "||")),
            "syntax error at byte 1289: an expression chains more than 256 operators");
  // A parenthesised chain of 200 and 57 more outside: the 57th outer operator fails.
  std::string inner = "(" + chain(200, "||") + ")";
  // The limit counts height through parentheses: 200 inside plus 56 outside is exactly 256 and
  // passes.
  EXPECT_TRUE(row(inner + repeated(" || a", 56)).rfind("Concat(", 0) == 0);
  EXPECT_NE(row(inner + repeated(" || a", 57)).find("an expression chains more than 256"),
            std::string::npos);
  // The right operand's height counts too.
  EXPECT_NE(row("a || " + inner + repeated(" || a", 56)).find("chains more than 256"),
            std::string::npos);
  // A 100,000-term sum fails at the 257th `+` (byte 9 + 4 * 256), reading no further.
  EXPECT_EQ(row(chain(99999, "+")),
            "syntax error at byte 1033: an expression chains more than 256 operators");
  // Casts are operator nodes too.
  EXPECT_EQ(row("a" + repeated("::text", 257)),
            "syntax error at byte " + std::to_string(8 + 6 * 256) +
                ": an expression chains more than 256 operators");
}

TEST(RowExpressionTest, DeepCopiesAreEqualAndIndependent) {
  auto tokens = tokenize("lower(a || 'x')::text + age(now() - INTERVAL '1 day', b)");
  Parser p(std::move(*tokens));
  auto value = p.row_expression();
  ASSERT_TRUE(value.has_value());
  std::string before = debug_text(*value);
  auto copy = std::make_unique<RowExpr>(*value);
  // Overwriting the original discards its tree. If the copy shared nodes with it, the comparison
  // below would no longer see the old text.
  value = RowExpr(RowExpr::Now{});
  EXPECT_EQ(debug_text(*copy), before);
  // The `lower` call lies between Concat and CastText but adds nothing: only operator and cast
  // nodes raise the height on this path.
  EXPECT_EQ(copy->height, 3u);  // Concat, CastText, Add
  EXPECT_EQ(*copy, RowExpr(*copy));
}

// The select items of a whole statement in debug form, or the statement's error.
std::string items(const std::string& text) {
  auto statement = parse(text);
  if (!statement) return statement.error().display();
  std::string out;
  DebugFmt f(out);
  // A plain column prints as Column(...), while other row expressions appear inside Function(...),
  // so the output also shows which kind of item the statement parser chose.
  debug_list(f, statement->as_select().columns,
             [](DebugFmt& item, const SelectColumn& column) { column.item.debug(item); });
  return out;
}

TEST(RowExpressionStatementTest, SelectItemsAsRowExpressions) {
  EXPECT_EQ(items("SELECT NULL, a || NULL, true FROM t"),
            "[Function(Lit(Null)), Function(Concat(Column(\"a\"), Lit(Null))), "
            "Function(Lit(Bool(true)))]");
  EXPECT_EQ(items("SELECT \"NULL\" FROM t"), "[Column(\"NULL\")]");
  EXPECT_EQ(items("SELECT price::int FROM t"),
            "[Function(Cast { type: \"INT\", arg: Column(\"price\") })]");
  EXPECT_EQ(items("SELECT a || - -5 FROM t"), "[Function(Concat(Column(\"a\"), Lit(Num(5.0))))]");
  EXPECT_EQ(items("SELECT a || " + repeated("- ", 100000) + "5 FROM t"),
            "syntax error at byte 74: statement nests deeper than 32");
  EXPECT_EQ(items("SELECT now() - INTERVAL '1 month' FROM t"),
            "unsupported: interval '1 month': a month and a year are NOT fixed widths (28-31 "
            "days, 365-366 days), so there is no constant to fold at prepare. QL_CONTRACT §4.2 "
            "folds an interval to microseconds; date_trunc('month'|'year', t) is the "
            "calendar-aware spelling and is accepted");
  EXPECT_EQ(items("SELECT lower(name), created::text, a || b, CURRENT_DATE FROM t"),
            "[Function(Str { func: Lower, args: [Column(\"name\")] }), "
            "Function(CastText(Column(\"created\"))), Function(Concat(Column(\"a\"), "
            "Column(\"b\"))), Function(CurrentDate)]");
}

TEST(RowExpressionStatementTest, NestingAndChainLimitsInASelectItem) {
  // Each lower( is one row-expression level; the item itself is the first.
  EXPECT_EQ(items("SELECT " + repeated("lower(", 31) + "a" + repeated(")", 31) + " FROM t")
                .rfind("[Function(Str { func: Lower", 0),
            0u);
  // The prefix is 7 bytes and each `lower(` 6, so 7 + 6 * 32 = 199 is the byte of the `a`, where
  // the 33rd level would begin.
  EXPECT_EQ(items("SELECT " + repeated("lower(", 32) + "a" + repeated(")", 32) + " FROM t"),
            "syntax error at byte 199: statement nests deeper than 32");
  std::string chain256 = "SELECT a" + repeated(" || a", 256) + " FROM t";
  EXPECT_EQ(items(chain256).rfind("[Function(Concat(", 0), 0u);
  EXPECT_EQ(items("SELECT a" + repeated(" || a", 257) + " FROM t"),
            "syntax error at byte 1289: an expression chains more than 256 operators");
  // The terms of the sum are the prefix, `(`, `a`, 200 operators of 5 bytes, `)`, a space, and
  // then 56 outer operators before the failing one.
  EXPECT_EQ(items("SELECT (a" + repeated(" || a", 200) + ")" + repeated(" || a", 57) + " FROM t"),
            "syntax error at byte " + std::to_string(7 + 1 + 1 + 1000 + 1 + 1 + 5 * 56) +
                ": an expression chains more than 256 operators");
}

// ---- Against an independent model: random row expressions written with random spacing,
// letter case and redundant parentheses parse to the model's tree (left association, one level
// for + - ||, parentheses adding no node).
class RowModel {
 public:
  explicit RowModel(uint64_t seed) : rng_(seed) {}

  // `text` is what the parser reads and `debug` what it must print. The two flags describe only
  // the written form and tell the enclosing expression when it has to add parentheses.
  struct Expr {
    bool binary;  // an operator node, which needs parentheses on the right of another
    std::string text;
    std::string debug;
    // Written ending in a bare time anchor, which would read a following + or - as its
    // interval offset.
    bool ends_with_anchor = false;
  };

  // Depth 0 allows only the three leaf forms and each recursive call passes depth - 1, so
  // generation ends. Above that, three of the eight choices give a binary operator.
  Expr expr(int depth) {
    int choice = depth == 0 ? pick(3) : pick(8);
    switch (choice) {
      case 0: {
        // Pairs of written form and resulting name: the qualifier in `t.b` is dropped, and the
        // quoted "lower" stays a column although it is a function word.
        static const char* const kColumns[][2] = {{"a", "a"},
                                                  {"Price", "Price"},
                                                  {"t.b", "b"},
                                                  {"\"x y\"", "x y"},
                                                  {"\"lower\"", "lower"}};
        int c = pick(5);
        return wrap({false, kColumns[c][0], std::string("Column(\"") + kColumns[c][1] + "\")"});
      }
      case 1: {
        static const char* const kLits[][2] = {{"'s'", "Str(\"s\")"},   {"''''", "Str(\"'\")"},
                                               {"7", "Num(7.0)"},       {"-7", "Num(-7.0)"},
                                               {"- - 25", "Num(25.0)"}, {"$3", "Param(3)"},
                                               {"NULL", "Null"},        {"true", "Bool(true)"}};
        int l = pick(8);
        // Only the words NULL and true, at indexes 6 and 7, may change letter case. Changing it
        // inside 's' would alter the value of the literal.
        std::string text = l >= 6 ? word(kLits[l][0]) : std::string(kLits[l][0]);
        return wrap({false, text, std::string("Lit(") + kLits[l][1] + ")"});
      }
      case 2:
        return wrap({false, word("NOW") + space() + "(" + space() + ")", "Now", true});
      case 3:
      case 4:
      case 5: {
        static const char* const kOps[] = {"+", "-", "||"};
        static const char* const kNames[] = {"Add", "Sub", "Concat"};
        int op = pick(3);
        Expr left = expr(depth - 1);
        Expr right = expr(depth - 1);
        // Left association: a binary right operand keeps its parentheses.
        std::string right_text =
            right.binary ? "(" + space() + right.text + space() + ")" : right.text;
        // Only `+` and `-` (op 0 and 1) are read as the start of an interval offset. `now() - b`
        // would therefore fail, so it is written `(now()) - b`, which gives Sub(Now, Column("b")).
        // Before `||` no parentheses are needed.
        std::string left_text =
            left.ends_with_anchor && op < 2 ? "(" + space() + left.text + space() + ")" : left.text;
        // The flag passes up from the right operand, since that is where the text ends. A binary
        // right operand was just parenthesised, so the text then ends in `)` and the flag is
        // false.
        return wrap({true, left_text + space() + kOps[op] + separator(right_text) + right_text,
                     std::string(kNames[op]) + "(" + left.debug + ", " + right.debug + ")",
                     !right.binary && right.ends_with_anchor});
      }
      case 6: {
        static const char* const kFuncs[][2] = {
            {"LOWER", "Lower"}, {"upper", "Upper"}, {"Concat", "Concat"}, {"replace", "Replace"}};
        int f = pick(4);
        // Zero to two arguments, whatever the function. Commas and the closing parenthesis delimit
        // them, so an argument needs no parentheses even if it is binary or ends with an anchor.
        int count = pick(3);
        std::string text = word(kFuncs[f][0]) + space() + "(" + space();
        std::string debug = std::string("Str { func: ") + kFuncs[f][1] + ", args: [";
        for (int i = 0; i < count; ++i) {
          Expr arg = expr(depth - 1);
          if (i > 0) {
            text += space() + "," + space();
            debug += ", ";
          }
          text += arg.text;
          debug += arg.debug;
        }
        return wrap({false, text + space() + ")", debug + "] }"});
      }
      default: {
        Expr operand = expr(depth - 1);
        // A cast binds tighter than the binary operators: without the parentheses, `a + b::INT`
        // would cast only `b`.
        std::string text =
            operand.binary ? "(" + space() + operand.text + space() + ")" : operand.text;
        bool date = pick(2) == 0;
        // Returned without wrap(), so the cast itself gets no redundant parentheses. The INT casts
        // never meet the refusal for fractions, because the number literals above are all whole.
        return {false, text + space() + "::" + space() + word(date ? "DATE" : "INT"),
                date ? "CastDate(" + operand.debug + ")"
                     : "Cast { type: \"INT\", arg: " + operand.debug + " }"};
      }
    }
  }

 private:
  // Returns 0 to n - 1, so n must be positive. The plain remainder gives the same value for the
  // same generator state with any standard library, which the standard distributions do not
  // promise.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  std::string space() {
    // The separator may be empty or just a comment, so this is used only beside punctuation and
    // operators, where neighbouring tokens stay apart without white space.
    static const char* const kSpaces[] = {"", " ", "  ", "\n", "\t ", "/**/"};
    return kSpaces[pick(6)];
  }
  // After an operator, a right operand written with a leading minus needs white space: `--`
  // opens a comment and `+-`, `||-` are fine, but keep every case readable.
  std::string separator(const std::string& right_text) {
    return right_text[0] == '-' ? " " : space();
  }

  std::string word(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      // The two steps run in sequence, so a letter lowered here may be raised again by the next
      // line: a capital ends up lower-case one time in four, a small letter is raised one time in
      // two.
      if (c >= 'A' && c <= 'Z' && pick(2) == 0) c = static_cast<char>(c - 'A' + 'a');
      if (c >= 'a' && c <= 'z' && pick(2) == 0) c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }

  // Redundant parentheses around a whole expression add no node; a cast after them would bind
  // to the parenthesised expression, which is still this node.
  Expr wrap(Expr e) {
    if (pick(6) == 0) {
      e.text = "(" + space() + e.text + space() + ")";
      // The text now ends in its own parenthesis, so the enclosing expression has no need to add
      // another pair for grouping or for a trailing anchor. `debug` stays unchanged, which is the
      // property being tested.
      e.binary = false;
      e.ends_with_anchor = false;
    }
    return e;
  }

  // Each pick advances this state, so an expression depends on all the draws before it. To
  // reproduce a failing run, start from the same seed and repeat the earlier runs too.
  std::mt19937_64 rng_;
};

TEST(RowExpressionModelTest, RandomExpressionsParseToTheModelsTree) {
  const uint64_t runs = model_runs(3000);
  RowModel model(0x40'5eed);
  for (uint64_t run = 0; run < runs; ++run) {
    // Depth cycles from 0 to 5, mixing bare leaves with nested trees while staying well below the
    // limits of 32 levels and 256 operators.
    RowModel::Expr e = model.expr(static_cast<int>(run % 6));
    // ASSERT stops at the first mismatch and prints the run and the generated text, which can then
    // be tried on its own.
    ASSERT_EQ(row(e.text), e.debug) << "run " << run << ": " << e.text;
  }
}

}  // namespace row_grammar_test
}  // namespace zorvial::lang
