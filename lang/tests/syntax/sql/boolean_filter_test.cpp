/*
 * Checks how the predicate after WHERE becomes a list of conjuncts, first with fixed cases and
 * then against a random model. The fixed cases settle precedence, flattening of AND, EXISTS as a
 * semi-join, the nesting limit and deep copying. The model builds a tree and writes it twice in
 * step, once as SQL with random spacing, case and parentheses and once as the debug text it must
 * parse to. Both kinds of case go through one helper that parses a full SELECT and prints its
 * filters. All draws come from one seeded generator, so each tree depends on the draws before it.
 */
#include "lang/src/syntax/sql/boolean_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/model_runs.h"

namespace zorvial::lang {
namespace boolean_filter_test {

// The prefix is 22 bytes long, and each expected offset below includes it: the text ends 6 bytes
// into `(a = 1`, which is reported as byte 28.
constexpr std::string_view kWherePrefix = "SELECT a FROM t WHERE ";

// The WHERE conjuncts of the statement `SELECT a FROM t WHERE <predicate>` in debug form, or
// the display text of its error (offsets count from the start of the statement).
std::string where(std::string_view predicate) {
  auto statement = parse(std::string(kWherePrefix) + std::string(predicate));
  if (!statement) return statement.error().display();
  std::string out;
  // The formatter writes into `out`, so the string has to be declared before it.
  DebugFmt f(out);
  debug_list(f, statement->as_select().filters,
             [](DebugFmt& item, const BooleanFilter& c) { c.debug(item); });
  return out;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Numbers print in their float form, so the written `1` is expected as `1.0`.
const char* const kA = "Leaf(Compare { column: \"a\", op: Eq, value: Num(1.0) })";
const char* const kB = "Leaf(Compare { column: \"b\", op: Eq, value: Num(2.0) })";
const char* const kC = "Leaf(Compare { column: \"c\", op: Eq, value: Num(3.0) })";

TEST(BooleanFilterTest, AndOverOrNotTightestConjunctsFlattened) {
  using std::string;
  struct Case {
    const char* predicate;
    string expected;
  };
  // AND flattens into the conjunct list however it is grouped, but a parenthesised OR inside an OR
  // stays a nested node. Parentheses add no node of their own. NOT IN has no leaf form: it is a
  // Not around InList. A quoted "AND" is a column name.
  const std::vector<Case> cases = {
      {"a = 1", string("[") + kA + "]"},
      {"a = 1 AND b = 2 AND c = 3", string("[") + kA + ", " + kB + ", " + kC + "]"},
      {"a = 1 AND (b = 2 AND c = 3)", string("[") + kA + ", " + kB + ", " + kC + "]"},
      {"(a = 1 AND b = 2) AND c = 3", string("[") + kA + ", " + kB + ", " + kC + "]"},
      {"a = 1 OR b = 2 AND c = 3", string("[Or([") + kA + ", And([" + kB + ", " + kC + "])])]"},
      {"(a = 1 OR b = 2) and c = 3", string("[Or([") + kA + ", " + kB + "]), " + kC + "]"},
      {"a = 1 Or b = 2 oR c = 3", string("[Or([") + kA + ", " + kB + ", " + kC + "])]"},
      {"NOT a = 1 AND b = 2", string("[Not(") + kA + "), " + kB + "]"},
      {"NOT (a = 1 AND b = 2)", string("[Not(And([") + kA + ", " + kB + "]))]"},
      {"NOT NOT a = 1", string("[Not(Not(") + kA + "))]"},
      {"((((a = 1))))", string("[") + kA + "]"},
      {"a = 1 OR (b = 2 OR c = 3)", string("[Or([") + kA + ", Or([" + kB + ", " + kC + "])])]"},
      {"a NOT IN (1, 2)", "[Not(Leaf(InList { column: \"a\", values: [Num(1.0), Num(2.0)] }))]"},
      {"\"AND\" = 1", "[Leaf(Compare { column: \"AND\", op: Eq, value: Num(1.0) })]"},
  };
  for (const Case& c : cases) EXPECT_EQ(where(c.predicate), c.expected) << c.predicate;
  EXPECT_EQ(where("(a = 1"),
            "syntax error at byte 28: expected `)` to close a WHERE group, found `end of "
            "statement`");
  EXPECT_EQ(where("(a = 1 b"),
            "syntax error at byte 29: expected `)` to close a WHERE group, found `b`");
  EXPECT_EQ(where("a = 1 AND"),
            "syntax error at byte 31: expected a name, found `end of "
            "statement`");
}

TEST(BooleanFilterTest, ExistsIsASemiJoinOnTheOuterKey) {
  // The select list plays no part: `1`, `owner` and `*` all give the same leaf. An unqualified
  // `_key` is taken as the key of the outer table.
  const char* semi = "[Leaf(Semi { table: \"orders\", column: \"owner\" })]";
  EXPECT_EQ(where("EXISTS (SELECT 1 FROM orders WHERE orders.owner = u._key)"), semi);
  EXPECT_EQ(where("EXISTS (SELECT owner FROM orders WHERE owner = _key)"), semi);
  EXPECT_EQ(where("exists (select * FROM orders where owner = _key)"), semi);
  EXPECT_EQ(where("NOT EXISTS (SELECT 1 FROM s.orders WHERE owner = _key)"),
            "[Not(Leaf(Semi { table: \"s\\0orders\", column: \"owner\" }))]");
  const char* outer_key =
      "unsupported: an EXISTS subquery correlated on a column other than the outer key: the "
      "semi-join atomic maps the subquery's values through the external-key mapping";
  EXPECT_EQ(where("EXISTS (SELECT 1 FROM orders WHERE orders.owner = u.id)"), outer_key);
  // The inner table's own key: each order tested against itself, no semi-join.
  EXPECT_EQ(where("EXISTS (SELECT 1 FROM orders WHERE owner = orders._key)"), outer_key);
  // The qualifier `orders` refers to the inner table even when that table was written with its
  // schema as `s.orders`.
  EXPECT_EQ(where("EXISTS (SELECT 1 FROM s.orders WHERE owner = orders._key)"), outer_key);
  EXPECT_EQ(where("EXISTS (SELECT 1 FROM orders WHERE owner > _key)"),
            "unsupported: an EXISTS subquery whose correlation is not a key equality: the "
            "semi-join atomic is a membership set of the outer ids one column names");
  EXPECT_EQ(where("EXISTS SELECT"),
            "syntax error at byte 29: expected `(` after EXISTS, found `SELECT`");
  EXPECT_EQ(where("EXISTS (SELECT 1 FROM orders WHERE owner = _key"),
            "syntax error at byte 69: expected `)` to close an EXISTS subquery, found `end of "
            "statement`");
  EXPECT_EQ(where("EXISTS (SELECT 1 orders WHERE owner = _key)"),
            "syntax error at byte 39: expected `FROM`, found `orders`");
}

TEST(BooleanFilterTest, NestingCountsTheAndOperandTheLeafAndTheValue) {
  // 29 NOTs plus one level each for the AND operand, the leaf and the value make exactly 32, the
  // deepest nesting accepted.
  EXPECT_EQ(where(repeated("NOT ", 29) + "a = 1"),
            "[" + repeated("Not(", 29) + kA + repeated(")", 29) + "]");
  // One NOT more puts the value on level 33. The NOTs take 30 * 4 = 120 bytes and `a = ` takes 4,
  // so the value stands at 22 + 120 + 4 = 146.
  EXPECT_EQ(where(repeated("NOT ", 30) + "a = 1"),
            "syntax error at byte 146: statement nests deeper than 32");
  // Each parenthesis opens an AND operand, one level each; the 33rd level is at the 33rd token.
  EXPECT_EQ(where(repeated("(", 15) + "a = 1" + repeated(")", 15)), std::string("[") + kA + "]");
  // The first 32 parentheses are accepted and the next one is refused, at byte 22 + 32 = 54. The
  // offset shows that parsing stops there and does not read on to the end.
  EXPECT_EQ(where(repeated("(", 40) + "a = 1" + repeated(")", 40)),
            "syntax error at byte 54: statement nests deeper than 32");
}

TEST(BooleanFilterTest, FlattenKeepsOrAndNotWhole) {
  // Only an And at the top of the WHERE dissolves into conjuncts. Splitting the And under NOT
  // would change the meaning, because NOT (a AND b) is not NOT a AND NOT b.
  EXPECT_EQ(where("NOT (a = 1 AND b = 2) AND (c = 3 OR a = 1)"),
            std::string("[Not(And([") + kA + ", " + kB + "])), Or([" + kC + ", " + kA + "])]");
}

TEST(BooleanFilterTest, DeepCopyOutlivesTheOriginal) {
  auto tokens = tokenize("a = 1 OR NOT (b IN ('x', $1) AND c BETWEEN 1 AND 2)");
  Parser p(std::move(*tokens));
  // Calling the OR level of the parser directly yields one tree, without the flattening into
  // conjuncts that a SELECT applies.
  auto filter = p.predicate_or();
  ASSERT_TRUE(filter.has_value());
  std::string before = debug_text(*filter);
  auto copy = std::make_unique<BooleanFilter>(*filter);
  // Assigning a new tree drops the nodes of the old one, so a copy that merely pointed at them
  // could not be relied on to print `before`.
  filter = BooleanFilter(BooleanFilter::Leaf{Predicate{Predicate::Constant{true}, {}}});
  EXPECT_EQ(debug_text(*copy), before);
  // The two sides are separate objects, so equality has to compare the contents of the trees and
  // not their addresses.
  EXPECT_EQ(*copy, BooleanFilter(*copy));
}

// ---- Against an independent model: random trees written with random spacing, letter case and
// redundant parentheses parse to the tree they were made from.

struct ModelText {
  std::string text;   // as written
  std::string debug;  // the expected debug form
};

// Writes random predicates together with the debug text the parser must give for them. Text and
// debug form are built side by side from the same draws, so no second parser is needed to know the
// right answer. Whatever affects the debug form is drawn into a variable first; spacing and letter
// case are drawn in place, since they must not affect it.
class WhereModel {
 public:
  explicit WhereModel(uint64_t seed) : rng_(seed) {}

  // A tree as written, its expected debug form and the kind of its root (0 leaf, 1 not, 2 and,
  // 3 or).
  struct Tree {
    // The numbers match the values of `choice` in tree(), which compares the two directly. The
    // kind describes how the written text binds, so a `NOT IN` leaf stays 0 although its debug
    // form starts with Not.
    int kind;
    std::string text;
    std::string debug;
  };

  Tree tree(int depth) {
    // Depth 0 forces a leaf, which ends the recursion. Above that a leaf is still one choice in
    // four, so branches differ in length.
    int choice = depth == 0 ? 0 : pick(4);
    if (choice == 0) {
      ModelText leaf = this->leaf();
      return maybe_parenthesised({0, leaf.text, leaf.debug});
    }
    if (choice == 1) {
      Tree operand = tree(depth - 1);
      // NOT takes a primary: an And or Or operand needs its parentheses.
      std::string operand_text =
          operand.kind >= 2 ? "(" + space() + operand.text + space() + ")" : operand.text;
      // The gap after NOT is required: with a possibly empty space() the keyword could run into
      // the column name and be read as one word.
      return maybe_parenthesised(
          {1, word("NOT") + gap() + operand_text, "Not(" + operand.debug + ")"});
    }
    // Two to four members; a node with one member would not exist in the parsed tree, as a lone
    // operand stands for itself.
    int members = 2 + pick(3);
    const char* join = choice == 2 ? "AND" : "OR";
    std::string text;
    std::string debug = choice == 2 ? "And([" : "Or([";
    for (int member_index = 0; member_index < members; ++member_index) {
      Tree member = tree(depth - 1);
      // A member of the same kind would merge into this node, and an Or inside an And would
      // bind wrongly: both are written in parentheses, which add no node.
      bool needs_parentheses = member.kind == choice || (choice == 2 && member.kind == 3);
      std::string member_text =
          needs_parentheses ? "(" + space() + member.text + space() + ")" : member.text;
      // The separator goes into both texts before each member but the first, which keeps the two
      // in step.
      if (member_index > 0) {
        text += gap() + word(join) + gap();
        debug += ", ";
      }
      text += member_text;
      debug += member.debug;
    }
    return maybe_parenthesised({choice, text, debug + "])"});
  }

  // A WHERE of one to three trees joined by AND, and its expected conjuncts.
  std::pair<std::string, std::string> where_clause(int depth) {
    // One to three trees are joined here without an And node, since the parser returns the
    // conjuncts as a list. Joining `a = 1 AND b = 2` with `c = 3` gives two trees but three
    // expected conjuncts.
    int count = 1 + pick(3);
    std::string text;
    std::string debug = "[";
    for (int conjunct = 0; conjunct < count; ++conjunct) {
      Tree t = tree(depth);
      if (conjunct > 0) {
        text += gap() + word("AND") + gap();
        debug += ", ";
      }
      if (t.kind == 2) {
        // An And conjunct flattens into its members, nested Ands depth first.
        text += "(" + t.text + ")";
        debug += flatten_and(t.debug);
      } else {
        // An Or among several conjuncts needs its parentheses to stay one conjunct.
        text += t.kind == 3 && count > 1 ? "(" + t.text + ")" : t.text;
        debug += t.debug;
      }
    }
    return {text, debug + "]"};
  }

 private:
  // The members of an "And([...])" debug text, with nested And members flattened in turn.
  static std::string flatten_and(const std::string& and_debug) {
    // `And([` is 5 characters and `])` is 2, so dropping 7 leaves the members: `And([x, y])` has
    // 11 characters and yields the 4 of `x, y`.
    std::vector<std::string> members = split_members(and_debug.substr(5, and_debug.size() - 7));
    std::string out;
    for (size_t member_index = 0; member_index < members.size(); ++member_index) {
      if (member_index > 0) out += ", ";
      const std::string& m = members[member_index];
      // rfind with position 0 tests only the start of the text. An And deeper inside a Not or an
      // Or is therefore left whole, just as the parser leaves it.
      out += m.rfind("And([", 0) == 0 ? flatten_and(m) : m;
    }
    return out;
  }

  // Splits "x, y, z" at the top-level ", " (outside brackets and quoted texts).
  static std::vector<std::string> split_members(const std::string& text) {
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (quoted) {
        // A backslash escapes the character after it, so both are skipped; otherwise `\"` inside a
        // string would end the quoted part too early.
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          quoted = false;
        }
        continue;
      }
      if (c == '"') {
        quoted = true;
      } else if (c == '(' || c == '[' || c == '{') {
        // Leaf texts such as `Compare { column: "a", op: Eq }` hold commas of their own, so a
        // comma separates members only at depth 0.
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
      } else if (c == ',' && depth == 0) {
        out.push_back(text.substr(start, i - start));
        // Both characters of the separator are skipped. For `x, y` the comma is at 1, so the next
        // member starts at 3.
        start = i + 2;
        ++i;
      }
    }
    // No comma follows the last member, so it is added after the loop.
    out.push_back(text.substr(start));
    return out;
  }

  // Gives 0 to n - 1, and n must be above zero. Callers pass the length of a table as a plain
  // number, so a table and its pick() have to change together.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  // White space of random length and kind; possibly none.
  std::string space() {
    // The empty string is listed twice, so tokens stand directly next to each other in two of
    // seven draws.
    static const char* const kSpaces[] = {"", "", " ", "  ", "\t", "\n", " /* c */ "};
    return kSpaces[pick(7)];
  }
  // White space of at least one character, between words.
  std::string gap() {
    // The line comment carries its own newline; without it the comment would swallow the rest of
    // the predicate.
    static const char* const kGaps[] = {" ", "  ", "\t", "\n ", " -- c\n", " /**/ "};
    return kGaps[pick(6)];
  }
  // A keyword in random letter case.
  std::string word(std::string_view upper) {
    std::string out(upper);
    for (char& c : out) {
      // Only letters change, so the underscore in ST_DWITHIN stays. This suits keywords and
      // function names; column names keep their case in the debug form and must not pass through
      // here.
      if (c >= 'A' && c <= 'Z' && pick(2) == 0) c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }

  Tree maybe_parenthesised(Tree t) {
    // One tree in five gets an extra pair. Kind and debug form stay as they are, because
    // parentheses add no node, and a caller may still add a pair that the grouping requires.
    if (pick(5) == 0) t.text = "(" + space() + t.text + space() + ")";
    return t;
  }

  // A column as written and its expected name.
  ModelText column() {
    // Unquoted names keep their letter case, a qualifier before the dot is dropped, and a quoted
    // keyword is an ordinary name. A doubled quote in SQL becomes a backslash escape in the debug
    // form.
    static const ModelText kColumns[] = {
        {"price", "\"price\""}, {"Qty", "\"Qty\""},           {"t.amount", "\"amount\""},
        {"\"a b\"", "\"a b\""}, {"\"x\"\"y\"", "\"x\\\"y\""}, {"\"NOT\"", "\"NOT\""},
        {"s.\"Ts\"", "\"Ts\""}, {"name_1", "\"name_1\""},
    };
    return kColumns[pick(8)];
  }

  // The layout of numbers comes from the library's own debug_float, so the model predicts the
  // value and not its formatting.
  static std::string float_debug(double value) {
    std::string out;
    DebugFmt f(out);
    debug_float(f, value);
    return out;
  }

  // A value operand as written and its debug form: exact integers near 2^53, 2^63 and 2^64,
  // negated ones, floats, strings with doubled quotes, parameters, NULL and the booleans.
  ModelText value() {
    switch (pick(7)) {
      case 0:
      case 1: {
        static const char* const kBases[] = {"9007199254740992", "9223372036854775807",
                                             "18446744073709551615", "42", "0"};
        std::string digits = kBases[pick(5)];
        // Move the last digit by up to +-2 where that stays a number.
        int last = digits.back() - '0' + pick(3) - 1;
        // pick(3) - 1 is -1, 0 or 1, and a result outside one digit is dropped, so `0` becomes `0`
        // or `1`. The shift crosses the integer limits: 9223372036854775807 can become ...808, one
        // past int64, and 18446744073709551615 can become ...616, which is 2^64.
        if (last >= 0 && last <= 9) digits.back() = static_cast<char>('0' + last);
        bool negative = pick(3) == 0;
        double v = std::strtod(digits.c_str(), nullptr);
        // The minus sign may be separated from its digits by white space or a comment. Negating
        // the double turns 0 into -0.0, so the sign of zero counts too.
        return {(negative ? "-" + space() : std::string()) + digits,
                "Num(" + float_debug(negative ? -v : v) + ")"};
      }
      case 2: {
        static const char* const kFloats[] = {"2.5", "0.125", "1e3", ".5", "3.0", "1E-7", "12e20"};
        std::string text = kFloats[pick(7)];
        return {text, "Num(" + float_debug(std::strtod(text.c_str(), nullptr)) + ")"};
      }
      case 3: {
        static const char* const kAlphabet = "ab' \"\\Z";
        std::string content;
        // Zero to four characters, so the empty string is covered as well.
        int length = pick(5);
        for (int i = 0; i < length; ++i) content += kAlphabet[pick(7)];
        std::string text = "'";
        std::string debug = "Str(\"";
        for (char c : content) {
          // The two texts escape different characters: SQL doubles the single quote, while the
          // debug form puts a backslash before a double quote or a backslash. The content a'" is
          // written 'a''"' and expected as Str("a'\"").
          text += c == '\'' ? "''" : std::string(1, c);
          if (c == '"' || c == '\\') debug += '\\';
          debug += c;
        }
        return {text + "'", debug + "\")"};
      }
      case 4: {
        // Parameters are numbered from 1, so 0 is not drawn.
        int n = 1 + pick(99);
        return {"$" + std::to_string(n), "Param(" + std::to_string(n) + ")"};
      }
      case 5:
        return {word("NULL"), "Null"};
      default: {
        bool truth = pick(2) == 0;
        return {word(truth ? "TRUE" : "FALSE"), truth ? "Bool(true)" : "Bool(false)"};
      }
    }
  }

  // `<` directly before a minus sign would be the `<-` token: a gap keeps them apart.
  std::string after_operator(int op, const ModelText& value) {
    // 2 is the position of `<` in kOps of leaf(), so the number has to follow any reordering of
    // that table.
    return op == 2 && value.text[0] == '-' ? gap() : space();
  }

  ModelText leaf() {
    // The two tables run in parallel. `<>` and `!=` are separate spellings of the same operator,
    // so Ne appears twice.
    static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">=", "!="};
    static const char* const kOpNames[] = {"Eq", "Ne", "Lt", "Le", "Gt", "Ge", "Ne"};
    ModelText col = column();
    // The draw is 0 to 21 and 13 has no case of its own, so it falls to the default, the EXTRACT
    // leaf.
    switch (pick(22)) {
      case 0: {
        int op = pick(7);
        ModelText v = value();
        return {col.text + space() + kOps[op] + after_operator(op, v) + v.text,
                "Leaf(Compare { column: " + col.debug + ", op: " + kOpNames[op] +
                    ", value: " + v.debug + " })"};
      }
      // A comparison on `_key` gets a leaf type of its own that names no column.
      case 1: {
        int op = pick(7);
        ModelText v = value();
        return {
            "_key" + space() + kOps[op] + after_operator(op, v) + v.text,
            std::string("Leaf(KeyCompare { op: ") + kOpNames[op] + ", value: " + v.debug + " })"};
      }
      // The AND between the bounds belongs to BETWEEN. If the parser took it for a conjunction,
      // the leaf would break in two as soon as it stood in an And.
      case 2: {
        ModelText lower = value();
        ModelText upper = value();
        return {col.text + gap() + word("BETWEEN") + gap() + lower.text + gap() + word("AND") +
                    gap() + upper.text,
                "Leaf(Between { column: " + col.debug + ", lower: " + lower.debug +
                    ", upper: " + upper.debug + " })"};
      }
      case 3: {
        bool negated = pick(2) == 0;
        return {col.text + gap() + word("IS") + gap() + (negated ? word("NOT") + gap() : "") +
                    word("NULL"),
                "Leaf(IsNull { column: " + col.debug +
                    ", negated: " + (negated ? "true" : "false") + " })"};
      }
      case 4:
        return {col.text + gap() + word("IS") + gap() + word("MISSING"),
                "Leaf(IsMissing { column: " + col.debug + " })"};
      case 5: {
        bool negated = pick(2) == 0;
        int count = 1 + pick(3);
        std::string text = col.text + gap() + (negated ? word("NOT") + gap() : "") + word("IN") +
                           space() + "(" + space();
        std::string debug = "InList { column: " + col.debug + ", values: [";
        for (int i = 0; i < count; ++i) {
          ModelText v = value();
          if (i > 0) {
            text += space() + "," + space();
            debug += ", ";
          }
          text += v.text;
          debug += v.debug;
        }
        text += space() + ")";
        // The negation goes around the leaf as a Not node. InList has no negated field, unlike
        // IsNull above.
        debug = "Leaf(" + debug + "] })";
        return {text, negated ? "Not(" + debug + ")" : debug};
      }
      case 6: {
        ModelText v = value();
        return {word("SEARCH") + "(" + space() + col.text + space() + "," + space() + v.text +
                    space() + ")",
                "Leaf(Text { column: " + col.debug + ", query: TsQuery { source: " + v.debug +
                    ", fuzzy: true, tsquery_syntax: false } })"};
      }
      case 7: {
        ModelText v = value();
        return {word("LOWER") + space() + "(" + space() + col.text + space() + ")" + space() + "=" +
                    space() + v.text,
                "Leaf(TextFn { column: " + col.debug + ", shape: LowerEq { value: " + v.debug +
                    " } })"};
      }
      // The leaf records LIKE in upper case, whatever letter case was written.
      case 8: {
        ModelText v = value();
        return {col.text + gap() + word("LIKE") + gap() + v.text,
                "Leaf(TextFn { column: " + col.debug + ", shape: Prefix { value: " + v.debug +
                    ", written: \"LIKE\" } })"};
      }
      case 9: {
        // 0 to 999 days before now, as a negative offset in microseconds: 3 days give
        // -259200000000. The int64_t keeps the product from being computed in a narrower type.
        int days = pick(1000);
        return {col.text + space() + "<" + space() + word("NOW") + "()" + space() + "-" + space() +
                    word("INTERVAL") + gap() + "'" + std::to_string(days) + " day'",
                "Leaf(Time { column: " + col.debug +
                    ", shape: Clock { op: Lt, value: Clock { date_only: false, offset: " +
                    std::to_string(int64_t{-86400000000} * days) + " } } })"};
      }
      case 10: {
        // Two whole numbers compare exactly, two floats as floats.
        static const char* const kWhole[] = {"9007199254740992", "9007199254740993",
                                             "18446744073709551615", "18446744073709551614"};
        // As doubles, 9007199254740993 rounds to 9007199254740992 and both large values round to
        // 2^64. Comparing them as floats would call each pair equal, so the expected outcome is
        // computed on the integers.
        static const uint64_t kWholeValues[] = {9007199254740992u, 9007199254740993u,
                                                18446744073709551615u, 18446744073709551614u};
        int a = pick(4);
        int b = pick(4);
        // Only the first six operators are drawn, because `outcome` has six entries, in the order
        // of kOps.
        int op = pick(6);
        uint64_t x = kWholeValues[a];
        uint64_t y = kWholeValues[b];
        bool outcome[] = {x == y, x != y, x<y, x <= y, x> y, x >= y};
        return {std::string(kWhole[a]) + space() + kOps[op] + space() + kWhole[b],
                std::string("Leaf(Constant(") + (outcome[op] ? "true" : "false") + "))"};
      }
      case 11:
        return {word("EXISTS") + space() + "(" + space() + word("SELECT") + gap() + "1" + gap() +
                    word("FROM") + gap() + "orders" + gap() + word("WHERE") + gap() + "owner" +
                    space() + "=" + space() + "u._key" + space() + ")",
                "Leaf(Semi { table: \"orders\", column: \"owner\" })"};
      // The four corners come out as minlon, minlat, maxlon, maxlat. The 4326 at the end is read
      // but leaves no trace in the leaf, and metres is None because an overlap has no distance.
      case 12:
        return {col.text + space() + "&&" + space() + word("ST_MAKEENVELOPE") + "(0, 0, 1, " +
                    space() + "1, 4326)",
                "Leaf(Spatial { predicate: Overlaps, column: " + col.debug +
                    ", argument: Envelope { minlon: Num(0.0), minlat: Num(0.0), maxlon: "
                    "Num(1.0), maxlat: Num(1.0) }, metres: None })"};
      case 14: {
        ModelText lower = value();
        ModelText upper = value();
        return {"_key" + gap() + word("BETWEEN") + gap() + lower.text + gap() + word("AND") +
                    gap() + upper.text,
                "Leaf(KeyBetween { lower: " + lower.debug + ", upper: " + upper.debug + " })"};
      }
      case 15: {
        ModelText v = value();
        return {"_key" + gap() + word("IN") + space() + "(" + space() + v.text + space() + ")",
                "Leaf(KeyInList { values: [" + v.debug + "] })"};
      }
      // The member name is an SQL string, so the doubled quote in 'm''1' stands for one: m'1.
      case 16: {
        ModelText v = value();
        return {col.text + space() + "->>" + space() + "'m''1'" + space() + "=" + space() + v.text,
                "Leaf(TextFn { column: " + col.debug +
                    ", shape: JsonEq { member: \"m'1\", value: " + v.debug + " } })"};
      }
      // The LOWER around the column selects LowerPrefix, where a plain prefix match would give
      // Prefix. The function name is recorded in lower case.
      case 17: {
        ModelText v = value();
        return {word("STARTS_WITH") + "(" + space() + word("LOWER") + "(" + col.text + ")" +
                    space() + "," + space() + v.text + ")",
                "Leaf(TextFn { column: " + col.debug + ", shape: LowerPrefix { value: " + v.debug +
                    ", written: \"starts_with\" } })"};
      }
      case 18: {
        ModelText v = value();
        return {word("DATE_TRUNC") + "(" + space() + "'Hour'" + space() + "," + space() + col.text +
                    ")" + space() + "<>" + space() + v.text,
                "Leaf(Time { column: " + col.debug +
                    ", shape: Trunc { unit: Hour, op: Ne, value: " + v.debug + " } })"};
      }
      // The cast leaves its type name in a wrapper around the Time leaf, in upper case whatever
      // was written.
      case 19: {
        ModelText v = value();
        return {
            col.text + space() + "::" + space() + word("DATE") + space() + ">" + space() + v.text,
            "Leaf(Cast { types: [\"DATE\"], leaf: Time { column: " + col.debug +
                ", shape: CastDate { op: Gt, value: " + v.debug + " } } })"};
      }
      // The two bounds may differ in kind: a written value becomes Lit and CURRENT_DATE becomes a
      // Clock with date_only set. '1h' is 3600 * 1000000 = 3600000000 microseconds.
      case 20: {
        ModelText v = value();
        return {col.text + gap() + word("BETWEEN") + gap() + v.text + gap() + word("AND") + gap() +
                    word("CURRENT_DATE") + space() + "+" + space() + word("INTERVAL") + gap() +
                    "'1h'",
                "Leaf(Time { column: " + col.debug + ", shape: ClockBetween { lower: Lit(" +
                    v.debug + "), upper: Clock { date_only: true, offset: 3600000000 } } })"};
      }
      // The point is written longitude first, so `1, 2` gives lon 1 and lat 2. The cast to
      // geography leaves no trace, and the last argument becomes the distance in metres.
      case 21: {
        ModelText v = value();
        return {word("ST_DWITHIN") + "(" + col.text + space() + "," + space() +
                    word("ST_MAKEPOINT") + "(1," + space() + "2)::" + word("GEOGRAPHY") + "," +
                    space() + v.text + ")",
                "Leaf(Spatial { predicate: DWithin, column: " + col.debug +
                    ", argument: Point(PointArg { lon: Num(1.0), lat: Num(2.0) }), metres: Some(" +
                    v.debug + ") })"};
      }
      default: {
        // The units are spelled in mixed case on purpose, and each must come out as the name at
        // the same position in kUnitNames.
        static const char* const kUnits[] = {"year", "MONTH", "Dow", "epoch"};
        static const char* const kUnitNames[] = {"Year", "Month", "Dow", "Epoch"};
        int unit = pick(4);
        ModelText v = value();
        return {word("EXTRACT") + "(" + space() + kUnits[unit] + gap() + word("FROM") + gap() +
                    col.text + space() + ")" + space() + ">=" + space() + v.text,
                "Leaf(Time { column: " + col.debug + ", shape: Extract { unit: " +
                    kUnitNames[unit] + ", op: Ge, value: " + v.debug + " } })"};
      }
    }
  }

  // Each draw advances this state, so the text of one run depends on the runs before it; a single
  // run cannot be repeated without them. C++ leaves the order of calls within one concatenation
  // open, so the same seed may give other spacing on another toolchain.
  std::mt19937_64 rng_;
};

TEST(BooleanFilterModelTest, RandomTreesParseToTheModelsTree) {
  const uint64_t runs = model_runs(3000);
  WhereModel model(0x5eed'40);
  for (uint64_t run = 0; run < runs; ++run) {
    // The depth cycles through 0 to 5, mixing single leaves with nested trees. A much larger depth
    // could pass the limit of 32 levels, and the parser would then answer with an error text.
    auto [text, expected] = model.where_clause(static_cast<int>(run % 6));
    // The test stops at the first mismatch and prints the generated text, which can be copied into
    // a fixed case above.
    ASSERT_EQ(where(text), expected) << "run " << run << ": " << text;
  }
}

}  // namespace boolean_filter_test
}  // namespace zorvial::lang
